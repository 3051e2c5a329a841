// A Bootstrap modal that always ends where it was last asked to be. Bootstrap ignores
// hide() while a show's fade is under way (the dialog then stays open and keeps the
// keyboard), and dispose() during a fade leaves callbacks that fail once it ends. This
// keeps what was asked for and acts once the running fade has ended.
import { Modal, type ModalOptions } from 'bootstrap'
import { returnFocus } from '@/composables/dialogKeyboard'
import { whenNoAlert } from '@/services/dialogs'

type Phase = 'hidden' | 'showing' | 'shown' | 'hiding'
type Wanted = 'shown' | 'hidden' | 'disposed'

// Dialogs between the start of a fade and the step taken once it ended: their timers still run.
let dialogsMoving = 0

/** How many dialogs are fading in or out, or about to act on a fade that ended. */
export function dialogsInMotion(): number {
  return dialogsMoving
}

export class SettledModal {
  private readonly modal: Modal
  private phase: Phase = 'hidden'
  private wanted: Wanted = 'hidden'
  private afterDispose: (() => void) | null = null
  private released = false
  private inMotion = false
  // Where the keyboard was when the dialog was asked to open; it goes back there when the
  // dialog closes (a scanner's keys would otherwise go nowhere).
  private returnFocusTo: HTMLElement | null = null
  private readonly listeners: Array<[string, () => void]>

  constructor(readonly element: HTMLElement, options?: ModalOptions) {
    this.modal = new Modal(element, options)
    this.listeners = [
      // A dismiss button, Escape or a data attribute moves the dialog too: that is then what is wanted.
      ['show.bs.modal', () => this.moved('showing', 'shown')],
      ['shown.bs.modal', () => this.arrived('shown')],
      ['hide.bs.modal', () => this.moved('hiding', 'hidden')],
      ['hidden.bs.modal', () => this.arrived('hidden')],
    ]
    for (const [type, listener] of this.listeners) element.addEventListener(type, listener)
  }

  /** Whether the dialog is open or on its way there. */
  get open(): boolean {
    return this.wanted === 'shown'
  }

  show(): void {
    if (this.wanted === 'disposed') return
    const focused = document.activeElement
    if (this.wanted !== 'shown' && focused instanceof HTMLElement && focused !== document.body && !this.element.contains(focused))
      this.returnFocusTo = focused
    this.wanted = 'shown'
    this.settle()
  }

  hide(): void {
    if (this.wanted === 'disposed') return
    this.wanted = 'hidden'
    this.settle()
  }

  /** Hides the dialog if it is open, then lets the instance go and calls `then`. */
  dispose(then?: () => void): void {
    this.wanted = 'disposed'
    this.afterDispose = then ?? null
    this.settle()
  }

  private moved(phase: Phase, wanted: Wanted): void {
    this.setInMotion(true)
    this.phase = phase
    if (this.wanted !== 'disposed') this.wanted = wanted
  }

  private arrived(phase: Phase): void {
    this.phase = phase
    // Bootstrap ends its own work after this event; act once it has (and not once the page is gone).
    setTimeout(() => {
      // Settling may start the next fade, which counts itself again.
      this.setInMotion(false)
      if (typeof document === 'undefined') return
      if (phase === 'hidden' && this.wanted !== 'shown') this.giveFocusBack()
      this.settle()
    }, 0)
  }

  private setInMotion(moving: boolean): void {
    if (moving === this.inMotion) return
    this.inMotion = moving
    dialogsMoving += moving ? 1 : -1
  }

  private giveFocusBack(): void {
    const target = this.returnFocusTo
    this.returnFocusTo = null
    if (!target) return
    // An alert that opened over the dialog ("Synchronized!") keeps the keyboard until it closes.
    whenNoAlert(() => {
      const focused = document.activeElement
      const lost = !focused || focused === document.body || !focused.isConnected || this.element.contains(focused)
      // Handed back as a return: a field of the dialog below keeps what was typed into it.
      if (lost && target.isConnected) returnFocus(target)
    })
  }

  private settle(): void {
    if (this.released) return
    if (this.phase === 'showing' || this.phase === 'hiding') return
    if (this.wanted === 'shown' && this.phase === 'hidden') this.modal.show()
    else if (this.wanted !== 'shown' && this.phase === 'shown') this.modal.hide()
    else if (this.wanted === 'disposed' && this.phase === 'hidden') this.release()
  }

  private release(): void {
    this.released = true
    for (const [type, listener] of this.listeners) this.element.removeEventListener(type, listener)
    this.modal.dispose()
    const then = this.afterDispose
    this.afterDispose = null
    then?.()
  }
}
