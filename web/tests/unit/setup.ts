import 'fake-indexeddb/auto'
import { afterAll } from 'vitest'
import Swal from 'sweetalert2'
import { until } from './until'

afterAll(async () => {
  if (typeof document === 'undefined') return // a file that runs in Node, without a page
  // A Bootstrap dialog's fade ends on a timer; one that ends after the file's page is gone fails
  // there. Imported here, not above, so that the file's own module mocks apply to what it imports.
  const { dialogsInMotion } = await import('@/components/settledModal')
  await until(() => {
    if (dialogsInMotion() > 0) throw new Error(`${dialogsInMotion()} dialog(s) still fading`)
  })
  // A closed SweetAlert2 dialog gives focus back 100 ms later; its timer runs before this one.
  Swal.close()
  await new Promise((resolve) => setTimeout(resolve, 150))
})
