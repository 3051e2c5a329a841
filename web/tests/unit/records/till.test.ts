import { describe, expect, it } from 'vitest'
import { buildLocalTillEntry, isTillAssigned, storeOfTillEntry, storeRules, tillEntryKey } from '@/records/till'

describe('till and store records', () => {
  it.each([
    [1, true],
    ['1', true],
    [0, false],
    ['0', false],
    [null, false],
    [undefined, false],
  ])('a till whose assigned is %j counts as assigned: %s', (assigned, yes) => {
    expect(isTillAssigned({ assigned })).toBe(yes)
  })

  it('keeps the device till with its store as JSON text under the id as text', () => {
    const store = { id: 3, name: 'Main', settings: { Curr: 'USD' } }
    const entry = buildLocalTillEntry({ id: 12, code: 'T-12' }, store)
    expect(Object.keys(entry)).toEqual(['id', 'tillD', 'storeD'])
    expect(entry.storeD).toBe(JSON.stringify(store))
    expect(storeOfTillEntry(entry)).toEqual(store)
    expect(tillEntryKey(12)).toBe('12')
  })

  it('treats absent flags like any value other than the one tested', () => {
    for (const store of [null, { settings: null }, { settings: {} }]) {
      expect(storeRules(store)).toEqual({
        currency: 'NGN',
        paymentMode: 'M',
        sellBeyondStock: false,
        sellExpired: false,
        discountDisabled: false,
        vatPercent: 0,
        serviceCharge: 0,
        serviceChargeIsPercent: false,
        autoPrint: false,
        singleDeleteDisabled: false,
        hideSalesItem: false,
        hideSalesItemText: 'Item',
        salesMessage: '',
        showCashTotal: false,
        showPosTransferTotals: false,
        dedicatedCashier: false,
      })
    }
  })

  it('reads the flags exactly and case-sensitively', () => {
    const rules = storeRules({
      dedicatedCashier: 1,
      settings: {
        Curr: 'GBP', PMode: 'x', SalesQty: 'y', SalesExp: 'Y', TillDiscount: 'N', VATNumber: '7.5',
        ServiceCharge: '5', ServiceChargeType: 'P', AutoPrint: 'Y', DelSingle: 'N', hideSalesItem: 'Y',
        hideSalesItemTxt: 'Goods', SalesMsg: 'Thanks', DisCash: 'Y', DisPOSTrans: 'N',
      },
    })
    expect(rules).toEqual({
      currency: 'GBP', paymentMode: 'x', sellBeyondStock: false, sellExpired: true, discountDisabled: true,
      vatPercent: 7.5, serviceCharge: 5, serviceChargeIsPercent: true, autoPrint: true, singleDeleteDisabled: true,
      hideSalesItem: true, hideSalesItemText: 'Goods', salesMessage: 'Thanks', showCashTotal: true,
      showPosTransferTotals: false, dedicatedCashier: true,
    })
  })
})
