#!/usr/bin/env node
// The receipt benchmark, in Debian's Chromium: (1) building the paid receipt of a 100-line
// sale with its QR code; (2) from the press of "Print" to the print call of the first
// copy's frame (the print service's 150 ms render wait included), through the page's own
// receipt printing, host relay stand-in and print service. Prints medians and maxima.
//   node web/bench/receipt.mjs [--runs 50]
// It measures; it never fails on a figure.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { chromium } from 'playwright-core'

const HERE = fileURLToPath(new URL('.', import.meta.url))
const WEB = resolve(HERE, '..')
const CHROMIUM = process.env.TILLORA_CHROMIUM ?? '/usr/bin/chromium'
const args = process.argv.slice(2)
const RUNS = args.includes('--runs') ? Math.max(1, Number(args[args.indexOf('--runs') + 1]) || 50) : 50
const PRINT_RUNS = Math.max(5, Math.round(RUNS / 5))

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}
const fmt = (x) => (x >= 100 ? x.toFixed(0) : x.toFixed(2))

// The page's own modules, bundled as one script that defines TilloraBench.
async function bundle() {
  const outDir = mkdtempSync(join(tmpdir(), 'tillora-receipt-bench-'))
  const entry = '\0receipt-bench-entry'
  const src = (p) => JSON.stringify(resolve(WEB, 'src', p))
  await build({
    configFile: false,
    root: WEB,
    logLevel: 'error',
    resolve: { alias: { '@': resolve(WEB, 'src') } },
    define: { 'process.env.NODE_ENV': '"production"' },
    plugins: [
      {
        name: 'receipt-bench-entry',
        resolveId: (id) => (id.endsWith('receipt-bench-entry') ? entry : null),
        load: (id) =>
          id === entry
            ? [
                `export { buildPaidInvoiceHtml } from ${src('receipts/index.ts')}`,
                `export { printPaidInvoice } from ${src('services/receiptPrinter.ts')}`,
                `export { registerPrintService } from ${src('services/printService.ts')}`,
                `export { useAuthStore } from ${src('stores/auth.ts')}`,
                `export { printEnvironment, receiptSource } from ${src('stores/printEnvironment.ts')}`,
                `export { createPinia, setActivePinia } from 'pinia'`,
              ].join('\n')
            : null,
      },
    ],
    build: {
      write: true,
      outDir,
      emptyOutDir: true,
      minify: true,
      copyPublicDir: false,
      lib: { entry: 'receipt-bench-entry', name: 'TilloraBench', formats: ['iife'], fileName: () => 'bench.js' },
    },
  })
  const code = readFileSync(join(outDir, 'bench.js'), 'utf8')
  rmSync(outDir, { recursive: true, force: true })
  return code
}

// A host stand-in: print_receipt_silent relays the job as the event, log_print_step keeps
// each trace line with its time.
const HOST = `(() => {
  const listeners = new Map()
  const trace = []
  window.__benchTrace = trace
  window.__TILLORA_HOST__ = {
    separator: '/',
    assetUrl: (p) => p,
    service: () => Promise.reject('not offered'),
    emit: () => Promise.resolve(),
    once: () => Promise.resolve(() => {}),
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set()
      set.add(handler)
      listeners.set(event, set)
      return Promise.resolve(() => set.delete(handler))
    },
    invoke(cmd, args = {}) {
      if (cmd === 'log_print_step') { trace.push({ at: performance.now(), text: args.message }); return Promise.resolve(null) }
      if (cmd === 'print_receipt_silent') {
        const copies = Number.isInteger(args.settings?.copies) && args.settings.copies > 1 ? args.settings.copies : 1
        queueMicrotask(() => { for (const h of listeners.get('print-receipt-silent') ?? []) h({ event: 'print-receipt-silent', id: 1, payload: { htmlContent: args.htmlContent, copies } }) })
        return Promise.resolve('Print job sent successfully')
      }
      return Promise.resolve(null)
    },
  }
})()`

async function main() {
  const code = await bundle()
  const profile = mkdtempSync(join(tmpdir(), 'tillora-receipt-profile-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu'],
  })
  try {
    const page = await context.newPage()
    await page.addInitScript(HOST)
    // A real origin, so the page's IndexedDB (the saved print settings) works.
    await page.route('http://receipt.bench/**', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<!DOCTYPE html><html><body><button id="print">Print</button></body></html>' }),
    )
    await page.goto('http://receipt.bench/')
    await page.addScriptTag({ content: code })
    if (process.env.RECEIPT_BENCH_DEBUG) { await page.evaluate(() => { window.__benchDebug = true }); page.on('console', (m) => console.log(m.text())) }
    const figures = await page.evaluate(
      async ({ runs, printRuns }) => {
        const B = window.TilloraBench
        B.setActivePinia(B.createPinia())
        const auth = B.useAuthStore()
        auth.activeStoreD = {
          id: 1, name: 'Tillora Market', address: '12 Allen Avenue, Ikeja, Lagos', phone_numbers: '0801 234 5678',
          settings: { Curr: 'NGN', hideSalesItem: 'N', SalesMsg: 'Thank you for shopping with us' },
        }
        auth.userD = { id: 2, username: 'cashier', name: 'Grace Eze', title: 'Mrs.', roles: ['cashier'] }
        const cart = Array.from({ length: 100 }, (_, i) => ({
          SID: i + 1, productCode: `P${1000 + i}`, brand: `Product ${i + 1} & Sons <family size>`, sellingPrice: 1250 + i * 10,
          qty: 1 + (i % 4), Sub: (1250 + i * 10) * (1 + (i % 4)), stockIn: 'Piece',
        }))
        const totalDue = cart.reduce((t, l) => t + l.Sub, 0)
        const record = (n) => ({
          storeID: 1, userID: 2, userD: 'Grace Eze', invID: 0, invStatus: 'processed', uniqueID: String(2612141500000 + n),
          tillSessionID: '261214800001', cart, totalDue, VAT: 1200, serviceCharge: 0, discount: 0, change: 0, totalRcv: totalDue,
          paymentData: JSON.stringify({ Cash: { amount: totalDue, change: 0 }, POS: { amount: 0, bankID: '', refID: '' },
            BankTransfer: { amount: 0, bankID: '', refID: '' }, Credit: { amount: 0, cID: '0', cDesc: '' } }),
          invTimeStamp: '2026-12-14 15:07:09',
        })
        const settings = { selectedPrinter: 'default', copies: 1, scale: 100, layout: 'portrait', margins: { top: 0, bottom: 0, left: 0, right: 0 },
          allowBackgroundGraphics: false, fontSize: '12px', headerFontSize: '14px', pageSize: 'thermal80', pageWidth: '72mm', pageHeight: '297mm',
          autoPrint: true, showQRCode: true }

        // (1) building, after a warm-up; each run a fresh id, so no QR code is reused.
        for (let i = 0; i < 5; i++) await B.buildPaidInvoiceHtml(record(i), settings, [], B.receiptSource())
        const build = []
        let size = 0
        for (let i = 0; i < runs; i++) {
          const t = performance.now()
          const html = await B.buildPaidInvoiceHtml(record(100 + i), settings, [], B.receiptSource())
          build.push(performance.now() - t)
          size = html.length
          if (!html.includes('alt="QR Code"')) throw new Error('no QR code in the receipt')
        }

        // (2) press of "Print" to the first copy's print call.
        await B.registerPrintService()
        const button = document.getElementById('print')
        let current = 0
        button.addEventListener('click', () => void B.printPaidInvoice(record(1000 + current), [], B.printEnvironment()))
        const press = []
        for (let i = 0; i < printRuns; i++) {
          current = i
          window.__benchTrace.length = 0
          const t = performance.now()
          button.click()
          let hit
          for (;;) {
            hit = window.__benchTrace.find((l) => l.text.includes('Copy 1: Focusing iframe and invoking native silent browser print'))
            if (hit) break
            await new Promise((r) => setTimeout(r, 2))
          }
          press.push(hit.at - t)
          if (window.__benchDebug) console.log(JSON.stringify(window.__benchTrace.map((l) => [Math.round(l.at - t), l.text.slice(15, 70)])))
          // Let the copy finish (its frame goes 1.5 s after the print call).
          for (;;) {
            if (window.__benchTrace.some((l) => l.text.includes('Job Complete.'))) break
            await new Promise((r) => setTimeout(r, 20))
          }
        }
        return { build, press, size }
      },
      { runs: RUNS, printRuns: PRINT_RUNS },
    )
    const { build, press, size } = figures
    console.log(`receipt build, 100-line paid receipt with QR code (${(size / 1024).toFixed(0)} KiB HTML), ${build.length} runs: median ${fmt(median(build))} ms, max ${fmt(Math.max(...build))} ms (goal under 20 ms)`)
    console.log(`press of "Print" to the first copy's print call (150 ms render wait included), ${press.length} runs: median ${fmt(median(press))} ms, max ${fmt(Math.max(...press))} ms (goal under 250 ms)`)
  } finally {
    await context.close()
    rmSync(profile, { recursive: true, force: true })
  }
}

main().catch((error) => {
  console.error('receipt benchmark failed:', error)
  process.exit(1)
})
