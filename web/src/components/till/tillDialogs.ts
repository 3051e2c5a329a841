// The sales screen's own alert dialogs, on the page's dialogs.
import { errorAlert, successMessageAlert } from '@/services/dialogs'

/** Success: the message in bold in a padded pale-green box; a confirm button only when asked for. */
export const tillSuccessDialog = successMessageAlert

/** Error: the message as text, a close button, no confirm button. */
export const tillErrorDialog = errorAlert
