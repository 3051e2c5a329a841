// What the sales screen offers the dialogs mounted inside it (inject with TILL_CONTEXT).
import type { ComputedRef, InjectionKey } from 'vue'

export type SyncMode = 'syncNow'

interface TillContext {
  /** The user-started synchronisation with its progress dialog. */
  handleSync(mode: SyncMode): Promise<void>
  /** Logs the user out; the root then shows the lock screen. */
  handleLogout(): Promise<void>
  /** Empties the values behind a dialog field that received the focus. */
  clearInput(key: string): void
  /** Puts 0 back into an emptied payment amount. */
  inputBlur(key: string): void
  /** "******" unless the store setting of that name is "Y", else the amount as money. */
  displaySessionTotal(amount: unknown, settingName: string): string
  /** The open shift's running totals by means of payment. */
  sessionTotalCash: ComputedRef<number>
  sessionTotalPOS: ComputedRef<number>
  sessionTotalTransfer: ComputedRef<number>
}

export const TILL_CONTEXT: InjectionKey<TillContext> = Symbol('till')
