// The scanner's burst told from a person's typing by the keys' time stamps alone (so the
// machine's load plays no part), and what the window handler does with each: a burst is
// never typed into a field and its Enter reaches nothing else; typing goes where it was
// meant to, and buttons keep their own keys.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import NumberField from '@/components/till/NumberField.vue'
import { isScanBurst } from '@/composables/scanRule'
import { makeScanBurstHandler, type FieldText, type ScanPlace } from '@/composables/scanBurst'

/** Key times of `length` characters `gap` ms apart, and the Enter `gap` after the last. */
function evenRun(length: number, gap: number): { times: number[]; enter: number } {
  const times = Array.from({ length }, (_, i) => 1000 + i * gap)
  return { times, enter: times.at(-1)! + gap }
}

describe('the burst rule', () => {
  const gaps = [1, 10, 20, 30, 35, 48, 60]
  const lengths = [3, 4, 8, 13, 20]
  const table = gaps.flatMap((gap) => lengths.map((length) => [gap, length, gap <= 20] as const))

  it.each(table)('keys %i ms apart, %i characters: a scan is %s', (gap, length, scan) => {
    const { times, enter } = evenRun(length, gap)
    expect(isScanBurst(times, enter)).toBe(scan)
  })

  const uneven: Array<[string, number[], boolean]> = [
    ['two characters, however fast', [0, 2, 4], false],
    ['one late key of a stalled machine inside a scanner burst', [0, 4, 8, 98, 102, 106, 110], true],
    ['a gap wider than any burst keeps', [0, 4, 8, 130, 134, 138, 142], false],
    ['a person\'s quick pair of keys inside a 35 ms run', [0, 35, 40, 75, 110], false],
    ['a person at 30 to 48 ms a key', [0, 30, 78, 110, 150], false],
    ['a burst whose Enter comes after a person\'s pause', [0, 3, 6, 9, 12, 140], false],
  ]
  it.each(uneven)('%s', (_label, stamps, scan) => {
    expect(isScanBurst(stamps.slice(0, -1), stamps.at(-1)!)).toBe(scan)
  })

  /** Key times from the gaps between them (the last gap to the Enter), a fixed jitter for the scanner's. */
  function fromGaps(gaps: number[]): { times: number[]; enter: number } {
    const all = gaps.reduce<number[]>((at, gap) => [...at, at.at(-1)! + gap], [1000])
    return { times: all.slice(0, -1), enter: all.at(-1)! }
  }
  const jitter = [1, 20, 7, 15, 3, 20, 12, 1, 18, 9, 20, 5, 14]
  const unevenRuns: Array<[string, number[], boolean]> = [
    ['4 keys: 50, 20, 25, 25', [50, 20, 25, 25], false],
    ['4 keys: 60, 20, 20, 20', [60, 20, 20, 20], false],
    ['4 keys: 35, 25, 25, 35', [35, 25, 25, 35], false],
    ['4 keys: 30, 30, 30, 30', [30, 30, 30, 30], false],
    ['8 keys at 35 to 45 with one pair at 10', [35, 45, 10, 40, 38, 44, 36, 42], false],
    ['13 keys at 1 to 20 with jitter', jitter, true],
    ['13 keys at 2 with one gap of 60 and one of 90', [2, 2, 60, 2, 2, 2, 2, 90, 2, 2, 2, 2, 2], true],
    ['3 keys at 2', [2, 2, 2], true],
  ]
  it.each(unevenRuns)('%s: a scan is %s', (_label, gaps, scan) => {
    const { times, enter } = fromGaps(gaps)
    expect(isScanBurst(times, enter)).toBe(scan)
  })
})

describe('the window handler', () => {
  let scans: Array<[string, ScanPlace]>
  let searchEnters: Array<[string, FieldText]>
  let handler: ReturnType<typeof makeScanBurstHandler>
  let reachedBehind: string[]
  const behind = (event: KeyboardEvent) => reachedBehind.push(`${event.type}:${event.key}`)

  function key(target: Element, k: string, at: number, type: 'keydown' | 'keyup' = 'keydown'): KeyboardEvent {
    const event = new KeyboardEvent(type, { key: k, bubbles: true, cancelable: true })
    Object.defineProperty(event, 'timeStamp', { value: at })
    target.dispatchEvent(event)
    return event
  }
  /** Each character, then Enter, at the given times (one more time than characters). */
  function typeAt(target: Element, text: string, stamps: number[]): KeyboardEvent {
    ;[...text].forEach((c, i) => {
      key(target, c, stamps[i]!)
      key(target, c, stamps[i]!, 'keyup')
    })
    const enter = key(target, 'Enter', stamps.at(-1)!)
    key(target, 'Enter', stamps.at(-1)!, 'keyup')
    return enter
  }
  const pace = (length: number, gap: number) => Array.from({ length: length + 1 }, (_, i) => i * gap)

  beforeEach(() => {
    vi.useFakeTimers()
    scans = []
    searchEnters = []
    reachedBehind = []
    document.body.innerHTML = `
      <input id="productInput" />
      <input id="qty" value="2" />
      <button id="plus" type="button">+</button>`
    handler = makeScanBurstHandler({
      searchFieldId: 'productInput',
      scan: (code, place) => scans.push([code, place]),
      searchEnter: (text, shown) => searchEnters.push([text, shown]),
    })
    window.addEventListener('keydown', handler.onKeydown, true)
    window.addEventListener('keyup', handler.onKeyup, true)
    window.addEventListener('keydown', behind, true)
    window.addEventListener('keyup', behind, true)
  })
  afterEach(() => {
    for (const type of ['keydown', 'keyup'] as const) {
      window.removeEventListener(type, type === 'keydown' ? handler.onKeydown : handler.onKeyup, true)
      window.removeEventListener(type, behind, true)
    }
    handler.stop()
    vi.useRealTimers()
  })
  const field = (id: string) => document.getElementById(id) as HTMLInputElement

  it('takes a burst into a dialog\'s amount field as a scan made in the dialog: the field keeps its text, the Enter goes no further', () => {
    document.body.insertAdjacentHTML('beforeend', '<div role="dialog"><input id="cash" value="50" /></div>')
    const enter = typeAt(field('cash'), '12345670', pace(8, 2))
    vi.runAllTimers()
    expect(scans).toEqual([['12345670', 'dialog']])
    expect(field('cash').value).toBe('50')
    expect(enter.defaultPrevented).toBe(true)
    expect(reachedBehind.filter((k) => k.endsWith(':Enter'))).toEqual([])
  })

  it('types a person\'s fast run into the field it was meant for, and lets its Enter act there', () => {
    field('qty').select()
    typeAt(field('qty'), '1000', [0, 35, 68, 116, 150])
    expect(scans).toEqual([])
    expect(field('qty').value).toBe('1000')
    expect(reachedBehind).toContain('keydown:Enter')
  })

  it('takes back the characters typed out when the burst\'s next keys were late to arrive', () => {
    field('qty').select()
    key(field('qty'), '1', 0)
    key(field('qty'), '2', 3)
    vi.advanceTimersByTime(150)
    expect(field('qty').value).toBe('12')
    typeAt(field('qty'), '345', [6, 9, 12, 15])
    expect(scans).toEqual([['12345', 'screen']])
    expect(field('qty').value).toBe('2')
  })

  it('types a person\'s late-arriving run over the quantity it selected, once its typed-out part was taken back', async () => {
    // A cart line's quantity box: "1", selected as it took the focus.
    const quantity = ref('1')
    const w = mount(
      defineComponent(() => () => h(NumberField, { id: 'line-qty', grouped: false, modelValue: quantity.value, 'onUpdate:modelValue': (t: string) => (quantity.value = t) })),
      { attachTo: document.body },
    )
    const box = field('line-qty')
    box.focus()
    box.select()
    // A starved page: the first key's wait runs out before the second, stamped 30 ms later, comes.
    key(box, '1', 0)
    vi.advanceTimersByTime(150)
    await nextTick()
    typeAt(box, '000', [30, 78, 113, 153])
    await nextTick()
    expect(scans).toEqual([])
    expect([box.value, quantity.value]).toEqual(['1000', '1000'])
    w.unmount()
  })

  it('types out a burst that a busy page gets late, all stamped at once, no more than once', () => {
    // The page gets each key once it has handled the one before: here 300 ms apart.
    const seen: string[] = []
    field('qty').addEventListener('input', () => seen.push(field('qty').value))
    field('qty').setSelectionRange(1, 1)
    const code = '4006381'
    for (const c of code) {
      key(field('qty'), c, 5000)
      key(field('qty'), c, 5000, 'keyup')
      vi.advanceTimersByTime(300)
    }
    const enter = key(field('qty'), 'Enter', 5000)
    vi.runAllTimers()
    expect(scans).toEqual([[code, 'screen']])
    expect(enter.defaultPrevented).toBe(true)
    expect(field('qty').value).toBe('2')
    // The first key's wait ran out before the second came; after that the run waited long enough.
    expect(seen).toEqual(['24', '2'])
  })

  it('leaves a button its own keys, and takes only the Enter of a burst that reached it', () => {
    const space = key(field('plus'), ' ', 0)
    expect(space.defaultPrevented).toBe(false)
    const enter = typeAt(field('plus'), '4006381', pace(7, 3).map((t) => t + 1000))
    expect(enter.defaultPrevented).toBe(true)
    expect(scans).toEqual([['4006381', 'screen']])
  })

  it('in the search field, looks a burst up without drawing its keys after the first; a person\'s keys and a moment\'s pause put them in', () => {
    const search = field('productInput')
    // The browser's own typing of a key nobody held back.
    search.addEventListener('keydown', (e) => {
      if (!e.defaultPrevented && e.key.length === 1) search.setRangeText(e.key, search.selectionStart ?? 0, search.selectionEnd ?? 0, 'end')
    })
    const drawn: string[] = []
    search.addEventListener('input', () => drawn.push(search.value))
    search.focus()
    search.value = 'ri'
    search.setSelectionRange(2, 2)
    const keys = [...'4006381'].map((c, i) => key(search, c, 1000 + i * 2))
    expect(keys.map((k) => k.defaultPrevented)).toEqual([false, true, true, true, true, true, true])
    const enter = key(search, 'Enter', 1014)
    expect(key(search, 'Enter', 1015, 'keyup').defaultPrevented).toBe(true)
    // The burst is looked up by itself; the field as the person left it goes with it.
    expect([enter.defaultPrevented, searchEnters, search.value, drawn, scans]).toEqual([true, [['4006381', { value: 'ri', caret: 2 }]], 'ri4', [], []])
    expect(reachedBehind.filter((k) => k.endsWith(':Enter'))).toEqual([])

    // A person's run, fast for two keys, then the Enter at a person's pace: the field acts on all of it.
    search.value = ''
    const person = [...'rice'].map((c, i) => key(search, c, 5000 + [0, 40, 45, 90][i]!))
    expect(person.map((k) => k.defaultPrevented)).toEqual([false, false, true, false])
    expect(search.value).toBe('rice')
    key(search, 'Enter', 5130)
    expect(reachedBehind).toContain('keydown:Enter')

    // A burst's keys that stop without an Enter go into the field after a moment.
    search.value = ''
    drawn.length = 0
    ;[...'123'].forEach((c, i) => key(search, c, 6000 + i * 3))
    expect(search.value).toBe('1')
    vi.advanceTimersByTime(150)
    expect([search.value, search.hasAttribute('data-keys-held'), drawn, document.activeElement]).toEqual(['123', false, ['123'], search])
    expect(searchEnters).toHaveLength(1)
  })

  it('in the search field, takes a burst after a person\'s key and pause by itself, late keys inside it included, over the selection it replaces', () => {
    const search = field('productInput')
    search.focus()
    search.value = '8'
    search.setSelectionRange(1, 1)
    key(search, '8', 0)
    // A pause of 300 ms, then a burst with two late keys (60 and 90 ms) among its 2 ms gaps.
    const gaps = [2, 2, 60, 2, 2, 2, 90, 2, 2]
    const stamps = gaps.reduce<number[]>((at, gap) => [...at, at.at(-1)! + gap], [300])
    typeAt(search, '4006335288', stamps)
    expect(searchEnters).toEqual([['4006335288', { value: '8', caret: 1 }]])

    // "su" selected whole: the burst takes its place, as typed keys would.
    search.value = 'su'
    search.setSelectionRange(0, 2)
    typeAt(search, 'SCAN-B', pace(6, 2).map((t) => t + 5000))
    expect(searchEnters.at(-1)).toEqual(['SCAN-B', { value: '', caret: 0 }])
    expect(scans).toEqual([])
  })

  it('leaves the search field a person\'s keys and Enter while nothing shows over the screen', () => {
    const first = key(field('productInput'), '1', 0)
    typeAt(field('productInput'), '2345', pace(4, 40).map((t) => t + 40))
    expect(first.defaultPrevented).toBe(false)
    expect([scans, searchEnters]).toEqual([[], []])
    expect(reachedBehind).toContain('keydown:Enter')
  })
})
