// The fixed texts of the page's toasts, in one place: several are shown from more than one
// screen or flow, and a text the tests or a cashier knows must not drift between them.
export const TOASTS = Object.freeze({
  noInternet: 'No internet, operation requires Internet!',
  noInternetForCredit: 'No internet, credit mode requires Internet!',
  offlineForCustomerAccount: 'You are offline, processing customer account requires internet connection',
  offlineNoSync: 'Cannot sync, you are offline',
  offlineNoReset: 'You need internet connection to reset the app!',
  backOnline: 'Back online',
  connectionLost: 'Connection lost',
  latestVersion: 'You are using the latest version!',
  downloadingUpdate: 'Downloading update... The app will restart automatically.',
  updateInstalled: 'Update installed! Restarting app...',
  resetDone: 'Application reset successful! Restarting...',
  receiptPrinted: 'Receipt printed successfully',
  shiftClosedPrinted: 'Shift closed, receipt printed successfully',
  receiptNotPrinted: 'Failed to print receipt',
  productsReloaded: 'Products reloaded successfully!',
  invalidPassword: 'Invalid password',
  fillAllFields: 'Fill All the Fields!',
  passwordTooShort: 'New Password Should Be At least 6 Characters',
  passwordMismatch: 'New Password Mismatched!',
  passwordUpdated: 'Password updated successfully',
  cartEmpty: 'Cart is empty!',
  cartEmptyCapital: 'Cart is Empty!',
  cartAlreadyEmpty: 'Cart is already empty!',
  requiredDataNotLoaded: 'Error loading required data',
  creditLimitReached: 'Customer Credit Limit Reached',
  openingNotSaved: 'Failed to save opening balance',
  closingNotSaved: 'Failed to save closing balance',
  noOpenBalance: 'No open balance found!',
  heldInvoicesNotLoaded: 'Failed to load held invoices. Please try again.',
  nothingToHold: 'No item on Cart to hold',
  invoiceNotHeld: 'Failed to hold invoice. Please try again.',
  invoiceHeld: 'Invoice held successfully',
  noInvoiceHeld: 'No Invoice Held!',
  invoiceNotFound: 'Invoice not found',
  invoiceNotLoaded: 'Failed to load invoice. Please try again.',
})

/** The toasts that end in the reason of a failure. */
export const failedToast = Object.freeze({
  updateCheck: (reason: string) => `Failed to check for updates: ${reason}`,
  reset: (reason: string) => `Failed to reset application: ${reason}`,
  update: (reason: string) => `Update failed: ${reason}`,
  reload: (reason: string) => `Failed to reload products: ${reason}`,
  deposit: (reason: string) => `Deposit failed: ${reason}. Nothing was deposited.`,
})

/** "Invoice <code> loaded to cart". */
export function invoiceLoadedToast(code: string): string {
  return `Invoice ${code} loaded to cart`
}
