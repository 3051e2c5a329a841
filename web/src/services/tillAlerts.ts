// The sales screen's own alerts, on the page's dialogs: the one after a finished sale or an
// accepted order, and the screen's success and error messages.
import { askDialog, errorAlert, GREEN, messageBox, successMessageAlert } from './dialogs'
import { dec } from '@/utils/money'

/**
 * The dialog after a finished sale or an accepted order; the change owed, if any, in the
 * green box. The next customer's first scan closes it as a dismissal and goes into the cart.
 */
export function showInvoiceProcessed(change: number, button: 'Done' | 'Print'): Promise<{ isConfirmed?: boolean }> {
  const owed = dec(change).gt(0)
  return askDialog({
    icon: 'success',
    title: 'Invoice Processed!',
    ...(owed ? { html: messageBox([`Change: ${String(change)}`], GREEN) } : {}),
    confirmButtonText: button,
    showCloseButton: true,
    allowOutsideClick: false,
  }, { closedByScan: true })
}

/** Success: the message in bold in a padded pale-green box; a confirm button only when asked for. */
export const tillSuccessDialog = successMessageAlert

/** Error: the message as text, a close button, no confirm button. */
export const tillErrorDialog = errorAlert
