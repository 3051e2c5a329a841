import Swal from 'sweetalert2'
import { dec } from '@/utils/money'

// The sales screen's success-dialog body: the message in bold inside a rounded pale-green
// box. Built as elements with the text set as text, never parsed as markup.
export function successBox(text: string): HTMLElement {
  const div = document.createElement('div')
  div.setAttribute(
    'style',
    'color:#2C2;background:#EFE;border:1px solid #ACA;border-radius:10px;line-height:100px;font-weight:bold;',
  )
  div.textContent = text
  return div
}

/** The dialog after a finished sale or an accepted order; the change owed, if any, in the green box. */
export function showInvoiceProcessed(change: number, button: 'Done' | 'Print'): Promise<{ isConfirmed?: boolean }> {
  const owed = dec(change).gt(0)
  return Swal.fire({
    icon: 'success',
    title: 'Invoice Processed!',
    ...(owed ? { html: successBox(`Change: ${String(change)}`) } : {}),
    confirmButtonText: button,
    showCloseButton: true,
    allowOutsideClick: false,
  })
}
