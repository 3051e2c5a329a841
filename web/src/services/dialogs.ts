// The page's alert and confirm dialogs (SweetAlert2): the only module that talks to it.
// Every text goes in as text, never as markup: many carry the back end's words.
import Swal, { type SweetAlertIcon, type SweetAlertOptions, type SweetAlertResult } from 'sweetalert2'

type DialogOptions = SweetAlertOptions
type DialogAnswer = SweetAlertResult

// The page fills the window (html and body at 100%, nothing scrolls), so the dialogs leave
// their heights alone: switching them to "auto" while a dialog shows made the browser lay
// out the whole till again as it opened and as it closed, a task of 50 ms and more.
function fire(options: DialogOptions): Promise<DialogAnswer> {
  // A scan waiting for the alert it closed goes first: the new alert does not hold it back.
  runAfterClose()
  const own = options.didClose
  return Swal.fire({
    heightAuto: false,
    ...options,
    didClose: () => {
      own?.()
      runAfterClose()
    },
  })
}

// What runs, in turn, once the alert on its way out is gone and has handed the focus back.
let afterClose: Array<() => void> = []

function runAfterClose(): void {
  const waiting = afterClose
  afterClose = []
  for (const then of waiting) then()
}

// The popup of an alert that is closing (its fade-out runs) carries SweetAlert2's hide class.
const CLOSING_POPUP = 'swal2-hide'

function alertClosing(): boolean {
  try {
    return Swal.getPopup()?.classList.contains(CLOSING_POPUP) ?? false
  } catch {
    return false
  }
}

// The popup of the alert that a scan closes (the one after a finished sale), while it shows.
let closedByScan: HTMLElement | null = null

/**
 * Opens a dialog as described; a flow with its own buttons and body builds on this. With
 * `closedByScan`, a scan made while it shows closes it as a dismissal (no button pressed).
 */
export function askDialog(options: DialogOptions, behaviour: { closedByScan?: boolean } = {}): Promise<DialogAnswer> {
  const answer = fire(options)
  closedByScan = behaviour.closedByScan ? Swal.getPopup() : null
  return answer
}

/**
 * Closes the alert that shows when a scan closes it, then runs `then` once it is gone and
 * has given the focus back (so `then` has the last word on it); false (and nothing done)
 * when no such alert shows.
 */
export function closeAlertForScan(then: () => void): boolean {
  const popup = Swal.getPopup()
  if (!alertShown() || popup === null || popup !== closedByScan) return false
  closedByScan = null
  afterClose.push(then)
  Swal.close()
  return true
}

/**
 * Whether an alert shows (it then holds the keyboard). An alert on its way out no longer
 * does, though it is still drawn while it fades; false while the page is going away.
 */
export function alertShown(): boolean {
  return alertDrawn() && !alertClosing()
}

function alertDrawn(): boolean {
  try {
    return Swal.isVisible()
  } catch {
    return false
  }
}

/** Whether `element` belongs to an alert (drawn, or fading out). */
export function isAlertElement(element: Element): boolean {
  return element.closest('.swal2-container') !== null
}

/**
 * Runs `then` once the alert on its way out is gone and has given the focus back, after
 * what waited for it before (a scan that closed it); at once when no alert is closing.
 */
export function afterClosingAlert(then: () => Promise<void> | void): Promise<void> {
  if (!alertClosing()) return Promise.resolve().then(then)
  return new Promise((resolve, reject) => {
    afterClose.push(() => Promise.resolve().then(then).then(resolve, reject))
  })
}

/** Runs `then` once no alert is drawn any more, a closing one gone too (at once when none is). */
export function whenNoAlert(then: () => void): void {
  if (!alertDrawn()) {
    then()
    return
  }
  const observer = new MutationObserver(() => {
    if (alertDrawn()) return
    observer.disconnect()
    then()
  })
  observer.observe(document.body, { childList: true })
}

export function alertConfirmButton(): HTMLButtonElement | null {
  return Swal.getConfirmButton()
}

export function clickAlertConfirm(): void {
  Swal.clickConfirm()
}

/** An alert with a plain text and SweetAlert2's own button; `extra` sets a timer or a colour. */
export function plainAlert(
  icon: SweetAlertIcon,
  title: string,
  text: string,
  extra: { timer?: number; showConfirmButton?: boolean; confirmButtonColor?: string } = {},
): Promise<DialogAnswer> {
  return fire({ icon, title, text, ...extra })
}

interface BoxColours {
  text: string
  background: string
  border: string
}

export const GREEN: BoxColours = { text: '#2C2', background: '#EFE', border: '#ACA' }
const ORANGE: BoxColours = { text: '#F90', background: '#FFC', border: '#CC9' }

// One line sits in the middle of a tall box and several lines are spaced normally,
// unless the box is a padded one (the sales screen's).
const SHAPES = {
  oneLine: 'border-radius:10px;line-height:100px;',
  lines: 'border-radius:10px;line-height:1.6;padding:12px;text-align:left;',
  padded: 'border-radius:8px;padding:10px 12px;',
}

/** A message in bold inside a rounded, coloured box, a row a line. */
export function messageBox(lines: string[], colours: BoxColours, padded = false): HTMLElement {
  const shape = padded ? SHAPES.padded : lines.length > 1 ? SHAPES.lines : SHAPES.oneLine
  const div = rows(lines)
  div.setAttribute(
    'style',
    `font-weight:bold;color:${colours.text};background:${colours.background};border:1px solid ${colours.border};${shape}`,
  )
  return div
}

function rows(lines: string[]): HTMLElement {
  const html = document.createElement('div')
  for (const line of lines) {
    const row = document.createElement('div')
    row.textContent = line
    html.append(row)
  }
  return html
}

/**
 * An error: the message (one text, or a row a line), a close button and no confirm button.
 * Escape closes it wherever the focus is, since no button takes the focus.
 */
export function errorAlert(title: string, text: string | string[]): Promise<DialogAnswer> {
  const body = Array.isArray(text) ? { html: rows(text) } : { text }
  return fire({
    icon: 'error',
    title,
    ...body,
    showConfirmButton: false,
    showCloseButton: true,
    allowOutsideClick: false,
    keydownListenerCapture: true,
  })
}

/** A success in the green box; a confirm button only when asked for, with its own text if given. */
export function successAlert(
  title: string,
  body: HTMLElement,
  showConfirmButton = false,
  confirmButtonText?: string,
): Promise<DialogAnswer> {
  return fire({
    icon: 'success',
    title,
    html: body,
    showConfirmButton,
    ...(confirmButtonText ? { confirmButtonText } : {}),
    reverseButtons: true,
    showCloseButton: true,
    allowOutsideClick: false,
    // Without a button to focus, Escape must close it wherever the focus is.
    keydownListenerCapture: !showConfirmButton,
  })
}

/** A success message in bold in a padded pale-green box; a confirm button only when asked for. */
export function successMessageAlert(title: string, message: string, showConfirmButton = false): Promise<DialogAnswer> {
  return successAlert(title, messageBox([message], GREEN, true), showConfirmButton)
}

/** A warning in the orange box, with an "OK" button. */
export function warningAlert(title: string, text: string | string[]): Promise<DialogAnswer> {
  return fire({
    icon: 'warning',
    title,
    html: messageBox(Array.isArray(text) ? text : [text], ORANGE),
    confirmButtonText: 'OK',
    showCloseButton: true,
  })
}

// The popup of the waiting dialog opened last. hideLoading closes the open dialog only
// while it is still that one, so a dialog that a nested step opened on top (a second
// store picker, its "Success") is not closed by the outer step's clean-up.
let loadingPopup: HTMLElement | null = null

/** A waiting dialog with a spinner that neither Escape nor a click outside closes. */
export function showLoading(title: string): void {
  void fire({
    title,
    allowOutsideClick: false,
    allowEscapeKey: false,
    showConfirmButton: false,
    didOpen: () => Swal.showLoading(),
  })
  loadingPopup = Swal.getPopup()
}

export function hideLoading(): void {
  const popup = Swal.getPopup()
  if (Swal.isVisible() && popup !== null && popup === loadingPopup) Swal.close()
  loadingPopup = null
}
