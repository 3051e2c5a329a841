// A dialog of the sales screen holds the keyboard while it is open: it takes the focus
// (its first field, else the dialog itself), everything of the page behind it is inert
// (no key, click or focus reaches it, whatever code asks for the focus there), and when
// it closes the focus goes back to the field that had it. Dialogs opened over one
// another stack: the newest holds the keyboard, and gives it back to the one below.
//
// A dialog may spare the top bar: its settings menu stays usable by the pointer while
// the dialog shows, but the keyboard stays in the dialog (a press there takes no focus,
// and focus that reaches the top bar all the same goes back into the dialog).
import { nextTick, onBeforeUnmount, watch, type Ref } from 'vue'

interface HeldDialog {
  root: HTMLElement
  /** Where the focus was when the dialog opened. */
  returnTo: HTMLElement | null
  focusInitial: () => void
  /** The top bar stays out of the inert page while this dialog is the newest. */
  sparesTopBar: boolean
}

const stack: HeldDialog[] = []
/** The elements this module made inert, so that only those are released. */
let madeInert: HTMLElement[] = []
let returning = false

const FIELDS = [
  'input:not([type="hidden"]):not([disabled]):not([readonly])',
  'select:not([disabled])',
  'textarea:not([disabled]):not([readonly])',
].join(', ')

/** The page's mount element; what lies outside it (alerts, toasts, the progress dialog) sits above every dialog. */
function pageRoot(): HTMLElement | null {
  return document.getElementById('app')
}

/** The top bar of the page (store, connectivity, till, settings menu). */
function topBar(): HTMLElement | null {
  return document.getElementById('topnav')
}

function shown(element: HTMLElement): boolean {
  return element.getClientRects().length > 0
}

/** The first field of a dialog that takes typing, or null when it has none. */
function firstField(root: HTMLElement): HTMLElement | null {
  return [...root.querySelectorAll<HTMLElement>(FIELDS)].find(shown) ?? null
}

/** Whether the focus is being handed back to a field (its focus rules, such as emptying it, do not apply). */
export function focusIsReturning(): boolean {
  return returning
}

/** Hands the focus back to `element` once a dialog over it has closed: the field keeps what it holds. */
export function returnFocus(element: HTMLElement): void {
  handBack(() => element.focus())
}

function releaseInert(): void {
  for (const element of madeInert) element.removeAttribute('inert')
  madeInert = []
}

// Everything beside the path from the dialog up to the page's mount element goes inert
// (but the top bar, when the dialog spares it).
function makeInertAround(root: HTMLElement, spared: HTMLElement | null): void {
  const page = pageRoot()
  if (!page?.contains(root)) return
  for (let node: HTMLElement = root; node !== page && node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling === spared || !(sibling instanceof HTMLElement) || sibling.hasAttribute('inert')) continue
      sibling.setAttribute('inert', '')
      madeInert.push(sibling)
    }
  }
}

function sparingTopBar(): boolean {
  return stack.at(-1)?.sparesTopBar ?? false
}

function inTopBar(target: EventTarget | null): boolean {
  return target instanceof Node && !!topBar()?.contains(target)
}

// A press in the spared top bar opens its menu and runs its entries, but leaves the focus
// in the dialog: what is typed next still goes there.
function onPointerPress(event: MouseEvent): void {
  if (sparingTopBar() && inTopBar(event.target)) event.preventDefault()
}

// Focus that reaches the spared top bar otherwise (Tab past the dialog's last button)
// goes back into the dialog, to its first field.
function onFocusIn(event: FocusEvent): void {
  const top = stack.at(-1)
  if (!top?.sparesTopBar || !inTopBar(event.target) || !inTopBar(document.activeElement)) return
  handBack(top.focusInitial)
}

let guarding = false

function guardTopBar(on: boolean): void {
  if (on === guarding) return
  guarding = on
  if (on) {
    document.addEventListener('mousedown', onPointerPress, true)
    document.addEventListener('focusin', onFocusIn, true)
  } else {
    document.removeEventListener('mousedown', onPointerPress, true)
    document.removeEventListener('focusin', onFocusIn, true)
  }
}

function restack(): void {
  releaseInert()
  const top = stack.at(-1)
  if (top) makeInertAround(top.root, top.sparesTopBar ? topBar() : null)
  guardTopBar(sparingTopBar())
}

function focusable(element: HTMLElement | null): element is HTMLElement {
  return !!element && element.isConnected && !element.closest('[inert]') && shown(element)
}

function focusLost(): boolean {
  const active = document.activeElement
  return !active || active === document.body || !active.isConnected
}

function handBack(give: () => void): void {
  returning = true
  try {
    give()
  } finally {
    returning = false
  }
}

/**
 * Makes the dialog at `root` hold the keyboard while `isOpen` is true. When it opens the
 * focus goes to what `initialFocus` names, else (no `initialFocus`) to the dialog's first
 * field; when that is nothing, to `fallback` (a focusable container of the dialog).
 */
export function useDialogKeyboard(options: {
  root: Ref<HTMLElement | null>
  isOpen: () => boolean
  fallback?: Ref<HTMLElement | null>
  initialFocus?: () => HTMLElement | null
  /** The top bar's settings menu stays usable by the pointer while this dialog is the newest. */
  sparesTopBar?: boolean
}): { focusInitial: () => void } {
  let held: HeldDialog | null = null

  function focusInitial(): void {
    const root = options.root.value
    if (!root) return
    const chosen = options.initialFocus ? options.initialFocus() : firstField(root)
    const target = chosen ?? options.fallback?.value ?? null
    target?.focus()
  }

  function hold(): void {
    const root = options.root.value
    if (!root || held) return
    const active = document.activeElement
    held = {
      root,
      returnTo: active instanceof HTMLElement && active !== document.body && !root.contains(active) ? active : null,
      focusInitial,
      sparesTopBar: options.sparesTopBar ?? false,
    }
    stack.push(held)
    restack()
    focusInitial()
  }

  function release(giveBack: boolean): void {
    if (!held) return
    const gone = held
    held = null
    const at = stack.indexOf(gone)
    if (at >= 0) stack.splice(at, 1)
    restack()
    if (!giveBack || !focusLost()) return
    const below = stack.at(-1)
    const to = gone.returnTo
    if (focusable(to) && (!below || below.root.contains(to))) handBack(() => to.focus())
    else if (below) handBack(below.focusInitial)
  }

  watch(
    options.isOpen,
    (open) => {
      if (open) void nextTick(hold)
      else release(true)
    },
    { flush: 'post', immediate: true },
  )
  onBeforeUnmount(() => release(false))

  return { focusInitial }
}
