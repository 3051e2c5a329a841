// The offline data's dialogs, on the page's dialogs, and the report that a synchronisation
// run shows at its end.
import { errorAlert, GREEN, messageBox, successAlert, warningAlert } from '@/services/dialogs'

export function swalSuccess(title: string, text: string, showConfirmButton = false, confirmButtonText?: string): Promise<unknown> {
  return successAlert(title, messageBox([text], GREEN), showConfirmButton, confirmButtonText)
}

export const swalWarning = warningAlert
export const swalError = errorAlert

/** Something a run has to tell the user at its end. */
export interface SyncNotice {
  kind: 'warning' | 'error'
  title: string
  text: string
  /** Shown already when it happened (a shift closed remotely). */
  shown?: boolean
  /** Comes first in the report. */
  urgent?: boolean
  /** Told only when the user asked for the run (a step's failure that a periodic run only logs). */
  askedOnly?: boolean
}

/**
 * What the steps of one synchronisation run had to report. Upload passes and steps add
 * their notices here instead of opening a dialog each, because one dialog shows at a
 * time and a later one would hide an earlier one.
 */
export class SyncReport {
  readonly notices: SyncNotice[] = []

  add(notice: SyncNotice): void {
    this.notices.push(notice)
  }

  get ok(): boolean {
    return this.notices.length === 0
  }

  /** The report of a run nobody asked for: without the notices meant for the asker. */
  forPeriodicRun(): SyncReport {
    const out = new SyncReport()
    for (const n of this.notices) if (!n.askedOnly) out.add(n)
    return out
  }
}

export interface ReportDialogs {
  swalWarning(title: string, text: string | string[]): unknown
  swalError(title: string, text: string | string[]): unknown
}

/** The offline data's dialogs, through the store, so that a page or a test can replace them. */
export interface SyncDialogs extends ReportDialogs {
  swalSuccess(title: string, text: string, showConfirmButton?: boolean, confirmButtonText?: string): unknown
}

/**
 * Shows every notice of a run in one dialog: an error dialog when any step failed
 * outright, else a warning. Urgent notices come first, then errors, then warnings; the
 * first gives the title and the others follow under their own titles. Returns whether
 * anything is on screen; nothing is shown again when the only notice is on screen already.
 */
export function showReport(dialogs: ReportDialogs, report: SyncReport): boolean {
  const rank = (n: SyncNotice) => (n.urgent ? 0 : n.kind === 'error' ? 1 : 2)
  const notices = [...report.notices].sort((a, b) => rank(a) - rank(b))
  if (notices.length === 0) return false
  if (notices.length === 1 && notices[0].shown) return true
  const [first, ...rest] = notices
  const lines = [first.text, ...rest.map((n) => `${n.title}: ${n.text}`)]
  const text = lines.length === 1 ? lines[0] : lines
  if (notices.some((n) => n.kind === 'error')) dialogs.swalError(first.title, text)
  else dialogs.swalWarning(first.title, text)
  return true
}
