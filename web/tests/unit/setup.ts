import 'fake-indexeddb/auto'
import { afterAll } from 'vitest'
import Swal from 'sweetalert2'

// A closed SweetAlert2 dialog gives focus back 100 ms later; let that happen while the page
// still exists, or it fails after the file's page is gone.
afterAll(async () => {
  Swal.close()
  await new Promise((resolve) => setTimeout(resolve, 150))
})
