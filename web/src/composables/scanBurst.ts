// A keyboard-wedge scanner types a code far faster than a person, then Enter. Its burst is
// recognised wherever the keys land on the sales screen, in its dialogs and in alerts too:
// a burst is never typed into a field, and its Enter never confirms a dialog or presses a
// button. Only the search field of the screen itself takes a scan's keys and looks them
// up. There a key that follows the one before at a scanner's pace is held, so a scan is not
// drawn a digit at a time; any other key puts the held ones into the field first (a slower
// key, Enter ending a person's run, or a moment without keys), so a person's typing shows.
// A burst's Enter looks up the burst's own characters, whatever the field held before it:
// the field goes back to what the person had typed there, the burst taking the place of
// the selection as typed keys would.
//
// A character typed into any other text field is therefore held back for a moment: when
// the next ones follow at a scanner's pace and an Enter ends them, they are a scan and the
// field keeps what it had; otherwise the held characters are typed where they were meant
// to go, a moment late. Keys that reach a button or a select are not held (they keep their
// own keys); only the Enter of a burst is taken from them.
import { onBeforeUnmount, onMounted } from 'vue'
import { alertShown, isAlertElement } from '@/services/dialogs'
import { writeFieldValue } from '@/utils/fieldWrite'
import { atScannerPace, isScanBurst, joinsRun, SCAN_BURST } from './scanRule'

/** Where a scan was made: on the sales screen, inside one of its dialogs, or over an alert. */
export type ScanPlace = 'screen' | 'dialog' | 'alert'

// A dialog of the screen (its own, or a Bootstrap one), shown.
const DIALOG = '[role="dialog"], .modal.show'
// A dialog that only shows a synchronisation's progress holds no scan: selling goes on
// behind it while a long upload runs.
const PROGRESS_ONLY = '#syncProgressModal'

// How long a held character waits for the next one before it is typed where it was meant
// to go. A key whose time stamp shows it was part of the run all along takes the typed
// characters back, so this is about how late a person's typing shows, not about the rule.
const HOLD_MS = SCAN_BURST.maxGapMs
// A busy page gets a burst's keys one at a time, each once it has handled the one before,
// so keys pressed together can reach it far apart. A run whose characters had to be taken
// back waits for its next key as much longer as its late key came (never longer than
// this), so that a burst is not typed out and taken back at every key.
const MAX_HOLD_MS = 1000

type TextField = HTMLInputElement | HTMLTextAreaElement

/** A text field's text, and where its caret stands. */
export interface FieldText {
  value: string
  caret: number
}

/** The search field's keys: the run so far, the characters held back, and the field as the run began. */
interface SearchRun {
  target: EventTarget | null
  times: number[]
  /** Every character of the run, drawn or held. */
  text: string
  /** The run's last characters, held back. */
  held: string
  /** The field's text before the run, without the selection its first key replaced. */
  before: FieldText
}

interface Run {
  target: EventTarget | null
  text: string
  /** The time stamps of the run's keys. */
  times: number[]
  /** The run's target is a text field, whose characters are held back. */
  held: boolean
  /** When the page got the run's last key (its own clock, not the key's time stamp). */
  arrivedAt: number
  /** How long the run waits for its next key. */
  holdMs: number
}

/** A run typed out after its wait, kept until its next key would be too late. */
interface TypedOut extends Run {
  /** The field's text and selection before the run was typed into it. */
  before: { value: string; start: number; end: number } | null
}

function textField(target: EventTarget | null): TextField | null {
  if (target instanceof HTMLTextAreaElement) return target
  if (target instanceof HTMLInputElement && /^(text|search|tel|number|password|email|url|)$/.test(target.type)) return target
  return null
}

function editable(target: EventTarget | null): boolean {
  const field = textField(target)
  return !!field && !field.disabled && !field.readOnly
}

// A field whose characters are being held carries this mark (a test waits for it to go).
const HELD_MARK = 'data-keys-held'

function markHeld(target: EventTarget | null, held: boolean): void {
  if (!(target instanceof Element)) return
  if (held) target.setAttribute(HELD_MARK, '')
  else target.removeAttribute(HELD_MARK)
}

function emitInput(field: TextField): void {
  field.dispatchEvent(new Event('input', { bubbles: true }))
}

/** Types `text` at the field's selection a character at a time, as the keys would have. */
function typeInto(target: EventTarget | null, text: string): TypedOut['before'] {
  const field = textField(target)
  if (!field || !editable(field)) return null
  const end = () => field.value.length
  const before = { value: field.value, start: field.selectionStart ?? end(), end: field.selectionEnd ?? end() }
  for (const c of text) {
    field.setRangeText(c, field.selectionStart ?? end(), field.selectionEnd ?? end(), 'end')
    emitInput(field)
  }
  return before
}

function restore(target: EventTarget | null, before: TypedOut['before']): void {
  const field = textField(target)
  if (!field || !before) return
  field.value = before.value
  emitInput(field)
  // After the field's own input handler, which places a caret of its own: the held
  // characters are typed over the selection as it was, a selected quantity replaced.
  field.setSelectionRange(before.start, before.end)
}

function isBurstKey(event: KeyboardEvent): boolean {
  return event.key.length === 1 && !event.ctrlKey && !event.altKey && !event.metaKey
}

function isPlainEnter(event: KeyboardEvent): boolean {
  return event.key === 'Enter' && !event.altKey && !event.ctrlKey && !event.metaKey
}

function holdsScans(dialog: Element): boolean {
  // An alert fading out is drawn still, yet holds nothing.
  return !isAlertElement(dialog) && !dialog.matches(PROGRESS_ONLY)
}

function placeNow(): ScanPlace {
  if (alertShown()) return 'alert'
  return [...document.querySelectorAll(DIALOG)].some(holdsScans) ? 'dialog' : 'screen'
}

interface ScanBurstOptions {
  /** The id of the search field, which takes its own keys while nothing is shown over the screen. */
  searchFieldId: string
  /** What becomes of a scan, by where it was made. */
  scan: (code: string, place: ScanPlace) => unknown
  /**
   * A burst's Enter in the search field: `code` is the burst's own characters, `before`
   * the field as it was before the burst (the selection it replaced taken out).
   */
  searchEnter: (code: string, before: FieldText) => unknown
}

/** The window key handlers of the rule. */
export function makeScanBurstHandler(options: ScanBurstOptions): {
  onKeydown: (event: KeyboardEvent) => void
  onKeyup: (event: KeyboardEvent) => void
  stop: () => void
} {
  let run: Run | null = null
  let typedOut: TypedOut | null = null
  let timer: ReturnType<typeof setTimeout> | null = null
  let searchRun: SearchRun | null = null
  let searchTimer: ReturnType<typeof setTimeout> | null = null
  // The Enter of a scan was taken: its key-up must not act either (several fields act on it).
  let swallowEnterUp = false

  function clearTimer(): void {
    if (timer) clearTimeout(timer)
    timer = null
  }

  /** The held characters go where they were meant to go. */
  function release(): void {
    clearTimer()
    if (!run) return
    const done = run
    run = null
    markHeld(done.target, false)
    typedOut = done.held ? { ...done, before: typeInto(done.target, done.text) } : null
  }

  function forget(): void {
    clearTimer()
    if (run) markHeld(run.target, false)
    run = null
    typedOut = null
  }

  function endSearchHold(): void {
    if (searchTimer) clearTimeout(searchTimer)
    searchTimer = null
    if (searchRun) markHeld(searchRun.target, false)
  }

  /** The field's text with what the search run held at its selection, and where that ends. */
  function withHeld(field: TextField, held: string): { text: string; caret: number } {
    const start = field.selectionStart ?? field.value.length
    const end = field.selectionEnd ?? start
    return { text: field.value.slice(0, start) + held + field.value.slice(end), caret: start + held.length }
  }

  /** What the search run held goes into the field at its caret, in one write. */
  function flushSearch(): void {
    endSearchHold()
    const held = searchRun?.held
    if (!searchRun || !held) return
    searchRun.held = ''
    const field = textField(searchRun.target)
    if (!field || !editable(field) || !field.isConnected) return
    const { text, caret } = withHeld(field, held)
    writeFieldValue(field, text, caret)
    emitInput(field)
  }

  /** The field's text with the selection taken out, the caret where the selection began. */
  function withoutSelection(field: TextField): FieldText {
    const start = field.selectionStart ?? field.value.length
    const end = field.selectionEnd ?? start
    return { value: field.value.slice(0, start) + field.value.slice(end), caret: start }
  }

  /**
   * A key in the search field. A character joins the run of the one before unless a
   * person's pause came between; it is held when it came at a scanner's pace, else drawn
   * (with the held ones before it).
   */
  function searchKey(event: KeyboardEvent): void {
    const at = event.timeStamp
    const field = textField(event.target)
    const current = searchRun?.target === event.target ? searchRun : null
    const previous = current?.times.at(-1)
    if (current && isBurstKey(event) && previous !== undefined && joinsRun(previous, at)) {
      current.times.push(at)
      current.text += event.key
      if (!atScannerPace(previous, at)) {
        flushSearch()
        return
      }
      event.preventDefault()
      current.held += event.key
      markHeld(event.target, true)
      if (searchTimer) clearTimeout(searchTimer)
      searchTimer = setTimeout(flushSearch, HOLD_MS)
      return
    }
    if (current && field && isPlainEnter(event) && isScanBurst(current.times, at)) {
      // The burst is looked up by itself, its held keys never drawn.
      event.preventDefault()
      event.stopImmediatePropagation()
      swallowEnterUp = true
      endSearchHold()
      searchRun = null
      void options.searchEnter(current.text, current.before)
      return
    }
    // Any other key: the field shows all that was typed before the key acts.
    flushSearch()
    searchRun = isBurstKey(event) && field ? { target: event.target, times: [at], text: event.key, held: '', before: withoutSelection(field) } : null
  }

  function searchFieldTakes(event: KeyboardEvent): boolean {
    const target = event.target
    return target instanceof Element && target.id === options.searchFieldId && placeNow() === 'screen'
  }

  function addKey(event: KeyboardEvent, at: number): void {
    const target = event.target
    const now = performance.now()
    if (run && run.target === target && joinsRun(run.times.at(-1)!, at)) {
      run.text += event.key
      run.times.push(at)
      run.arrivedAt = now
    } else if (!run && typedOut && typedOut.target === target && joinsRun(typedOut.times.at(-1)!, at)) {
      // The wait ran out while the burst's next keys were still on their way: the
      // characters typed out belong to the burst after all.
      restore(typedOut.target, typedOut.before)
      run = {
        target,
        text: typedOut.text + event.key,
        times: [...typedOut.times, at],
        held: true,
        arrivedAt: now,
        holdMs: Math.min(MAX_HOLD_MS, Math.max(typedOut.holdMs, now - typedOut.arrivedAt + HOLD_MS)),
      }
      typedOut = null
    } else {
      release()
      typedOut = null
      run = { target, text: event.key, times: [at], held: editable(target), arrivedAt: now, holdMs: HOLD_MS }
    }
    if (!run.held) return
    markHeld(target, true)
    event.preventDefault()
    clearTimer()
    timer = setTimeout(release, run.holdMs)
  }

  /** The run that this Enter ends, when it is a burst (a run already typed out is taken back). */
  function burstEndedBy(at: number): Run | null {
    if (run && isScanBurst(run.times, at)) return run
    if (!run && typedOut && isScanBurst(typedOut.times, at)) {
      restore(typedOut.target, typedOut.before)
      return typedOut
    }
    return null
  }

  function onKeydown(event: KeyboardEvent): void {
    // A scanner presses Shift around capitals: it neither ends nor adds to a run.
    if (event.key === 'Shift' || event.key === 'CapsLock') return
    if (event.isComposing) {
      release()
      flushSearch()
      return
    }
    if (searchFieldTakes(event)) {
      release()
      searchKey(event)
      return
    }
    flushSearch()
    const at = event.timeStamp
    if (isBurstKey(event)) {
      addKey(event, at)
      return
    }
    const burst = isPlainEnter(event) ? burstEndedBy(at) : null
    if (burst) {
      event.preventDefault()
      event.stopImmediatePropagation()
      swallowEnterUp = true
      forget()
      void options.scan(burst.text, placeNow())
      return
    }
    // Any other key: what was held is typed first, then the key does what it does.
    release()
  }

  function onKeyup(event: KeyboardEvent): void {
    if (!swallowEnterUp || event.key !== 'Enter') return
    swallowEnterUp = false
    event.preventDefault()
    event.stopImmediatePropagation()
  }

  return {
    onKeydown,
    onKeyup,
    stop() {
      forget()
      endSearchHold()
      searchRun = null
      swallowEnterUp = false
    },
  }
}

/** The rule on the window while the calling component is mounted (register it before other key handlers). */
export function useScanBurst(options: ScanBurstOptions): void {
  const handler = makeScanBurstHandler(options)
  onMounted(() => {
    window.addEventListener('keydown', handler.onKeydown, true)
    window.addEventListener('keyup', handler.onKeyup, true)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('keydown', handler.onKeydown, true)
    window.removeEventListener('keyup', handler.onKeyup, true)
    handler.stop()
  })
}
