// Opening and closing a shift against real (fake-indexeddb) local stores.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import Swal from 'sweetalert2'
import { effectScope, nextTick, ref } from 'vue'
import { useSearchFieldFocus } from '@/composables/searchFocus'
import { saveClosingBalance, saveOpeningBalance } from '@/flows/shift'
import { offlineBalanceStore } from '@/services/db'
import { Notifier } from '@/services/notifier'
import { useShiftStore } from '@/stores/shift'
import { useTillPaymentSummaryStore } from '@/stores/tillPaymentSummary'
import * as durable from '@/stores/offlineSync/durableStore'
import type { ShiftRecord } from '@/records/sale'
import { freshPage, seatTill } from '../offlineSyncSupport'
import { until } from '../until'

vi.mock('sweetalert2', () => ({
  default: { fire: vi.fn(), isVisible: vi.fn(() => false), close: vi.fn() },
}))
vi.mock('@/stores/offlineSync/durableStore', async (importOriginal) => {
  const real = await importOriginal<typeof durable>()
  return { ...real, putQueueEntry: vi.fn(real.putQueueEntry) }
})

const fire = vi.mocked(Swal.fire)
let errors: ReturnType<typeof vi.spyOn>

beforeEach(async () => {
  await freshPage()
  fire.mockReset()
  fire.mockResolvedValue({ isConfirmed: false, isDenied: false, isDismissed: true } as never)
  errors = vi.spyOn(Notifier, 'error').mockImplementation(() => undefined)
  vi.spyOn(Notifier, 'success').mockImplementation(() => undefined)
})
afterEach(() => vi.restoreAllMocks())

async function shifts(): Promise<ShiftRecord[]> {
  const out: ShiftRecord[] = []
  await offlineBalanceStore.iterate<ShiftRecord, void>((v) => void out.push(v))
  return out
}

describe('opening a shift', () => {
  it('refuses what is not a plain amount and opens one shift for an empty or plain entry', async () => {
    await seatTill()
    const shift = useShiftStore()
    await shift.checkOpenShift()
    expect(shift.showopeningBalanceModal).toBe(true)
    for (const bad of ['1,500', '0x10', '1e3', 'Infinity']) {
      shift.openingBalance = bad
      await saveOpeningBalance()
      expect(errors).toHaveBeenLastCalledWith('Invalid Opening Balance...', 5)
    }
    expect(await shifts()).toEqual([])
    const search = Object.assign(document.createElement('input'), { id: 'productInput' })
    const openingField = document.createElement('input')
    document.body.append(search, openingField)
    // The screen's search field answers the focus requests.
    effectScope().run(() => useSearchFieldFocus(ref(search)))
    openingField.focus()
    shift.openingBalance = ''
    await saveOpeningBalance()
    expect(shift.showopeningBalanceModal).toBe(false)
    // The first scan of the shift goes to the search field.
    await nextTick()
    expect(document.activeElement).toBe(search)
    search.remove()
    openingField.remove()
    const [open] = await shifts()
    expect(Object.keys(open)).toEqual(['uniqueID', 'userAgent', 'storeID', 'userID', 'openBy', 'closeBy', 'tendered',
      'openTimeStamp', 'closeTimeStamp', 'isActive'])
    expect(open).toMatchObject({ userAgent: 'TM-001', storeID: 1, userID: 11, closeBy: 0, isActive: 0,
      closeTimeStamp: '0000-00-00 00:00:00', tendered: { Open: 0, Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: 0 } })
  })

  it('a failed write of the opening record keeps the dialog open', async () => {
    await seatTill()
    const shift = useShiftStore()
    shift.showopeningBalanceModal = true
    shift.openingBalance = '1500'
    vi.mocked(durable.putQueueEntry).mockRejectedValueOnce(new Error('disk full'))
    await saveOpeningBalance()
    expect(shift.showopeningBalanceModal).toBe(true)
    expect(errors).toHaveBeenLastCalledWith('Failed to save opening balance', 5)
    expect(await shifts()).toEqual([])
    await saveOpeningBalance()
    expect((await shifts()).map((s) => s.tendered.Open)).toEqual([1500])
  })

  it('an open shift stored with text ids is found, so no second shift opens', async () => {
    await seatTill()
    await offlineBalanceStore.setItem('2512150800001', { uniqueID: '2512150800001', userAgent: 'TM-001', storeID: '1', userID: '11',
      openBy: '11', closeBy: 0, tendered: { Open: 10, Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: 0 },
      openTimeStamp: '2025-12-15 08:00:00', closeTimeStamp: '0000-00-00 00:00:00', isActive: 0 })
    const shift = useShiftStore()
    await shift.checkOpenShift()
    expect(shift.showopeningBalanceModal).toBe(false)
    shift.openingBalance = '200'
    await saveOpeningBalance()
    expect(await shifts()).toHaveLength(1)
  })
})

describe('closing a shift', () => {
  async function openShift() {
    const { auth } = await seatTill({ store: { settings: { DisCash: 'Y', DisPOSTrans: 'N' } } })
    const shift = useShiftStore()
    shift.openingBalance = '1500'
    await saveOpeningBalance()
    const summary = useTillPaymentSummaryStore()
    const [open] = await shifts()
    await summary.initializeSession(open.uniqueID, 11, 1)
    await summary.addPaymentToSession(open.uniqueID, { Cash: { amount: 3000, change: 600 }, POS: { amount: 250, bankID: 1, refID: '' } })
    return { auth, shift, open }
  }

  it('shows the totals the store allows, closes the record in place and logs out', async () => {
    const { auth, shift, open } = await openShift()
    await shift.closingBalanceModal()
    expect(shift.showclosingBalanceModal).toBe(true)
    expect(shift.displaySessionTotal(shift.sessionTotalCash, 'DisCash')).toMatch(/3,000/)
    expect(shift.displaySessionTotal(shift.sessionTotalPOS, 'DisPOSTrans')).toBe('******')
    shift.CashClosed = 3000
    shift.POSClosed = 250
    shift.PettyExpClosed = 100
    shift.ExpDesc = 'fuel'
    fire.mockResolvedValueOnce({ isConfirmed: false, isDenied: true, isDismissed: false } as never) // "Logout"
    await saveClosingBalance()
    const [closed, ...more] = await shifts()
    expect(more).toEqual([])
    expect(Object.keys(closed)).toEqual(['uniqueID', 'storeID', 'userID', 'openBy', 'closeBy', 'tendered', 'openTimeStamp',
      'closeTimeStamp', 'userAgent', 'isActive'])
    expect(closed).toMatchObject({ uniqueID: open.uniqueID, isActive: 1, closeBy: 11,
      tendered: { Open: 1500, Cash: 3000, POS: 250, Transfer: 0, PettyExp: 100, ExpDesc: 'fuel' } })
    expect(auth.userD).toBeNull()
    expect(shift.showclosingBalanceModal).toBe(false)
  })

  it('asks before an empty close; Enter under the question does not run the close again; Escape on "Shift Closed!" logs out', async () => {
    const { auth, shift } = await openShift()
    await shift.closingBalanceModal()
    let answer!: (v: unknown) => void
    fire.mockImplementationOnce(() => new Promise((ok) => (answer = ok)) as never)
    const first = saveClosingBalance()
    await until(() => expect(fire).toHaveBeenCalledTimes(1))
    await saveClosingBalance() // Enter while the question shows
    expect(fire).toHaveBeenCalledTimes(1)
    expect((fire.mock.calls[0][0] as unknown as { title: string }).title).toBe('Close Shift Notification!')
    fire.mockResolvedValueOnce({ isConfirmed: false, isDenied: false, isDismissed: true, dismiss: 'esc' } as never)
    answer({ isConfirmed: true })
    await first
    expect((fire.mock.calls[1][0] as unknown as { title: string }).title).toBe('Shift Closed!')
    expect((await shifts())[0]).toMatchObject({ isActive: 1, tendered: { Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: '' } })
    expect(auth.userD).toBeNull()
  })

  it('a cancelled question or an invalid amount closes nothing', async () => {
    const { auth, shift } = await openShift()
    await shift.closingBalanceModal()
    shift.POSClosed = Number.NaN
    await saveClosingBalance()
    expect(errors).toHaveBeenLastCalledWith('Invalid POS Amount Entered!', 5)
    shift.POSClosed = ''
    await saveClosingBalance() // the question, answered "Cancel"
    expect((await shifts())[0].isActive).toBe(0)
    expect(auth.userD).not.toBeNull()
    expect(shift.showclosingBalanceModal).toBe(true)
  })
})
