// Customer deposits against the sample back end: the dialog's preparation, its checks,
// the record posted once, a deposit that counts only when the back end answers the
// customer's new balance, and one without an answer kept until the cashier says what
// the customer's next deposit is.
import { describe, expect, it, vi, beforeEach } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const prints = vi.hoisted(() => ({ deposits: [] as Array<[unknown, unknown]> }))
vi.mock('@/services/receiptPrinter', () => ({
  printPaidInvoice: vi.fn(async () => {}),
  printOrderSlip: vi.fn(async () => {}),
  printDepositReceipt: vi.fn(async (record: unknown, balance: unknown) => void prints.deposits.push([record, balance])),
  loadPrintSettings: vi.fn(async () => ({})),
}))
// The cashier's answers to "Unconfirmed Deposit", in order ('first': sent again, 'second': new, null: closed).
const answers = vi.hoisted(() => ({ next: [] as Array<'first' | 'second' | null>, asked: [] as string[][] }))
vi.mock('@/services/dialogs', async (original) => ({
  ...(await original<typeof import('@/services/dialogs')>()),
  chooseBetween: vi.fn(async (title: string, lines: string[], first: string, second: string) => {
    answers.asked.push([title, ...lines, first, second])
    if (answers.next.length === 0) throw new Error('asked once more than the test answers')
    return answers.next.shift()!
  }),
}))

import { deposit as processDeposit, depositModal } from '@/flows/deposit'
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
  answers.next = []
  answers.asked = []
})

const SYNC = 'invoices/syncOfflineInvoices'
const NOT_CONFIRMED = /^Deposit not confirmed: the till asks about it at this customer's next deposit\.$/
const posts = async () => (await backend.requests(SYNC)).filter((r) => r.method === 'POST')

/** The cashier with the dialog open; customer 5 of the wholesale store owes 5,000. */
async function openDialog(settings: Record<string, string> = {}, opts: { shift?: boolean; keepBalance?: boolean } = {}) {
  if (!opts.keepBalance) await backend.control('POST', 'records', { collection: 'customers', id: 5, set: { balance: '-5000' } })
  const { sync } = await seatWholesale(CASHIER, settings, opts)
  const confirm = vi.spyOn(sync, 'swalSuccess').mockResolvedValue({ isConfirmed: true })
  const deposit = useDepositStore()
  await depositModal()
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
    ['refused', { kind: 'refuse', text: 'Customer account frozen' }, /^Deposit failed: Customer account frozen\. Nothing was deposited\.$/],
    ['HTTP 500', { kind: 'error', status: 500, text: 'Deposit service down' }, NOT_CONFIRMED],
    ['answered without the new balance', { kind: 'missingBalance' }, NOT_CONFIRMED],
    ['no answer at all', { kind: 'drop' }, NOT_CONFIRMED],
  ])('%s: nothing prints, and the cashier is told what is known of it', async (_name, fault, told) => {
    const { deposit, confirm } = await openDialog()
    fill(deposit, 2000, 1000)
    await backend.control('POST', 'faults', { path: SYNC, ...fault })
    await processDeposit()
    expect(toasts.errors).toHaveLength(1)
    expect(toasts.errors[0]).toMatch(told)
    expect(confirm).not.toHaveBeenCalled()
    expect(prints.deposits).toEqual([])
    expect(useLoaderStore().isLoading).toBe(false)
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

describe('a deposit whose outcome is unknown', () => {
  const balance = async () => Number(((await backend.control('GET', 'state')) as any).customers.find((c: any) => c.id === 5).balance)
  const ids = async () => (await posts()).map((p) => (p.body as any).uniqueID as string)

  /** Deposit A of 2,000: the back end stores it and the answer is lost. */
  async function lostDeposit() {
    const opened = await openDialog()
    fill(opened.deposit, 2000, '')
    await backend.control('POST', 'faults', { path: SYNC, kind: 'dropAnswer' })
    await processDeposit()
    expect(toasts.errors).toEqual([expect.stringMatching(NOT_CONFIRMED)])
    expect(await balance()).toBe(-3000)
    return opened
  }

  async function nextDeposit(deposit: ReturnType<typeof useDepositStore>, choices: Array<'first' | 'second' | null>, cash = 2000) {
    answers.next.push(...choices)
    await depositModal()
    fill(deposit, cash, '')
    await processDeposit()
  }

  it('the next deposit for the customer asks; a new one goes under a new uniqueID and the balance moves by both', async () => {
    const { deposit } = await lostDeposit()
    await nextDeposit(deposit, ['second'])
    expect(answers.asked).toHaveLength(1)
    const [title, line, question, again, fresh] = answers.asked[0]
    expect([title, question, again, fresh]).toEqual(['Unconfirmed Deposit', 'Is this that deposit sent again, or a new deposit?', 'Send It Again', 'New Deposit'])
    expect(line).toMatch(/^A deposit of ₦2,000 for this customer, sent at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d, was never confirmed\.$/)
    const [a, b] = await ids()
    expect(b).not.toBe(a)
    expect(await balance()).toBe(-1000)
    expect(prints.deposits.map(([, bal]) => bal)).toEqual([-1000])
    // A is still unknown: the deposit after asks again.
    await nextDeposit(deposit, [null])
    expect(answers.asked).toHaveLength(2)
  })

  it('sent again: the record as first built, stored once; that settles it, also after a restart', async () => {
    await lostDeposit()
    // A restart: a new page state, the database as it was.
    setActivePinia(createPinia())
    const again = await openDialog({}, { keepBalance: true })
    await nextDeposit(again.deposit, ['first'])
    const [first, retry] = await posts()
    expect(retry.body).toEqual(first.body)
    expect(await balance()).toBe(-3000)
    expect(prints.deposits.map(([, bal]) => bal)).toEqual([-3000])

    await nextDeposit(again.deposit, [])
    expect(answers.asked).toHaveLength(1)
    expect(new Set(await ids()).size).toBe(2)
  })

  it('the question closed sends nothing and keeps the dialog; a refusal of the retry settles it', async () => {
    const { deposit } = await lostDeposit()
    await nextDeposit(deposit, [null])
    expect(await posts()).toHaveLength(1)
    expect(deposit.showDepositModal).toBe(true)
    expect(deposit.isDepositing).toBe(false)

    await backend.control('POST', 'faults', { path: SYNC, kind: 'refuse', text: 'Account frozen' })
    answers.next.push('first')
    await processDeposit()
    expect(toasts.errors.at(-1)).toBe('Deposit failed: Account frozen. Nothing was deposited.')
    await nextDeposit(deposit, [])
    expect(answers.asked).toHaveLength(2)
    expect(await balance()).toBe(-1000)
  })

  it('two unknown for one customer: asked about the latest first, and the earlier one can still go again', async () => {
    const { deposit } = await lostDeposit()
    // B, of 1,500, never reaches the back end.
    await backend.control('POST', 'faults', { path: SYNC, kind: 'drop' })
    await nextDeposit(deposit, ['second'], 1500)
    const [a, b] = await ids()
    expect(b).not.toBe(a)
    await nextDeposit(deposit, ['second', 'first'])
    expect(answers.asked.slice(1).map((q) => q[1].slice(0, 'A deposit of ₦2,000'.length))).toEqual(['A deposit of ₦1,500', 'A deposit of ₦2,000'])
    expect((await ids()).at(-1)).toBe(a)
    expect(await balance()).toBe(-3000)
    // Only B is left to ask about.
    await nextDeposit(deposit, ['first'])
    expect(answers.asked).toHaveLength(4)
    expect((await ids()).at(-1)).toBe(b)
    expect(await balance()).toBe(-1500)
  })
})
