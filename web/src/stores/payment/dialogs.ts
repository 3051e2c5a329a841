import { askDialog, GREEN, messageBox } from '@/services/dialogs'
import { dec } from '@/utils/money'

/** The dialog after a finished sale or an accepted order; the change owed, if any, in the green box. */
export function showInvoiceProcessed(change: number, button: 'Done' | 'Print'): Promise<{ isConfirmed?: boolean }> {
  const owed = dec(change).gt(0)
  return askDialog({
    icon: 'success',
    title: 'Invoice Processed!',
    ...(owed ? { html: messageBox([`Change: ${String(change)}`], GREEN) } : {}),
    confirmButtonText: button,
    showCloseButton: true,
    allowOutsideClick: false,
  })
}
