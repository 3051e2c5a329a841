// The sales screen's own alert dialogs. Messages are inserted as text: several carry
// answers of the back end.
import Swal from 'sweetalert2'

/** Success: the message in bold in a pale-green box; a confirm button only when asked for. */
export function tillSuccessDialog(title: string, message: string, showConfirmButton = false): Promise<unknown> {
  const box = document.createElement('div')
  box.setAttribute(
    'style',
    'font-weight:bold;color:#2C2;background:#EFE;border:1px solid #ACA;border-radius:8px;padding:10px 12px;',
  )
  box.textContent = message
  return Swal.fire({
    icon: 'success',
    title,
    html: box,
    showConfirmButton,
    reverseButtons: true,
    showCloseButton: true,
    allowOutsideClick: false,
    // Without a button to focus, Escape must close it wherever the focus is.
    keydownListenerCapture: !showConfirmButton,
  })
}

/** Error: the message as text, a close button, no confirm button. */
export function tillErrorDialog(title: string, message: string): Promise<unknown> {
  return Swal.fire({
    icon: 'error',
    title,
    text: message,
    showConfirmButton: false,
    showCloseButton: true,
    allowOutsideClick: false,
    keydownListenerCapture: true,
  })
}
