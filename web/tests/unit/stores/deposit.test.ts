// Customer deposits against the sample back end: the dialog's preparation, its checks,
// the record posted once, and a deposit that counts only when the back end answers the
// customer's new balance.
import { describe, expect, it, vi, beforeEach } from 'vitest'

const prints = vi.hoisted(() => ({ deposits: [] as Array<[unknown, unknown]> }))
vi.mock('@/services/receiptPrinter', () => ({
  printPaidInvoice: vi.fn(async () => {}),
  printOrderSlip: vi.fn(async () => {}),
  printDepositReceipt: vi.fn(async (record: unknown, balance: unknown) => void prints.deposits.push([record, balance])),
  loadPrintSettings: vi.fn(async () => ({})),
}))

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
})

const SYNC = 'invoices/syncOfflineInvoices'
const posts = async () => (await backend.requests(SYNC)).filter((r) => r.method === 'POST')

/** The cashier with the dialog open; customer 5 of the wholesale store owes 5,000. */
async function openDialog(settings: Record<string, string> = {}, opts: { shift?: boolean } = {}) {
  await backend.control('POST', 'records', { collection: 'customers', id: 5, set: { balance: '-5000' } })
  const { sync } = await seatWholesale(CASHIER, settings, opts)
  const confirm = vi.spyOn(sync, 'swalSuccess').mockResolvedValue({ isConfirmed: true })
  const deposit = useDepositStore()
  await deposit.depositModal()
  return { deposit, confirm }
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
    await deposit.depositModal()
    expect(toasts.errors).toEqual(['No internet, operation requires Internet!'])
    vi.restoreAllMocks()
    toasts = recordToasts()

    useOnlineStatusStore().updateOnlineStatus(true)
    await backend.control('POST', 'faults', { path: 'customers/search', kind: 'error', status: 500 })
    await deposit.depositModal()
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
    await deposit.deposit()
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
    await deposit.deposit()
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
    await deposit.deposit()
    expect(toasts.errors).toEqual([message])
    expect(deposit.showDepositModal).toBe(true)
    expect(await posts()).toEqual([])
  })

  it('a total below 1 sends nothing; no open shift sends nothing and keeps the dialog', async () => {
    const { deposit } = await openDialog()
    fill(deposit, 0.5, '')
    await deposit.deposit()
    expect(await posts()).toEqual([])

    fill(deposit, 2000, '')
    await offlineBalanceStore.clear()
    await deposit.deposit()
    expect(await posts()).toEqual([])
    expect(deposit.showDepositModal).toBe(true)
    expect(useLoaderStore().isLoading).toBe(false)
  })

  it.each([
    ['refused', { kind: 'refuse', text: 'Customer account frozen' }, /^Deposit failed: Customer account frozen\. Nothing was deposited\.$/],
    ['HTTP 500', { kind: 'error', status: 500, text: 'Deposit service down' }, /^Deposit not confirmed: Deposit service down\. .*check the customer's balance/],
    ['answered without the new balance', { kind: 'missingBalance' }, /^Deposit not confirmed: the back end sent no new balance\. .*check the customer's balance/],
    ['no answer at all', { kind: 'drop' }, /^Deposit not confirmed: the back end did not answer\. .*check the customer's balance/],
  ])('%s: nothing prints, and the cashier is told what is known of it', async (_name, fault, told) => {
    const { deposit, confirm } = await openDialog()
    fill(deposit, 2000, 1000)
    await backend.control('POST', 'faults', { path: SYNC, ...fault })
    await deposit.deposit()
    expect(toasts.errors).toHaveLength(1)
    expect(toasts.errors[0]).toMatch(told)
    expect(confirm).not.toHaveBeenCalled()
    expect(prints.deposits).toEqual([])
    expect(useLoaderStore().isLoading).toBe(false)
  })

  it('a deposit whose answer was lost goes again under its uniqueID and moves the balance once; the next one is new', async () => {
    const { deposit, confirm } = await openDialog()
    fill(deposit, 2000, '')
    // The back end stores the deposit, and the answer never arrives.
    await backend.control('POST', 'faults', { path: SYNC, kind: 'dropAnswer' })
    await deposit.deposit()
    expect(toasts.errors[0]).toMatch(/^Deposit not confirmed: /)

    // The cashier enters the same deposit again; the customers now carry the new balance.
    await deposit.depositModal()
    fill(deposit, 2000, '')
    await deposit.deposit()
    const [first, retry] = await posts()
    expect((retry.body as any).uniqueID).toBe((first.body as any).uniqueID)
    expect(retry.body).toEqual(first.body)
    expect(confirm).toHaveBeenCalledOnce()
    expect(prints.deposits.map(([, b]) => b)).toEqual([-3000])
    const customer = ((await backend.control('GET', 'state')) as any).customers.find((c: any) => c.id === 5)
    expect(Number(customer.balance)).toBe(-3000)

    // Settled: the same amounts once more are another deposit.
    await deposit.depositModal()
    fill(deposit, 2000, '')
    await deposit.deposit()
    const third = (await posts())[2]
    expect((third.body as any).uniqueID).not.toBe((first.body as any).uniqueID)
  })

  it('Enter pressed twice posts once', async () => {
    const { deposit } = await openDialog()
    fill(deposit, 2000, 1000)
    await backend.control('POST', 'faults', { path: SYNC, kind: 'delay', ms: 150 })
    await Promise.all([deposit.deposit(), deposit.deposit()])
    expect(await posts()).toHaveLength(1)
    expect(prints.deposits).toHaveLength(1)
  })
})
