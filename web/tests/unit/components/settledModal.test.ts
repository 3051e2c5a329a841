// The dialog ends where it was last asked to be, whatever fade is under way.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { SettledModal } from '@/components/settledModal'
import { until } from '../until'

function dialogElement(): HTMLElement {
  const element = document.createElement('div')
  element.className = 'modal fade'
  element.innerHTML = '<div class="modal-dialog"><div class="modal-content"><button data-bs-dismiss="modal">x</button></div></div>'
  document.body.append(element)
  return element
}

/** Bootstrap's events on the dialog as they come: "show", "shown", "hide", "hidden". */
function fades(element: HTMLElement): string[] {
  const seen: string[] = []
  for (const type of ['show', 'shown', 'hide', 'hidden']) element.addEventListener(`${type}.bs.modal`, () => seen.push(type))
  return seen
}
/**
 * Waits until the last fade has ended in `end` and the dialog has acted on it (it acts a
 * task after the event): any further move it makes starts at once with another event.
 */
async function cameToRest(seen: string[], end: 'shown' | 'hidden'): Promise<void> {
  await until(() => expect(seen.at(-1)).toBe(end))
  await new Promise((r) => setTimeout(r, 0))
}
const event = (element: HTMLElement, type: string) => new Promise((r) => element.addEventListener(type, r, { once: true }))
const shownOnPage = (element: HTMLElement) => element.classList.contains('show') || !!document.querySelector('.modal-backdrop')

/** A dialog shown to the end of its fade. */
async function shownDialog(): Promise<{ element: HTMLElement; modal: SettledModal }> {
  const element = dialogElement()
  const modal = new SettledModal(element)
  const shown = event(element, 'shown.bs.modal')
  modal.show()
  await shown
  return { element, modal }
}

afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
  document.body.className = ''
})

describe('a settled modal', () => {
  it('hidden while its show still fades in, ends hidden; shown while its hide fades out, ends shown', async () => {
    const element = dialogElement()
    const seen = fades(element)
    const modal = new SettledModal(element)
    modal.show()
    modal.hide()
    await cameToRest(seen, 'hidden')
    expect(seen).toEqual(['show', 'shown', 'hide', 'hidden'])
    expect(shownOnPage(element)).toBe(false)
    expect(modal.open).toBe(false)

    modal.show()
    await until(() => expect(element.classList.contains('show')).toBe(true))
    modal.hide()
    modal.show()
    await cameToRest(seen, 'shown')
    expect(seen.at(-1)).toBe('shown')
    expect(element.classList.contains('show')).toBe(true)
    expect(modal.open).toBe(true)
  })

  it('disposed while fading in, hides first, then lets go without a late failure', async () => {
    const errors: unknown[] = []
    const onError = (e: unknown) => errors.push(e)
    process.on('uncaughtException', onError)
    try {
      // The fades end on timers here: run every one of them, and whatever they set, to the end.
      vi.useFakeTimers()
      const element = dialogElement()
      const seen = fades(element)
      const modal = new SettledModal(element)
      const gone = vi.fn()
      modal.show()
      modal.dispose(gone)
      modal.show()
      await vi.runAllTimersAsync()
      expect(gone).toHaveBeenCalledOnce()
      expect(seen).toEqual(['show', 'shown', 'hide', 'hidden'])
      expect(shownOnPage(element)).toBe(false)
      expect(document.body.classList.contains('modal-open')).toBe(false)
      expect(errors).toEqual([])
    } finally {
      process.off('uncaughtException', onError)
    }
  })

  it('gives the keyboard back to the field that had it', async () => {
    const field = document.createElement('input')
    document.body.append(field)
    field.focus()
    const { element, modal } = await shownDialog()
    element.querySelector<HTMLElement>('button')!.focus()
    modal.hide()
    await until(() => expect(document.activeElement).toBe(field))
  })

  it('closed by its own dismiss button, stays closed', async () => {
    const { element, modal } = await shownDialog()
    const seen = fades(element)
    element.querySelector<HTMLElement>('[data-bs-dismiss]')!.click()
    await cameToRest(seen, 'hidden')
    expect(seen).toEqual(['hide', 'hidden'])
    expect(shownOnPage(element)).toBe(false)
    expect(modal.open).toBe(false)
  })
})
