// The shortcuts the header's tooltip lists, one per line: the key and what it does.
export const SHORTCUTS: ReadonlyArray<readonly [string, string]> = [
  ['Alt+P', 'Open Payment'],
  ['Alt+H', 'Hold Invoice'],
  ['Alt+E', 'Empty Cart'],
  ['Alt+A', 'View Held Invoices'],
  ['Alt+S', 'Sync Now'],
  ['Alt+D', 'Customer Deposit'],
  ['Alt+U', 'Update Password'],
  ['Alt+C', 'Close Shift'],
  ['Enter', 'Process (in payment modal)'],
  ['Enter', 'Send (in closing balance modal)'],
  ['Enter', 'Process (in deposit modal)'],
  ['Enter', 'Update (in password modal)'],
]

