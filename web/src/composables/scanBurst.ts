// A keyboard-wedge scanner types a code far faster than a person, then Enter. Such a
// burst that reaches any element of the sales screen but the search field (a line's
// quantity box, a button, nothing at all), outside a dialog, is a scan: it goes through
// the search field, and the element it reached keeps what it had before the burst.
//
// A character typed elsewhere is therefore held back for a moment: when the next ones
// follow at a scanner's pace and an Enter ends them, they are a scan; otherwise the
// held characters are typed where they were meant to go, a moment late.
import { onBeforeUnmount, onMounted } from 'vue'
import { alertShown } from '@/services/dialogs'

/**
 * The burst rule: at least `minLength` characters, each following the one before it, and
 * the Enter following the last, within `maxGapMs`. People type 5 to 10 characters a
 * second at most; a scanner types one every few milliseconds.
 */
const SCAN_BURST = Object.freeze({ maxGapMs: 50, minLength: 4 })

// How long a character waits for the next one before it is typed where it was meant to go.
const HOLD_MS = SCAN_BURST.maxGapMs * 2

// A dialog of the screen, shown; its fields take their keys as they come.
const DIALOG = '[role="dialog"], .modal.show, .swal2-container'

interface Run {
  target: EventTarget | null
  text: string
  /** The time stamp of the last key of the run. */
  last: number
}

/** A run typed out after its wait, kept until its next key would be too late. */
interface TypedOut extends Run {
  /** The field's text and selection before the run was typed into it. */
  before: { value: string; start: number; end: number } | null
}

function textField(target: EventTarget | null): HTMLInputElement | HTMLTextAreaElement | null {
  if (target instanceof HTMLTextAreaElement) return target
  if (target instanceof HTMLInputElement && /^(text|search|tel|number|)$/.test(target.type)) return target
  return null
}

function emitInput(field: HTMLInputElement | HTMLTextAreaElement): void {
  field.dispatchEvent(new Event('input', { bubbles: true }))
}

/** Types `text` at the field's selection, as the keys would have. */
function typeInto(target: EventTarget | null, text: string): TypedOut['before'] {
  const field = textField(target)
  if (!field || field.disabled || field.readOnly) return null
  const before = { value: field.value, start: field.selectionStart ?? field.value.length, end: field.selectionEnd ?? field.value.length }
  field.setRangeText(text, before.start, before.end, 'end')
  emitInput(field)
  return before
}

function restore(target: EventTarget | null, before: TypedOut['before']): void {
  const field = textField(target)
  if (!field || !before) return
  field.value = before.value
  field.setSelectionRange(before.start, before.end)
  emitInput(field)
}

function isBurstKey(event: KeyboardEvent): boolean {
  return event.key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey
}

interface ScanBurstOptions {
  /** The id of the search field, which takes its own keys. */
  searchFieldId: string
  /** Runs the code through the search field as a scan. */
  scan: (code: string) => unknown
}

/** The window key handler of the rule (exported for the unit tests). */
function makeScanBurstHandler(options: ScanBurstOptions): { onKeydown: (event: KeyboardEvent) => void; stop: () => void } {
  let run: Run | null = null
  let typedOut: TypedOut | null = null
  let timer: ReturnType<typeof setTimeout> | null = null

  function clearTimer(): void {
    if (timer) clearTimeout(timer)
    timer = null
  }

  /** The held characters go where they were meant to go. */
  function release(): void {
    clearTimer()
    if (!run) return
    const held = run
    run = null
    typedOut = { ...held, before: typeInto(held.target, held.text) }
  }

  function watched(event: KeyboardEvent): boolean {
    if (event.isComposing || alertShown()) return false
    const target = event.target
    if (target instanceof Element) {
      if (target.id === options.searchFieldId) return false
      if (target.closest(DIALOG)) return false
    }
    return document.querySelector(DIALOG) === null
  }

  function onKeydown(event: KeyboardEvent): void {
    // A scanner presses Shift around capitals: it neither ends nor adds to a run.
    if (event.key === 'Shift' || event.key === 'CapsLock') return
    if (!watched(event)) {
      release()
      return
    }
    const at = event.timeStamp
    if (isBurstKey(event)) {
      event.preventDefault()
      if (run && at - run.last <= SCAN_BURST.maxGapMs && run.target === event.target) {
        run.text += event.key
        run.last = at
      } else if (!run && typedOut && at - typedOut.last <= SCAN_BURST.maxGapMs && typedOut.target === event.target) {
        // The wait ran out while the burst's next keys were still on their way: the
        // characters typed out belong to the burst after all.
        restore(typedOut.target, typedOut.before)
        run = { target: typedOut.target, text: typedOut.text + event.key, last: at }
        typedOut = null
      } else {
        release()
        run = { target: event.target, text: event.key, last: at }
        typedOut = null
      }
      clearTimer()
      timer = setTimeout(release, HOLD_MS)
      return
    }
    if (event.key === 'Enter' && run && !event.altKey && !event.ctrlKey && !event.metaKey) {
      if (run.text.length >= SCAN_BURST.minLength && at - run.last <= SCAN_BURST.maxGapMs) {
        event.preventDefault()
        event.stopImmediatePropagation()
        clearTimer()
        const code = run.text
        run = null
        typedOut = null
        void options.scan(code)
        return
      }
    }
    // Any other key: what was held is typed first, then the key does what it does.
    release()
  }

  return {
    onKeydown,
    stop() {
      clearTimer()
      run = null
      typedOut = null
    },
  }
}

/** The rule on the window while the calling component is mounted (register it before other key handlers). */
export function useScanBurst(options: ScanBurstOptions): void {
  const handler = makeScanBurstHandler(options)
  onMounted(() => window.addEventListener('keydown', handler.onKeydown, true))
  onBeforeUnmount(() => {
    window.removeEventListener('keydown', handler.onKeydown, true)
    handler.stop()
  })
}
