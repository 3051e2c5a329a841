// The login's alerts, on the page's dialogs.
import { errorAlert, plainAlert } from '@/services/dialogs'

export function swalError(title: string, text: string): void {
  void errorAlert(title, text)
}

export function swalSuccess(title: string, text: string): void {
  void plainAlert('success', title, text, { timer: 2000 })
}
