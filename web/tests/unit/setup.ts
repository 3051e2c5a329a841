import 'fake-indexeddb/auto'
import { afterAll } from 'vitest'
import Swal, { type SweetAlertEventName } from 'sweetalert2'
import { until } from './until'

// A closed SweetAlert2 dialog gives focus back 100 ms later and is disposed then, or at once when
// another dialog opens meanwhile (which drops that timer): a close is under way from willClose to
// didDestroy. Its global events (Swal.on) are missing from its typings.
let closing = false
const dialogs = Swal as unknown as { on(event: SweetAlertEventName, handler: () => void): void }
dialogs.on('willClose', () => (closing = true))
dialogs.on('didDestroy', () => (closing = false))

afterAll(async () => {
  if (typeof document === 'undefined') return // a file that runs in Node, without a page
  // A Bootstrap dialog's fade ends on a timer; one that ends after the file's page is gone fails
  // there. Imported here, not above, so that the file's own module mocks apply to what it imports.
  const { dialogsInMotion } = await import('@/components/settledModal')
  await until(() => {
    if (dialogsInMotion() > 0) throw new Error(`${dialogsInMotion()} dialog(s) still fading`)
  })
  // Nor may a SweetAlert2 dialog's close run there.
  Swal.close()
  await until(() => {
    if (closing) throw new Error('a dialog is still closing')
  })
})
