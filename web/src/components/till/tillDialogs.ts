// The sales screen's own alert dialogs, on the page's dialogs.
import { errorAlert, GREEN, messageBox, successAlert } from '@/services/dialogs'

/** Success: the message in bold in a padded pale-green box; a confirm button only when asked for. */
export function tillSuccessDialog(title: string, message: string, showConfirmButton = false): Promise<unknown> {
  return successAlert(title, messageBox([message], GREEN, true), showConfirmButton)
}

/** Error: the message as text, a close button, no confirm button. */
export function tillErrorDialog(title: string, message: string): Promise<unknown> {
  return errorAlert(title, message)
}
