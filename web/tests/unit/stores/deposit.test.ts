// Customer deposits against the sample back end: the dialog's preparation, its checks,
// the record kept before it is posted once, and a deposit without a definite answer kept
// and sent again by the till under its own uniqueID until the back end settles it.
import { describe, expect, it, vi, beforeEach } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const prints = vi.hoisted(() => ({ deposits: [] as Array<[unknown, unknown]> }))
vi.mock('@/services/receiptPrinter', () => ({
  printPaidInvoice: vi.fn(async () => {}),
  printOrderSlip: vi.fn(async () => {}),
  printDepositReceipt: vi.fn(async (record: unknown, balance: unknown) => void prints.deposits.push([record, balance])),
  loadPrintSettings: vi.fn(async () => ({})),
}))
// What the late news of a kept deposit shows: the dialog's title and lines; "Print" is pressed.
const told = vi.hoisted(() => ({ dialogs: [] as Array<{ title: string; lines: string[]; button: boolean }> }))
vi.mock('@/services/dialogs', async (original) => {
  const real = await original<typeof import('@/services/dialogs')>()
  const lines = (body: HTMLElement | string[] | string) =>
    Array.isArray(body) ? body : typeof body === 'string' ? [body] : [...body.children].map((c) => c.textContent ?? '')
  return {
    ...real,
    successAlert: vi.fn(async (title: string, body: HTMLElement, button = false) => {
      told.dialogs.push({ title, lines: lines(body), button })
      return { isConfirmed: button }
    }),
    errorAlert: vi.fn(async (title: string, text: string | string[]) => {
      told.dialogs.push({ title, lines: lines(text), button: false })
      return { isConfirmed: false }
    }),
  }
})

import { deposit as processDeposit, depositModal, newDepositId, tellSettledDeposits } from '@/flows/deposit'
import { customersStore } from '@/services/db'
import { until } from '../until'
import { resetIssuedIdsForTests } from '@/utils/timeId'
import { useDepositStore } from '@/stores/deposit'
import { useLoaderStore } from '@/stores/loader'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { offlineBalanceStore } from '@/services/db'
import { useBackendAndFreshPage, type Backend } from '../offlineSyncSupport'
import { CASHIER, recordToasts, seatWholesale, type Toasts } from '../wholesaleSupport'

let backend: Backend
useBackendAndFreshPage((b) => (backend = b), () => {})

let toasts: Toasts
beforeEach(() => {
  toasts = recordToasts()
  prints.deposits.length = 0
  told.dialogs.length = 0
})

const SYNC = 'invoices/syncOfflineInvoices'
const KEPT = [
  'The back end has not confirmed this deposit.',
  'The till keeps it and sends it again by itself until the back end answers.',
  'Keep the cash and do not take this deposit again.',
]
const posts = async () => (await backend.requests(SYNC)).filter((r) => r.method === 'POST')

/** The cashier with the dialog open; customer 5 of the wholesale store owes 5,000. */
async function openDialog(settings: Record<string, string> = {}, opts: { shift?: boolean; keepBalance?: boolean } = {}) {
  if (!opts.keepBalance) await backend.control('POST', 'records', { collection: 'customers', id: 5, set: { balance: '-5000' } })
  const { sync } = await seatWholesale(CASHIER, settings, opts)
  const confirm = vi.spyOn(sync, 'swalSuccess').mockResolvedValue({ isConfirmed: true })
  const warned = vi.spyOn(sync, 'swalWarning').mockResolvedValue({ isConfirmed: true })
  const deposit = useDepositStore()
  await depositModal()
  return { deposit, confirm, warned, sync }
}

function fill(deposit: ReturnType<typeof useDepositStore>, cash: unknown, transfer: unknown, pos: unknown = '') {
  deposit.depositWhichCustomer(5)
  deposit.depositCashRcv = cash as never
  deposit.depositTransferBank = 3
  deposit.depositTransferRcv = transfer as never
  deposit.depositPosRcv = pos as never
}

describe('the deposit dialog', () => {
  it('opens online with empty fields, the customers and the banks', async () => {
    const { deposit } = await openDialog()
    expect(deposit.showDepositModal).toBe(true)
    expect(useLoaderStore().isLoading).toBe(false)
    expect([deposit.depositCashRcv, deposit.depositPosBank, deposit.depositCusBalance]).toEqual(['', '', ''])
    expect(deposit.customersLoaded.map((c) => c.id)).toEqual([5])
    expect(deposit.POSBanks.map((b) => b.name)).toEqual(['Zenith POS'])
    expect(deposit.TransferBanks.map((b) => b.id)).toEqual([3])
  })

  it('does not open offline, or when the customers cannot be fetched', async () => {
    await seatWholesale(CASHIER)
    const deposit = useDepositStore()
    useOnlineStatusStore().updateOnlineStatus(false)
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
    await depositModal()
    expect(toasts.errors).toEqual(['No internet, operation requires Internet!'])
    vi.restoreAllMocks()
    toasts = recordToasts()

    useOnlineStatusStore().updateOnlineStatus(true)
    await backend.control('POST', 'faults', { path: 'customers/search', kind: 'error', status: 500 })
    await depositModal()
    expect(toasts.errors).toEqual(['Error loading required data'])
    expect(deposit.showDepositModal).toBe(false)
    expect(useLoaderStore().isLoading).toBe(false)
  })

  it('clearing the customer puts the amounts and the balance to 0', async () => {
    const { deposit } = await openDialog()
    fill(deposit, 2000, 1000)
    expect(deposit.depositCusBalance).toBe(-5000)
    expect(deposit.depositNewBalance).toBe(-2000)
    deposit.depositWhichCustomer()
    expect([deposit.depositCashRcv, deposit.depositPosRcv, deposit.depositTransferRcv, deposit.depositCusBalance]).toEqual([0, 0, 0, 0])
    expect([deposit.depositTransferBank, deposit.depositTransferDesc]).toEqual(['', ''])
  })
})

describe('sending a deposit', () => {
  it('posts the record and prints the balance the back end answers', async () => {
    const { deposit, confirm } = await openDialog()
    fill(deposit, 2000, 1000)
    deposit.depositTransferDesc = ' ref 7 '
    // The back end's own figure wins: it has seen another payment meanwhile.
    await backend.control('POST', 'records', { collection: 'customers', id: 5, set: { balance: '-6000' } })
    await processDeposit()
    const [post] = await posts()
    const body = post.body as Record<string, any>
    expect(Object.keys(body)).toEqual(['storeID', 'userID', 'cusID', 'userD', 'invID', 'name', 'uniqueID', 'tillSessionID', 'cart', 'totalDue', 'discount', 'change', 'totalRcv', 'balance', 'paymentData', 'invTimeStamp'])
    expect(body).toMatchObject({ storeID: 2, userID: 21, cusID: 5, userD: 'Kemi Ade', invID: 2, name: 'Lekki Foods Ltd', tillSessionID: 'SHIFT-21', cart: [], totalDue: 3000, discount: 0, change: 0, totalRcv: 3000, balance: -2000 })
    expect(JSON.parse(body.paymentData)).toEqual({
      Cash: { amount: 2000, change: 0 },
      POS: { amount: 0, bankID: '', refID: '' },
      BankTransfer: { amount: 1000, bankID: 3, refID: 'ref 7' },
      Credit: { amount: 0, cID: 5, cDesc: 'Repayment' },
    })
    expect(deposit.showDepositModal).toBe(false)
    expect(confirm).toHaveBeenCalledWith('Deposited!', 'Print', true, 'Print')
    expect(prints.deposits).toHaveLength(1)
    expect(prints.deposits[0][1]).toBe(-3000)
    expect((prints.deposits[0][0] as any).uniqueID).toBe(body.uniqueID)
    expect(useLoaderStore().isLoading).toBe(false)
  })

  it('with AutoPrint the receipt prints at once', async () => {
    const { deposit, confirm } = await openDialog({ AutoPrint: 'Y' })
    fill(deposit, 500, '')
    await processDeposit()
    expect(confirm).not.toHaveBeenCalled()
    expect(prints.deposits.map(([, b]) => b)).toEqual([-4500])
  })

  it.each([
    ['a cash amount that is not a number', { cash: Number.NaN }, 'Invalid Cash Amount Entered!'],
    ['a POS amount without a POS bank', { pos: 1000 }, 'Select a Valid POS Account!'],
    ['a POS amount that is not a number', { pos: Number.NaN, posBank: 3 }, 'Invalid POS Amount Entered!'],
    ['a transfer amount without its account', { transferBank: '' }, 'Select a Valid Transfer Account!'],
  ])('%s is refused before anything is sent', async (_name, change, message) => {
    const { deposit } = await openDialog()
    fill(deposit, 2000, 1000)
    const c = change as Record<string, unknown>
    if ('cash' in c) deposit.depositCashRcv = c.cash as never
    if ('pos' in c) deposit.depositPosRcv = c.pos as never
    if ('posBank' in c) deposit.depositPosBank = c.posBank as never
    if ('transferBank' in c) deposit.depositTransferBank = c.transferBank as never
    await processDeposit()
    expect(toasts.errors).toEqual([message])
    expect(deposit.showDepositModal).toBe(true)
    expect(await posts()).toEqual([])
  })

  it('a total below 1 sends nothing; no open shift sends nothing and keeps the dialog', async () => {
    const { deposit } = await openDialog()
    fill(deposit, 0.5, '')
    await processDeposit()
    expect(await posts()).toEqual([])

    fill(deposit, 2000, '')
    await offlineBalanceStore.clear()
    await processDeposit()
    expect(await posts()).toEqual([])
    expect(deposit.showDepositModal).toBe(true)
    expect(useLoaderStore().isLoading).toBe(false)
  })

  it.each([
    ['refused', { kind: 'refuse', text: 'Customer account frozen' }, 'refused', 0],
    ['HTTP 500', { kind: 'error', status: 500, text: 'Deposit service down' }, 'kept', 1],
    ['no answer at all', { kind: 'drop' }, 'kept', 1],
    ['answered cut off', { kind: 'cutAnswer' }, 'kept', 1],
    ['accepted without the new balance', { kind: 'missingBalance' }, 'no receipt', 0],
  ])('%s: nothing prints, the cashier is told what is known, and only an unknown outcome is kept', async (_name, fault, outcome, kept) => {
    const { deposit, confirm, warned, sync } = await openDialog()
    fill(deposit, 2000, 1000)
    await backend.control('POST', 'faults', { path: SYNC, ...fault })
    await processDeposit()
    expect(prints.deposits).toEqual([])
    expect(confirm).not.toHaveBeenCalled()
    expect(useLoaderStore().isLoading).toBe(false)
    expect((await sync.keptDepositIds()).size).toBe(kept)
    expect(sync.keptDepositsCount).toBe(kept)
    if (outcome === 'refused') expect(toasts.errors).toEqual(['Deposit failed: Customer account frozen. Nothing was deposited.'])
    else expect(toasts.errors).toEqual([])
    expect(warned.mock.calls).toEqual(outcome === 'kept' ? [['Deposit Kept', KEPT]] : [])
    expect(told.dialogs).toEqual(
      outcome === 'no receipt' ? [{ title: 'Deposited!', lines: ['The back end sent no new balance, so no receipt can be printed.'], button: false }] : [],
    )
  })

  it('Enter pressed twice posts once', async () => {
    const { deposit } = await openDialog()
    fill(deposit, 2000, 1000)
    await backend.control('POST', 'faults', { path: SYNC, kind: 'delay', ms: 150 })
    await Promise.all([processDeposit(), processDeposit()])
    expect(await posts()).toHaveLength(1)
    expect(prints.deposits).toHaveLength(1)
  })
})

describe('a deposit kept on the till', () => {
  const balance = async () => Number(((await backend.control('GET', 'state')) as any).customers.find((c: any) => c.id === 5).balance)
  const ids = async () => (await posts()).map((p) => (p.body as any).uniqueID as string)
  const keptList = async () => ((await customersStore.getItem<Array<{ uniqueID: string }>>('unconfirmedDeposits')) ?? []).map((r) => r.uniqueID)

  /** Deposit A of 2,000: the back end stores it and the answer is lost. */
  async function lostDeposit() {
    const opened = await openDialog()
    fill(opened.deposit, 2000, '')
    await backend.control('POST', 'faults', { path: SYNC, kind: 'dropAnswer' })
    await processDeposit()
    expect(opened.warned).toHaveBeenCalledTimes(1)
    expect(await balance()).toBe(-3000)
    return opened
  }

  /** A restart: a new page state on the database as it was, the cashier seated again. */
  async function restart() {
    setActivePinia(createPinia())
    return openDialog({}, { keepBalance: true })
  }

  it('is written before the post: the record held at the back end is already kept, and the answer settles it', async () => {
    const { deposit, sync } = await openDialog()
    fill(deposit, 2000, '')
    await backend.control('POST', 'faults', { path: SYNC, kind: 'holdAnswer' })
    const sending = processDeposit()
    await until(async () => expect(((await backend.control('GET', 'faults/held')) as any).held).toHaveLength(1))
    const [held] = ((await backend.control('GET', 'faults/held')) as any).held
    expect(await keptList()).toEqual([held.body.uniqueID])
    await backend.control('POST', 'faults/release')
    await sending
    expect(await keptList()).toEqual([])
    expect(sync.keptDepositsCount).toBe(0)
    expect(prints.deposits.map(([, bal]) => bal)).toEqual([-3000])
  })

  it('goes again at the next run, as first built and under its uniqueID: stored once, and the cashier told which', async () => {
    await lostDeposit()
    const { sync } = await restart()
    await sync.initializeOfflineSync()
    expect(sync.keptDepositsCount).toBe(1)
    await sync.syncOfflineOnlineData('periodic')
    const [first, again] = await posts()
    expect(again.body).toEqual(first.body)
    expect(await balance()).toBe(-3000)
    expect(await keptList()).toEqual([])
    expect(sync.keptDepositsCount).toBe(0)

    // The run's own dialogs aside (this test world's till refresh fails).
    told.dialogs.length = 0
    await tellSettledDeposits()
    expect(told.dialogs).toEqual([
      {
        title: 'Deposited!',
        lines: [expect.stringMatching(/^A kept deposit is on the customer's account: Lekki Foods Ltd: ₦2,000, taken at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.$/)],
        button: true,
      },
    ])
    expect(prints.deposits.map(([, bal]) => bal)).toEqual([-3000])
    // Told once.
    await tellSettledDeposits()
    expect(told.dialogs).toHaveLength(1)
  })

  it('refused when sent again: the cashier is told the reason, and it is kept no longer', async () => {
    const { sync } = await lostDeposit()
    await backend.control('POST', 'faults', { path: SYNC, kind: 'refuse', text: 'Account frozen' })
    await sync.resendKeptDeposits()
    expect(await keptList()).toEqual([])
    await tellSettledDeposits()
    expect(told.dialogs).toEqual([
      {
        title: 'Deposit Refused',
        lines: [expect.stringMatching(/^The back end refused a kept deposit: Lekki Foods Ltd: ₦2,000, taken at /), 'Reason: Account frozen', 'Nothing was deposited.'],
        button: false,
      },
    ])
    expect(prints.deposits).toEqual([])
  })

  it('still without an answer when sent again: kept for the next run, nobody told', async () => {
    const { sync } = await lostDeposit()
    await backend.control('POST', 'faults', { path: SYNC, kind: 'error', status: 503 })
    await sync.resendKeptDeposits()
    expect(await keptList()).toHaveLength(1)
    expect(sync.settledDeposits).toEqual([])
    await sync.resendKeptDeposits()
    expect(await keptList()).toEqual([])
    expect(new Set(await ids()).size).toBe(1)
  })

  it("a new deposit never takes a kept deposit's uniqueID, even once the device's recent ids are gone", async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    try {
      const at = new Date(2026, 11, 18, 10, 5, 1, 23)
      vi.setSystemTime(at)
      await lostDeposit()
      const [kept] = await keptList()
      // A restart that lost the device's list of recent ids: the page's own ids are gone too.
      localStorage.clear()
      resetIssuedIdsForTests()
      vi.setSystemTime(at)
      expect(await newDepositId()).not.toBe(kept)
    } finally {
      vi.useRealTimers()
    }
  })
})
