// The sales screen's keyboard shortcuts: one window key-down handler, the rows checked
// in order, the first that matches acts and takes the key.
import { onBeforeUnmount, onMounted } from 'vue'
import { alertShown } from '@/services/dialogs'
import { logError } from '@/utils/log'

/** One row of the table: whether it matches this key, and what it then does. */
export interface KeyRow {
  /** The key as a lower-case letter (with Alt) or "Enter". */
  key: string
  /** A further condition (a dialog being open); the row is skipped while false. */
  when?: () => boolean
  /**
   * The id of the sales-screen dialog an Enter row belongs to: an Enter pressed inside
   * another of the screen's dialogs (one opened over it) is not this dialog's.
   */
  dialog?: string
  act: () => unknown
}

// The sales screen's dialogs (TillModal's backdrop), each holding its own Enter.
const TILL_DIALOG = '.till-modal-backdrop'

/** Whether an Enter at `target` may be the dialog `id`'s: it is pressed in that dialog, or in none. */
function enterFor(id: string, target: EventTarget | null): boolean {
  const inDialog = target instanceof Element ? target.closest(TILL_DIALOG) : null
  return inDialog === null || inDialog.id === id
}

// What presses itself on Enter, as a button does: a dialog's Enter row leaves it the key.
const PRESSABLE = 'button, [role="button"], [role="tab"], a[href], input[type="button"], input[type="submit"], input[type="reset"]'

function pressable(target: EventTarget | null): boolean {
  return target instanceof Element && target.matches(PRESSABLE)
}

function matches(row: KeyRow, event: KeyboardEvent): boolean {
  if (row.key === 'Enter') {
    if (event.key !== 'Enter' || event.altKey) return false
    // Enter on a focused button (a tile, a bank, "Hold", "×") presses that button; Enter
    // anywhere else in the dialog (a field, the dialog itself) is the dialog's own.
    if (pressable(event.target)) return false
    if (row.dialog && !enterFor(row.dialog, event.target)) return false
  } else {
    if (!event.altKey) return false
    const letter = event.key.length === 1 ? event.key.toLowerCase() : ''
    // With Alt held some layouts report another character; the physical key still names it.
    const physical = event.code === `Key${row.key.toUpperCase()}`
    if (letter !== row.key && !physical) return false
  }
  return row.when ? row.when() : true
}

/**
 * The handler for `rows`. A key held down acts once; keys meant for an open alert dialog
 * are left to it (the handler listens in the capture phase, before the dialog's own
 * handler can close it on this very key), and so is every key while `held` says a
 * dialog keeps them all.
 */
export function makeKeyHandler(rows: KeyRow[], held: () => boolean = () => false): (event: KeyboardEvent) => void {
  return (event: KeyboardEvent) => {
    if (event.repeat || event.isComposing) return
    if (alertShown() || held()) return
    for (const row of rows) {
      if (!matches(row, event)) continue
      event.preventDefault()
      try {
        const result = row.act()
        if (result instanceof Promise) result.catch((error) => logError('Shortcut failed:', error))
      } catch (error) {
        logError('Shortcut failed:', error)
      }
      return
    }
  }
}

/** Listens on the window while the calling component is mounted. */
export function useTillKeys(rows: KeyRow[], held?: () => boolean): void {
  const handler = makeKeyHandler(rows, held)
  onMounted(() => window.addEventListener('keydown', handler, true))
  onBeforeUnmount(() => window.removeEventListener('keydown', handler, true))
}

/**
 * Enter of a text field as its key-up, acting once per press: only a key-up whose
 * key-down reached this field while no alert dialog was showing counts (an Enter that
 * closed a dialog lets go over the field the dialog gives the focus back to).
 */
export function enterOnce(act: (event: KeyboardEvent) => void): {
  onKeydown: (event: KeyboardEvent) => void
  onKeyup: (event: KeyboardEvent) => void
} {
  let armed = false
  return {
    onKeydown(event) {
      if (event.key !== 'Enter') return
      if (!event.repeat) armed = !alertShown()
    },
    onKeyup(event) {
      if (event.key !== 'Enter') return
      if (!armed) return
      armed = false
      act(event)
    },
  }
}
