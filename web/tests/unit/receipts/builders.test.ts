import { beforeEach, describe, expect, it, vi } from 'vitest'
import QRCode from 'qrcode'
import {
  buildDepositReceiptHtml,
  buildOrderSlipHtml,
  buildPaidInvoiceHtml,
  buildQrImage,
  buildReceiptCss,
  buildReceiptHeader,
  buildShiftReportHtml,
  buildTestReceiptHtml,
  isNarrowPaper,
  paperLayout,
} from '@/receipts'
import { receiptSource } from '@/stores/printEnvironment'
import { NARROW, WIDE, breakdown, deposit, line, parse, rowsOf, sale, seatStore, settings, shift, text } from './fixtures'

beforeEach(() => {
  vi.stubEnv('VITE_MAKER_ORIGIN', 'https://www.tillora.example')
  seatStore()
})

const qrOf = async (value: string, side: number) =>
  QRCode.toDataURL(value, { width: side, margin: 0, color: { dark: '#000', light: '#fff' } })

describe('paper', () => {
  it.each([
    [{ pageSize: 'thermal58', pageWidth: '72mm' }, true],
    [{ pageSize: 'thermal80', pageWidth: '58mm' }, true],
    [{ pageSize: 'thermal80', pageWidth: '50mm' }, true],
    [{ pageSize: 'thermal80', pageWidth: '72mm' }, false],
    [{ pageSize: 'A4', pageWidth: '', pageHeight: '' }, false],
    [{}, false],
    [null, false],
  ])('%j is narrow: %s', (s, narrow) => {
    expect(isNarrowPaper(s as never)).toBe(narrow)
  })

  it.each([
    ['thermal58', NARROW, { bodyWidth: '50mm', tableWidth: '46mm', pageSize: '50mm 297mm', smallText: '85%', qrSide: 60 }],
    ['thermal80', WIDE, { bodyWidth: '72mm', tableWidth: '68mm', pageSize: '72mm 297mm', smallText: '90%', qrSide: 80 }],
    ['A4 prints wide on 72 x 297 mm', settings({ pageSize: 'A4', pageWidth: '', pageHeight: '' }), { bodyWidth: '72mm', pageSize: '72mm 297mm' }],
    ['a width without a height', settings({ pageSize: 'Letter', pageWidth: '72mm', pageHeight: '' }), { bodyWidth: '72mm', pageSize: '72mm 297mm' }],
  ])('%s', (_name, s, expected) => {
    expect(paperLayout(s)).toMatchObject(expected)
    const css = buildReceiptCss(s)
    expect(css).toContain(`size: ${expected.pageSize};`)
    expect(css).toContain(`width: ${expected.bodyWidth}; max-width: ${expected.bodyWidth};`)
  })

  it('uses 12px and 14px when the font sizes are missing', () => {
    const css = buildReceiptCss({ pageSize: 'thermal80' })
    expect(css).toMatch(/body \{[^}]*font-size: 12px;/)
    expect(css).toMatch(/h1, h2, h3 \{[^}]*font-size: 14px;/)
  })
})

describe('the stylesheet takes only CSS lengths from the settings', () => {
  const hostile = [
    '12px; } body { display: none',
    '</style><script>alert(1)</script>',
    '12px</style>',
    'calc(1px + 2px)',
    '-5px',
    '',
    12 as unknown as string,
  ]
  it.each(hostile)('fontSize %j falls back to 12px', async (value) => {
    const html = await buildPaidInvoiceHtml(sale(), settings({ fontSize: value }), [], receiptSource())
    const doc = parse(html)
    expect(doc.querySelectorAll('style')).toHaveLength(1)
    expect(doc.querySelectorAll('script')).toHaveLength(0)
    const css = doc.querySelector('style')!.textContent!
    expect(css).toMatch(/body \{[^}]*font-size: 12px;/)
    expect(css).not.toContain('display: none')
    expect(css).not.toContain('alert')
  })

  it.each([
    ['headerFontSize', { headerFontSize: '16px}h1{color:red' }, /h1, h2, h3 \{[^}]*font-size: 14px;/],
    ['pageWidth', { pageWidth: '80mm;}*{display:none' }, /@page \{ margin: 0; size: 72mm 297mm;/],
    ['pageHeight', { pageHeight: '297mm</style>' }, /@page \{ margin: 0; size: 72mm 297mm;/],
  ])('%s that is no length gives the default', (_m, over, rule) => {
    const css = buildReceiptCss(settings(over))
    expect(css).toMatch(rule)
    expect(css).not.toMatch(/display:none|color:red|<\/style>/)
  })

  it.each(['14px', '10.5pt', '4mm', '0.4cm', '0.2in', '1.1em', '90%'])('accepts %s', (value) => {
    expect(buildReceiptCss(settings({ fontSize: value }))).toMatch(new RegExp(`body \\{[^}]*font-size: ${value.replace('.', '\\.')};`))
  })
})

describe('every document', () => {
  const builders: Array<[string, () => Promise<string>]> = [
    ['order slip', () => buildOrderSlipHtml(sale({ invStatus: 'pending', paymentData: null }), WIDE, receiptSource())],
    ['paid receipt', () => buildPaidInvoiceHtml(sale(), WIDE, [], receiptSource())],
    ['deposit receipt', () => buildDepositReceiptHtml(deposit(), 25000, WIDE, receiptSource())],
    ['shift report', () => buildShiftReportHtml(shift(), WIDE, receiptSource())],
    ['test receipt', () => buildTestReceiptHtml(sale(), WIDE, receiptSource())],
  ]
  it.each(builders)('%s is a whole document with one stylesheet', async (_name, build) => {
    const html = await build()
    expect(html.startsWith('<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Receipt</title><style>')).toBe(true)
    const doc = parse(html)
    expect(doc.title).toBe('Receipt')
    expect(doc.querySelectorAll('style')).toHaveLength(1)
    expect(doc.querySelector('style')!.textContent!.trimStart().startsWith('@page { margin: 0; size: 72mm 297mm;')).toBe(true)
    expect(text(doc.querySelector('footer'))).toMatch(/Powered by: www\.tillora\.example$/)
  })
})

describe('item tables', () => {
  it('narrow paper: two columns, the price line under the brand, 60 px QR', async () => {
    const doc = parse(await buildPaidInvoiceHtml(sale(), NARROW, [], receiptSource()))
    expect(rowsOf(doc, 'thead')).toEqual([['Item', 'Total']])
    expect(rowsOf(doc, 'tbody')).toEqual([
      ['Peak Milk 400g @ ₦1,500 X 2', '₦3,000'],
      ['Golden Penny Semovita @ ₦2,450 X 1', '₦2,450'],
    ])
    expect(doc.querySelector('.itemsTable tbody td')!.innerHTML).toBe('Peak Milk 400g<br>@ <span class="money">₦1,500</span> X 2')
    const img = doc.querySelector('img')!
    expect([img.getAttribute('width'), img.getAttribute('height'), img.getAttribute('alt')]).toEqual(['60', '60', 'QR Code'])
    expect(doc.querySelector('#headPrint')).toBeNull()
    expect(doc.querySelector('style')!.textContent).toContain('max-height: 60px;')
  })

  it('wide paper: five columns, the price over its unit, the total after tiers', async () => {
    const record = sale({ cart: [line('Indomie Chicken', 250, 40, 9000, 'Carton')], totalDue: 9000 })
    const doc = parse(await buildPaidInvoiceHtml(record, WIDE, [], receiptSource()))
    expect(rowsOf(doc, 'thead')).toEqual([['SN', 'Item', 'Qty', 'Price', 'Total']])
    expect(rowsOf(doc, 'tbody')).toEqual([['1', 'Indomie Chicken', '40', '₦250 /Carton', '₦9,000']])
    expect(doc.querySelector('.itemsTable tbody td:nth-child(4)')!.innerHTML).toBe('<span class="money">₦250</span><br>/Carton')
    expect(doc.querySelector('#headPrint #printLogo img')!.getAttribute('width')).toBe('80')
  })

  it.each([
    ['nothing but the total', { discount: 0, VAT: 0, serviceCharge: 0 }, ['Total: ₦5,450']],
    ['an emptied discount field', { discount: '' as const, VAT: 0, serviceCharge: 0 }, ['Total: ₦5,450']],
    [
      'every row above 0',
      { discount: 500, VAT: 375, serviceCharge: 250 },
      ['Discount: ₦500', 'VAT: ₦375', 'Service Charge: ₦250', 'Total: ₦5,450'],
    ],
    ['only VAT', { discount: 0, VAT: 375, serviceCharge: 0 }, ['VAT: ₦375', 'Total: ₦5,450']],
  ])('footer rows: %s', async (_name, over, rows) => {
    for (const [s, span] of [[WIDE, '5'], [NARROW, '2']] as const) {
      const doc = parse(await buildPaidInvoiceHtml(sale(over), s, [], receiptSource()))
      expect(rowsOf(doc, 'tfoot').map((r) => r[0])).toEqual(rows)
      for (const cell of doc.querySelectorAll('.itemsTable tfoot td')) expect(cell.getAttribute('colspan')).toBe(span)
      expect(doc.querySelector('.itemsTable tfoot td b')).not.toBeNull()
    }
  })

  it.each([
    ['Product', ['Product 1', 'Product 2']],
    ['', ['Item 1', 'Item 2']],
    [undefined, ['Item 1', 'Item 2']],
  ])('hideSalesItem "Y" with the word %j', async (word, names) => {
    seatStore({ settings: { Curr: 'NGN', hideSalesItem: 'Y', hideSalesItemTxt: word } as never })
    for (const build of [
      () => buildPaidInvoiceHtml(sale(), WIDE, [], receiptSource()),
      () => buildOrderSlipHtml(sale({ paymentData: null }), WIDE, receiptSource()),
    ]) {
      const doc = parse(await build())
      expect(rowsOf(doc, 'tbody').map((r) => r[1])).toEqual(names)
      expect(doc.body.textContent).not.toContain('Peak Milk')
    }
    // The test receipt always shows the brands.
    const test = parse(await buildTestReceiptHtml(sale(), WIDE, receiptSource()))
    expect(rowsOf(test, 'tbody').map((r) => r[1])).toEqual(['Peak Milk 400g', 'Golden Penny Semovita'])
  })
})

describe('paid receipt', () => {
  const customers = [
    { id: 7, name: "JOHN  o'neil", balance: 0 },
    { id: '9', name: 'mary ANNE', balance: 0 },
  ]
  it.each([
    ['cash and POS', breakdown({ cash: 3000, pos: 2450 }), 'Cash,POS', 'P A I D'],
    ['transfer only', breakdown({ transfer: 5450 }), 'BankTransfer', 'P A I D'],
    ['nothing received', breakdown({}), '', 'P A I D'],
    ['credit, id as text for a numeric id', breakdown({ credit: 5450, cID: '7' }), "Customer: John  O'neil", 'Credit'],
    ['credit, numeric id for a text id', breakdown({ credit: 5450, cID: 9 }), 'Customer: Mary Anne', 'Credit'],
    ['credit to a customer not in the list', breakdown({ credit: 5450, cID: 44 }), '', 'Credit'],
    ['a credit part without a customer', breakdown({ credit: 5450, cID: '' }), 'Credit', 'P A I D'],
  ])('%s', async (_name, paymentData, channel, status) => {
    const doc = parse(await buildPaidInvoiceHtml(sale({ paymentData }), WIDE, customers, receiptSource()))
    // The two blanks of the name stay.
    expect(doc.querySelector('#channels')!.textContent).toBe(channel)
    expect(doc.querySelector('#printId')!.textContent).toBe(`${status} | INV-2612141579045`)
  })

  it('carries the watermark, the staff line, the store message and the QR of the unique id', async () => {
    const html = await buildPaidInvoiceHtml(sale(), WIDE, [], receiptSource())
    const doc = parse(html)
    expect(text(doc.querySelector('.watermark'))).toBe('PAID')
    expect(doc.querySelector('style')!.textContent).toMatch(/\.watermark \{[^}]*top: 20%; left: 20%; transform: rotate\(-45deg\); font-size: 48pt;/)
    const footer = doc.querySelector('footer')!
    expect(footer.querySelector('b')!.textContent).toBe('Staff:')
    expect(text(footer)).toMatch(/^Staff: Ade Bello @ 2026-12-14 15:07:09 Thanks for shopping Powered by: /)
    expect(doc.querySelector('#printStore h3')!.textContent).toBe('Lekki Mart')
    expect(doc.querySelector('#printStore p')!.innerHTML).toBe('12 Admiralty Way<br>0801 234 5678')
    expect(doc.querySelector('img')!.getAttribute('src')).toBe(await qrOf('2612141579045', 80))
  })

  it('prints without a QR image when showQRCode is false, the store block across the width', async () => {
    const doc = parse(await buildPaidInvoiceHtml(sale(), settings({ showQRCode: false }), [], receiptSource()))
    expect(doc.querySelector('img')).toBeNull()
    expect(doc.querySelector('#headPrint')).toBeNull()
    expect(doc.querySelector('div#printStore')!.getAttribute('style')).toContain('width: 100%')
  })

  it.each([
    ['paymentData that is not JSON', sale({ paymentData: '{cash' })],
    ['a breakdown without Credit', sale({ paymentData: JSON.stringify({ Cash: { amount: 1 } }) })],
    ['no payment data', sale({ paymentData: null })],
    ['a missing cart', sale({ cart: undefined as never })],
  ])('rejects %s', async (_name, record) => {
    await expect(buildPaidInvoiceHtml(record, WIDE, [], receiptSource())).rejects.toThrow()
  })
})

describe('escaping: texts print literally and cannot forge rows or elements', () => {
  const FORGED_ROW = '</td></tr><tr><td>Total: ₦0'
  const MARKUP = '<b>X</b>'
  const ATTRIBUTE = '" onerror="alert(1)'
  it.each([
    ['store name', () => seatStore({ name: MARKUP }), () => buildPaidInvoiceHtml(sale(), WIDE, [], receiptSource()), MARKUP],
    ['store name forging a row', () => seatStore({ name: FORGED_ROW }), () => buildPaidInvoiceHtml(sale(), WIDE, [], receiptSource()), FORGED_ROW],
    ['address', () => seatStore({ address: ATTRIBUTE }), () => buildOrderSlipHtml(sale(), NARROW, receiptSource()), ATTRIBUTE],
    ['phone numbers', () => seatStore({ phone_numbers: MARKUP }), () => buildShiftReportHtml(shift(), WIDE, receiptSource()), MARKUP],
    ['SalesMsg', () => seatStore({ settings: { SalesMsg: FORGED_ROW } as never }), () => buildPaidInvoiceHtml(sale(), WIDE, [], receiptSource()), FORGED_ROW],
    [
      'hideSalesItemTxt',
      () => seatStore({ settings: { hideSalesItem: 'Y', hideSalesItemTxt: MARKUP } as never }),
      () => buildPaidInvoiceHtml(sale(), WIDE, [], receiptSource()),
      MARKUP + ' 1',
    ],
    ['brand', () => {}, () => buildPaidInvoiceHtml(sale({ cart: [line(MARKUP, 100, 1)] }), WIDE, [], receiptSource()), MARKUP],
    ['brand on the test receipt', () => {}, () => buildTestReceiptHtml(sale({ cart: [line(FORGED_ROW, 100, 1)] }), NARROW, receiptSource()), FORGED_ROW],
    ['stockIn', () => {}, () => buildPaidInvoiceHtml(sale({ cart: [line('Rice', 100, 1, 100, MARKUP)] }), WIDE, [], receiptSource()), '/' + MARKUP],
    ['user name on the sale', () => {}, () => buildOrderSlipHtml(sale({ userD: MARKUP }), WIDE, receiptSource()), MARKUP],
    ['customer name', () => {}, () => buildPaidInvoiceHtml(sale({ paymentData: breakdown({ credit: 5, cID: 3 }) }), WIDE, [{ id: 3, name: '<b>x</b>' }], receiptSource()), 'Customer: <b>x</b>'],
    ['deposit customer', () => {}, () => buildDepositReceiptHtml(deposit({ name: '<b>x</b>' }), 0, WIDE, receiptSource()), '<b>x</b>'],
    ['user title and name', () => seatStore({}, { title: MARKUP, name: ATTRIBUTE }), () => buildShiftReportHtml(shift(), WIDE, receiptSource()), `${MARKUP} ${ATTRIBUTE}`],
    [
      'expense description',
      () => {},
      () => buildShiftReportHtml(shift({ tendered: { Open: 0, Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: FORGED_ROW } }), WIDE, receiptSource()),
      FORGED_ROW,
    ],
    ['unique id', () => {}, () => buildPaidInvoiceHtml(sale({ uniqueID: MARKUP }), WIDE, [], receiptSource()), 'P A I D | INV-' + MARKUP],
  ])('%s', async (_name, seat, build, literal) => {
    const plain = parse(await (seatStore(), build)())
    seat()
    const html = await build()
    const doc = parse(html)
    expect(doc.body.textContent).toContain(literal)
    // The same elements as the document with ordinary texts: nothing was added or closed.
    const shape = (d: Document) => [...d.querySelectorAll('*')].map((e) => e.tagName).join(',')
    expect(shape(doc)).toBe(shape(plain))
    expect(doc.querySelectorAll('[onerror]')).toHaveLength(0)
  })

  it('escapes the five characters once', () => {
    const header = buildReceiptHeader('', `A&B <i> "q" 'a'`, '&amp;', '', false, false)
    expect(header).toContain('<h3>A&amp;B &lt;i&gt; &quot;q&quot; &#39;a&#39;</h3>')
    expect(header).toContain('<p>&amp;amp;<br></p>')
  })
})

describe('headers', () => {
  it.each([
    ['narrow with QR', true, true, 'div > img', '#printStore'],
    ['wide with QR', false, true, '#headPrint #printLogo > img', '#headPrint td#printStore'],
    ['wide without QR', false, false, null, 'div#printStore'],
    ['narrow without QR', true, false, null, 'div#printStore'],
  ])('%s', (_name, narrow, showQr, qrAt, storeAt) => {
    const doc = parse(`<body>${buildReceiptHeader('<img alt="QR Code">', 'S', 'A', 'P', narrow, showQr)}</body>`)
    if (qrAt) expect(doc.querySelector(qrAt)).not.toBeNull()
    else expect(doc.querySelector('img')).toBeNull()
    expect(text(doc.querySelector(storeAt))).toBe('SA P')
  })

  it('QR failure leaves the code out and logs it', async () => {
    const spy = vi.spyOn(QRCode, 'toDataURL').mockRejectedValueOnce(new Error('too long') as never)
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(await buildQrImage('x', WIDE)).toBe('')
    expect(log).toHaveBeenCalledWith('Error generating QR code:', 'too long')
    spy.mockRestore()
    log.mockRestore()
  })
})

describe('other documents', () => {
  it('order slip: not paid, the QR a cashier scans, no watermark', async () => {
    const doc = parse(await buildOrderSlipHtml(sale({ invStatus: 'pending', paymentData: null }), WIDE, receiptSource()))
    expect(doc.querySelector('#channels')!.textContent).toBe('Order Invoice #NOT PAID')
    expect(doc.querySelector('#printId')!.textContent).toBe('U N P A I D | INV-2612141579045')
    expect(doc.querySelector('.watermark')).toBeNull()
    expect(doc.querySelector('img')!.getAttribute('src')).toBe(await qrOf('INV-2612141579045', 80))
    expect(text(doc.querySelector('footer'))).toMatch(/^Ade Bello @ 2026-12-14 15:07:09 Powered by: /)
  })

  it('deposit receipt: channels, the capitalised customer, received and balance, staff with title', async () => {
    const doc = parse(await buildDepositReceiptHtml(deposit(), 25000, NARROW, receiptSource()))
    expect(text(doc.querySelector('.depositChannels'))).toBe('Channel(s) Cash,POS Chioma Okafor')
    expect(doc.querySelector('.depositChannels b')!.textContent).toBe('Cash,POS')
    expect(doc.querySelector('.depositChannels h3')!.textContent).toBe('Chioma Okafor')
    const cells = [...doc.querySelectorAll('.plainTable th, .plainTable td')].map((c) => text(c))
    expect(cells).toEqual(['Received', 'Balance', '₦20,000', '₦25,000'])
    expect(text(doc.querySelector('footer'))).toMatch(/^Staff: Mr Ade Bello @ 2026-12-14 16:00:01 Powered by: /)
    expect(text(doc.querySelector('.watermark'))).toBe('PAID')
    expect(doc.querySelector('style')!.textContent).toMatch(/\.watermark \{[^}]*top: 50%; left: 50%; transform: translate\(-50%, -50%\) rotate\(-45deg\); font-size: 5em;[^}]*pointer-events: none;/)
    expect(doc.querySelector('img')!.getAttribute('src')).toBe(await qrOf('2612141600001', 60))
  })

  it('shift report: times, amounts, expense, signatures, no QR but its empty cell on wide paper', async () => {
    const doc = parse(await buildShiftReportHtml(shift(), WIDE, receiptSource()))
    const rows = [...doc.querySelectorAll('.plainTable tr')].map((tr) => [...tr.children].map((c) => text(c)))
    expect(rows).toEqual([
      ['Opened', 'Closed'],
      ['2026-12-14 08:00:00', '2026-12-14 20:00:00'],
      ['Cash', 'POS'],
      ['₦120,000', '₦45,000'],
      ['Transfer', 'Cash Spent'],
      ['₦30,500', '₦2,000'],
      ['Spent Desc:', 'Diesel'],
    ])
    expect(doc.querySelector('img')).toBeNull()
    expect(doc.querySelector('#headPrint #printLogo')!.innerHTML).toBe('')
    expect(text(doc.querySelector('.watermark'))).toBe('Confirmed')
    expect(text(doc.querySelector('footer'))).toMatch(/^Generated By: Mr Ade Bello Received By: Powered by: /)
  })

  it('test receipt: fixed channels, discount only above 0, staff and date lines', async () => {
    const sample = sale({ discount: undefined as never, VAT: 100, serviceCharge: 100 })
    let doc = parse(await buildTestReceiptHtml(sample, WIDE, receiptSource()))
    expect(doc.querySelector('#channels')!.textContent).toBe('Cash, POS')
    expect(doc.querySelector('#printId')!.textContent).toBe('P A I D | INV-2612141579045')
    expect(rowsOf(doc, 'tfoot')).toEqual([['Total: ₦5,450']])
    expect(text(doc.querySelector('footer'))).toMatch(/^Staff: Ade Bello Date: 2026-12-14 15:07:09 Powered by: /)
    doc = parse(await buildTestReceiptHtml(sale({ discount: 50 }), WIDE, receiptSource()))
    expect(rowsOf(doc, 'tfoot')).toEqual([['Discount: ₦50'], ['Total: ₦5,450']])
  })
})
