// The print service: one hidden frame per copy, printed after 150 ms and removed 1,500 ms
// later, every step traced to the host.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { handlePrintEvent, PRINT_FINISHED_EVENT, readPrintJob, registerPrintService, sendPrintJob, type SentPrintJob } from '@/services/printService'
import { installHostStub, removeHostStub, type HostStub } from '../hostStub'

let stub: HostStub
let printed: string[]

beforeEach(() => {
  vi.useFakeTimers()
  stub = installHostStub()
  stub.commands['log_print_step'] = () => null
  printed = []
  // Each frame's print() records what its document holds.
  vi.spyOn(HTMLIFrameElement.prototype, 'contentWindow', 'get').mockImplementation(function (this: HTMLIFrameElement) {
    const frame = this
    const doc = frame.ownerDocument.implementation.createHTMLDocument('')
    const cached = (frame as unknown as { __doc?: Document }).__doc ?? doc
    ;(frame as unknown as { __doc?: Document }).__doc = cached
    return {
      document: cached,
      focus: () => {},
      print: () => printed.push(cached.body.innerHTML),
    } as unknown as Window
  })
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  removeHostStub()
})

const traces = () => stub.callsOf('log_print_step').map((c) => String(c.args.message))

describe('print job payloads', () => {
  it.each([
    ['<p>x</p>', { html: '<p>x</p>', copies: 1 }],
    [{ htmlContent: '<p>y</p>', copies: 3 }, { html: '<p>y</p>', copies: 3 }],
    [{ htmlContent: '<p>y</p>', copies: '2' }, { html: '<p>y</p>', copies: 2 }],
    [{ htmlContent: '', copies: 0 }, { html: '', copies: 1 }],
    [{ htmlContent: 'z', copies: 'many' }, { html: 'z', copies: 1 }],
    [{ htmlContent: 'z', copies: -4 }, { html: 'z', copies: 1 }],
  ])('%o reads as %o', (payload, expected) => {
    expect(readPrintJob(payload)).toEqual(expected)
  })
})

describe('registerPrintService', () => {
  it('ends the listener it got when the other one is refused, and rejects', async () => {
    const live = new Set<string>()
    stub.host.listen = (async (event: string) => {
      if (event !== PRINT_FINISHED_EVENT) throw 'Failed to listen: gone'
      live.add(event)
      return () => void live.delete(event)
    }) as typeof stub.host.listen
    await expect(registerPrintService()).rejects.toBe('Failed to listen: gone')
    expect([...live]).toEqual([])
  })
})

describe('handlePrintEvent', () => {
  it('prints the copies one after the other in their own frames and traces every step', async () => {
    const job = handlePrintEvent({ payload: { htmlContent: '<p>receipt</p>', copies: 2 } })
    await vi.advanceTimersByTimeAsync(0)
    expect(document.querySelectorAll('iframe')).toHaveLength(1)
    expect(printed).toEqual([])
    await vi.advanceTimersByTimeAsync(150)
    expect(printed).toEqual(['<p>receipt</p>'])
    await vi.advanceTimersByTimeAsync(1499)
    expect(document.querySelectorAll('iframe')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    // The first frame is gone before the second copy starts.
    expect(document.querySelectorAll('iframe')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1650)
    await job
    expect(printed).toEqual(['<p>receipt</p>', '<p>receipt</p>'])
    expect(document.querySelectorAll('iframe')).toHaveLength(0)

    const lines = traces()
    expect(lines[0]).toBe('\n[Print Service] === New Print Job Received ===')
    expect(lines[1]).toBe("[Print Service] [0.00ms] Event 'print-receipt-silent' received from native host.")
    expect(lines[2]).toBe('[Print Service] Copies requested: 2')
    expect(lines).toContain('[Print Service] Copy 2: Waiting 150ms for fonts, QR codes, and assets to render...')
    expect(lines.filter((l) => /^\[Print Service\] \[\+\d+\.\d{2}ms\] Copy 1: /.test(l))).toHaveLength(4)
    expect(lines.filter((l) => /Copy \d: Total elapsed time to spooler: \d+\.\d{2}ms$/.test(l))).toHaveLength(2)
    expect(lines[lines.length - 1]).toBe('[Print Service] Job Complete. 2 copy/copies printed.')
  })

  it('gives the focus back to the field that had it as soon as the copy is sent', async () => {
    const field = document.createElement('input')
    document.body.appendChild(field)
    field.focus()
    let focusedAtPrint: Element | null = null
    vi.spyOn(HTMLIFrameElement.prototype, 'contentWindow', 'get').mockImplementation(function (this: HTMLIFrameElement) {
      const frame = this
      const doc = (frame as unknown as { __doc?: Document }).__doc ?? document.implementation.createHTMLDocument('')
      ;(frame as unknown as { __doc?: Document }).__doc = doc
      return {
        document: doc,
        focus: () => frame.focus(),
        print: () => {
          focusedAtPrint = document.activeElement
        },
      } as unknown as Window
    })
    const job = handlePrintEvent({ payload: { htmlContent: '<p>r</p>', copies: 1 } })
    await vi.advanceTimersByTimeAsync(150)
    expect(focusedAtPrint).toBeInstanceOf(HTMLIFrameElement)
    // The frame is still there for 1,500 ms, but the next scan already goes to the field.
    expect(document.querySelectorAll('iframe')).toHaveLength(1)
    expect(document.activeElement).toBe(field)
    await vi.advanceTimersByTimeAsync(1500)
    await job
    expect(document.activeElement).toBe(field)
    field.remove()
  })

  it('goes on to the next copy when a print call throws, and ignores a failing trace', async () => {
    stub.commands['log_print_step'] = () => {
      throw 'stdout closed'
    }
    let calls = 0
    vi.spyOn(HTMLIFrameElement.prototype, 'contentWindow', 'get').mockImplementation(function (this: HTMLIFrameElement) {
      const doc = (this as unknown as { __doc?: Document }).__doc ?? document.implementation.createHTMLDocument('')
      ;(this as unknown as { __doc?: Document }).__doc = doc
      return {
        document: doc,
        focus: () => {},
        print: () => {
          calls++
          if (calls === 1) throw new Error('no printer')
        },
      } as unknown as Window
    })
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    const job = handlePrintEvent({ payload: { htmlContent: '', copies: 2 } })
    await vi.advanceTimersByTimeAsync(4000)
    await job
    expect(calls).toBe(2)
    const lines = log.mock.calls.map((c) => String(c[0]))
    expect(lines).toContain('[Print Service] ERROR: Silent print iframe error on copy 1: no printer')
    expect(lines[lines.length - 1]).toBe('[Print Service] Job Complete. 1 copy/copies printed.')
  })
})

describe('print outcomes', () => {
  // The host's side: print_receipt_silent emits the job, and every frame print is taken
  // (print() answers a promise of the job's number) and reported later through
  // "silent-print-finished", naming that number.
  let handlers: Record<string, (record: { payload: unknown }) => void>
  let framesPrinted: string[]
  let jobs: number[]
  let refuseWith: string | null
  let stop: () => void
  const report = (job: number, error: string | null, frame = `tillora-print-${job}`) =>
    handlers[PRINT_FINISHED_EVENT]?.({ payload: { job, frame, printed: error === null, error } })
  /** How a sent job's printing has ended so far: null while it waits, "printed", or the failure's text. */
  const outcomeOf = (sent: SentPrintJob) => {
    let settled: string | null = null
    sent.printed.then(
      () => (settled = 'printed'),
      (error: Error) => (settled = error.message),
    )
    return () => settled
  }

  beforeEach(async () => {
    handlers = {}
    framesPrinted = []
    jobs = []
    refuseWith = null
    stub.host.listen = (async (event: string, handler: (record: { payload: unknown }) => void) => {
      handlers[event] = handler
      return () => void delete handlers[event]
    }) as typeof stub.host.listen
    stub.commands['print_receipt_silent'] = (args) => {
      const copies = Number((args.settings as { copies?: number }).copies ?? 1)
      setTimeout(() => handlers['print-receipt-silent']?.({ payload: { htmlContent: args.htmlContent, copies } }), 0)
      return 'Print job sent successfully'
    }
    vi.spyOn(HTMLIFrameElement.prototype, 'contentWindow', 'get').mockImplementation(function (this: HTMLIFrameElement) {
      const frame = this
      return {
        document: document.implementation.createHTMLDocument(''),
        focus: () => {},
        print: () => {
          framesPrinted.push(frame.name)
          if (refuseWith !== null) return Promise.reject(new Error(refuseWith))
          // The host's numbers need not follow the page's frame names.
          jobs.push(100 + jobs.length * 7)
          return Promise.resolve(jobs[jobs.length - 1])
        },
      } as unknown as Window
    })
    vi.spyOn(console, 'log').mockImplementation(() => {})
    stop = await registerPrintService()
  })
  afterEach(() => stop())

  it('holds the job until the host reports every copy, and its sender hears of any copy that failed', async () => {
    const settled = outcomeOf(await sendPrintJob('<p>receipt</p>', { copies: 2 }))
    await vi.advanceTimersByTimeAsync(3400)
    expect(framesPrinted).toHaveLength(2)
    expect(new Set(framesPrinted).size).toBe(2)
    // Both frames are gone; the printer has not answered yet.
    expect(document.querySelectorAll('iframe')).toHaveLength(0)
    expect(settled()).toBeNull()
    report(jobs[0]!, null)
    await vi.advanceTimersByTimeAsync(0)
    expect(settled()).toBeNull()
    // The job's last line waits for the count of copies that really printed.
    expect(traces().filter((l) => l.includes('Job Complete'))).toEqual([])
    report(jobs[1]!, 'Printer not found')
    await vi.advanceTimersByTimeAsync(0)
    expect(settled()).toBe('Printer not found')
    expect(traces().slice(-2)).toEqual([
      '[Print Service] ERROR: Copy 2 was not printed: Printer not found',
      '[Print Service] Job Complete. 1 copy/copies printed.',
    ])
  })

  it('tells the sender of each job its own outcome, and a job printed whole as printed', async () => {
    const first = await sendPrintJob('<p>one</p>', { copies: 1 })
    const second = await sendPrintJob('<p>two</p>', { copies: 1 })
    const outcomes: string[] = []
    first.printed.then(() => outcomes.push('one printed'), (e: Error) => outcomes.push('one: ' + e.message))
    second.printed.then(() => outcomes.push('two printed'), (e: Error) => outcomes.push('two: ' + e.message))
    await vi.advanceTimersByTimeAsync(200)
    expect(framesPrinted).toHaveLength(2)
    // Reports of jobs nobody waits for change nothing, whatever frame they name.
    report(99, null, framesPrinted[1]!)
    report(jobs[1]!, 'Printer not found')
    report(jobs[0]!, null)
    report(jobs[1]!, null)
    await vi.advanceTimersByTimeAsync(2000)
    expect(outcomes.sort()).toEqual(['one printed', 'two: Printer not found'])
  })

  it('leaves a waiting copy alone on the outcome of a job it does not wait for, and reports its own failure', async () => {
    const settled = outcomeOf(await sendPrintJob('<p>receipt</p>', { copies: 1 }))
    await vi.advanceTimersByTimeAsync(200)
    expect(jobs).toHaveLength(1)
    // Printed, for a number the host gave another job, naming even this copy's frame.
    report(jobs[0]! + 1, null, framesPrinted[0]!)
    await vi.advanceTimersByTimeAsync(2000)
    expect(document.querySelectorAll('iframe')).toHaveLength(0)
    expect(settled()).toBeNull()
    expect(traces().filter((l) => l.includes('Job Complete'))).toEqual([])
    report(jobs[0]!, 'Printer not found')
    await vi.advanceTimersByTimeAsync(0)
    expect(settled()).toBe('Printer not found')
    expect(traces().slice(-2)).toEqual([
      '[Print Service] ERROR: Copy 1 was not printed: Printer not found',
      '[Print Service] Job Complete. 0 copy/copies printed.',
    ])
  })

  it('answers a failed hand-over with the command\'s error and leaves no job waiting', async () => {
    stub.commands['print_receipt_silent'] = () => {
      throw 'Failed to emit print event: gone'
    }
    await expect(sendPrintJob('<p>x</p>', {})).rejects.toBe('Failed to emit print event: gone')
    stub.commands['print_receipt_silent'] = (args) => {
      setTimeout(() => handlers['print-receipt-silent']?.({ payload: { htmlContent: args.htmlContent, copies: 1 } }), 0)
      return 'Print job sent successfully'
    }
    const again = await sendPrintJob('<p>x</p>', {})
    await vi.advanceTimersByTimeAsync(200)
    report(jobs[0]!, null)
    await vi.advanceTimersByTimeAsync(2000)
    await expect(again.printed).resolves.toBeUndefined()
  })

  it('takes a print the host refused as that copy\'s failure, with the host\'s text', async () => {
    refuseWith = 'silent printing is not enabled'
    const sent = await sendPrintJob('<p>refused</p>', { copies: 1 })
    const failed = expect(sent.printed).rejects.toThrow('silent printing is not enabled')
    await vi.advanceTimersByTimeAsync(2000)
    await failed
    expect(traces()).toContain('[Print Service] ERROR: Copy 1 was not printed: silent printing is not enabled')
  })
})
