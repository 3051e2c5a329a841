// What becomes of a scan made over something shown on the sales screen: one refusal toast
// over a dialog or an alert that a scan does not close, and nothing typed or looked up.
import { describe, expect, it, vi } from 'vitest'
import { SCAN_REFUSED, takeScan } from '@/flows/searchEntry'
import { Notifier } from '@/services/notifier'

const popup = document.createElement('div')
vi.mock('sweetalert2', () => ({ default: { isVisible: vi.fn(() => true), getPopup: vi.fn(() => popup), close: vi.fn() } }))

describe('a scan over a dialog or an alert', () => {
  it.each([['dialog'], ['alert']] as const)('over a %s that a scan does not close: the one refusal toast', (place) => {
    const error = vi.spyOn(Notifier, 'error').mockImplementation(() => {})
    expect(takeScan('12345670', place)).toBeUndefined()
    expect(error).toHaveBeenCalledExactlyOnceWith(SCAN_REFUSED, 3)
    error.mockRestore()
  })
})
