import { describe, expect, it } from 'vitest'
import {
  addPaymentToSummary,
  buildClosedShiftRecord,
  buildDeletedCartRecord,
  buildDepositBreakdown,
  buildDepositRecord,
  buildHeldCartRecord,
  buildInvoiceRecord,
  buildOpenShiftRecord,
  buildSaleBreakdown,
  buildSessionSummary,
} from '@/records/sale'

const cart = [{ SID: 7, qty: 2, Sub: 400, brand: 'Milk' }]

describe('sale records', () => {
  it('lays out the payment breakdown of a sale, empty amounts as 0 and no customer as "0"', () => {
    const b = buildSaleBreakdown({ cash: 500, change: 100, posAmount: '', posBankID: '', transferAmount: undefined, creditCustomerID: 0 })
    expect(JSON.stringify(b)).toBe(
      '{"Cash":{"amount":500,"change":100},"POS":{"amount":0,"bankID":"","refID":""},' +
        '"BankTransfer":{"amount":0,"bankID":"","refID":""},"Credit":{"amount":0,"cID":"0","cDesc":""}}',
    )
  })

  it('builds the sale in field order, with the breakdown as JSON text and the unpaid invoice id', () => {
    const payment = buildSaleBreakdown({ cash: 0.1, posAmount: 0.7, posBankID: 3, posRefID: '1234' })
    const inv = buildInvoiceRecord({
      storeID: 1, userID: 5, userD: 'Ada', activeInvID: '41', invStatus: 'processed', uniqueID: '26153456',
      tillSessionID: '2611210537', cart, totalDue: 0.8, VAT: 0, serviceCharge: 0, discount: '', change: 0,
      totalRcv: 0.8, payment, invTimeStamp: '2026-01-05 03:04:05',
    })
    expect(Object.keys(inv)).toEqual([
      'storeID', 'userID', 'userD', 'invID', 'invStatus', 'uniqueID', 'tillSessionID', 'cart', 'totalDue', 'VAT',
      'serviceCharge', 'discount', 'change', 'totalRcv', 'paymentData', 'invTimeStamp',
    ])
    expect(inv.invID).toBe('41')
    expect(inv.discount).toBe('')
    expect(JSON.parse(inv.paymentData!)).toEqual(payment)

    const order = buildInvoiceRecord({ ...inv, activeInvID: 0, invStatus: 'pending', payment: null, discount: 0 })
    expect(order.invID).toBe(0)
    expect(order.paymentData).toBeNull()
    expect(order.uniqueID).toMatch(/^\d{8,15}$/)
    expect(order.invTimeStamp).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
  })

  it('builds a deposit with its sum and the new balance, exactly', () => {
    const payment = buildDepositBreakdown({ cash: 0.1, posAmount: 0.2, transferAmount: '', customerID: 9 })
    expect(payment.Credit).toEqual({ amount: 0, cID: 9, cDesc: 'Repayment' })
    expect(payment.Cash.change).toBe(0)
    const d = buildDepositRecord({
      storeID: 1, userID: 5, userD: 'Ada', customer: { id: 9, name: 'Bola', balance: -1000.1 },
      uniqueID: '1', tillSessionID: 's', payment, invTimeStamp: 't',
    })
    expect(Object.keys(d)).toEqual([
      'storeID', 'userID', 'cusID', 'userD', 'invID', 'name', 'uniqueID', 'tillSessionID', 'cart', 'totalDue',
      'discount', 'change', 'totalRcv', 'balance', 'paymentData', 'invTimeStamp',
    ])
    expect(d).toMatchObject({ invID: 2, cart: [], totalDue: 0.3, totalRcv: 0.3, balance: -999.8 })
  })

  it('writes a shift at open and at close in their member orders', () => {
    const open = buildOpenShiftRecord({ uniqueID: '26153456', tillCode: 'T-1', storeID: 1, userID: 5, openingEntry: '', openTimeStamp: '2026-01-05 03:04:05' })
    expect(open).toEqual({
      uniqueID: '26153456', userAgent: 'T-1', storeID: 1, userID: 5, openBy: 5, closeBy: 0,
      tendered: { Open: 0, Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: 0 },
      openTimeStamp: '2026-01-05 03:04:05', closeTimeStamp: '0000-00-00 00:00:00', isActive: 0,
    })
    expect(Object.keys(open)).toEqual(['uniqueID', 'userAgent', 'storeID', 'userID', 'openBy', 'closeBy', 'tendered', 'openTimeStamp', 'closeTimeStamp', 'isActive'])
    expect(buildOpenShiftRecord({ tillCode: 'T', storeID: 1, userID: 5, openingEntry: '1500.50' }).tendered.Open).toBe(1500.5)

    const closed = buildClosedShiftRecord(open, { storeID: 1, userID: 6, cash: '', pos: 250, transfer: '', pettyExp: '', expDesc: '', closeTimeStamp: '2026-01-05 11:00:00' })
    expect(Object.keys(closed)).toEqual(['uniqueID', 'storeID', 'userID', 'openBy', 'closeBy', 'tendered', 'openTimeStamp', 'closeTimeStamp', 'userAgent', 'isActive'])
    expect(closed).toMatchObject({ uniqueID: '26153456', userID: 6, openBy: 5, closeBy: 6, userAgent: 'T-1', isActive: 1 })
    expect(closed.tendered).toEqual({ Open: 0, Cash: 0, POS: 250, Transfer: 0, PettyExp: 0, ExpDesc: '' })
  })

  it('adds payments to the shift totals exactly', () => {
    const start = new Date('2026-01-05T03:04:05.000Z')
    let s = buildSessionSummary('26153456', 5, 1, start)
    expect(Object.keys(s)).toEqual(['tillSessionID', 'userID', 'storeID', 'startTime', 'totalCash', 'totalPOS', 'totalTransfer', 'totalCredit', 'transactionCount', 'lastUpdated', 'bookedSales'])
    for (const cash of [0.1, 0.2]) s = addPaymentToSummary(s, buildSaleBreakdown({ cash, posAmount: '0.7' }), new Date('2026-01-05T04:00:00.000Z'))
    s = addPaymentToSummary(s, { Cash: { amount: '12.50' } })
    expect(s).toMatchObject({ totalCash: 12.8, totalPOS: 1.4, totalTransfer: 0, totalCredit: 0, transactionCount: 3, startTime: '2026-01-05T03:04:05.000Z' })
  })

  it('logs an emptied cart by its SIDs, and holds a cart as plain data', () => {
    const del = buildDeletedCartRecord({ uniqueID: '1', tillID: 12, storeID: 1, userID: 5, cart: [{ SID: 7 }, { SID: 9 }], delTimeStamp: 't' })
    expect(del).toEqual({ uniqueID: '1', tillID: 12, storeID: 1, userID: 5, delTimeStamp: 't', cartIDs: [7, 9] })
    expect(buildDeletedCartRecord({ tillID: 12, storeID: 1, userID: 5, cart: [] }).cartIDs).toEqual([])

    const held = buildHeldCartRecord({ invID: '2', storeID: 1, userID: 5, userD: 'Ada', cart, totalDue: 400, invTimeStamp: 't' })
    expect(Object.keys(held)).toEqual(['invID', 'storeID', 'userID', 'userD', 'cart', 'totalDue', 'invTimeStamp'])
    expect(held.cart[0]).toEqual({ ...cart[0], descriptionAll: {}, discounts: [], generics: null })
    expect(held.cart).not.toBe(cart)
  })
})
