// The printer-settings dialog in real Chromium against the sample back end: what a fresh
// device stores, the legacy record, the controls and the paper rule, the three outcomes of
// "Save Settings" (and the sending of settings kept while offline), and "Print Test".
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { Backend, launchBrowser, type TestBrowser } from './support'
import { ShellPage } from './pages/ShellPage'
import { CLEAN_MIX, CREDENTIALS, STORES } from './fixtures/demoWorld'

const DEFAULTS = {
  selectedPrinter: 'default',
  copies: 1,
  scale: 100,
  layout: 'portrait',
  margins: { top: 0, bottom: 0, left: 0, right: 0 },
  allowBackgroundGraphics: false,
  fontSize: '12px',
  headerFontSize: '14px',
  pageSize: 'thermal80',
  pageWidth: '72mm',
  pageHeight: '297mm',
  autoPrint: true,
  showQRCode: true,
}

/** A value of the page's own tilloraDB, read straight from IndexedDB. */
function readLocal(page: Page, store: string, key: string): Promise<unknown> {
  return page.evaluate(
    ([s, k]) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('tilloraDB')
        open.onerror = () => reject(open.error)
        open.onsuccess = () => {
          const db = open.result
          if (!db.objectStoreNames.contains(s!)) {
            db.close()
            resolve(undefined)
            return
          }
          const get = db.transaction(s!, 'readonly').objectStore(s!).get(k!)
          get.onsuccess = () => {
            db.close()
            resolve(get.result)
          }
          get.onerror = () => reject(get.error)
        }
      }),
    [store, key],
  )
}

function writeLocal(page: Page, store: string, key: string, value: unknown): Promise<void> {
  return page.evaluate(
    ([s, k, v]) =>
      new Promise<void>((resolve, reject) => {
        const open = indexedDB.open('tilloraDB')
        open.onsuccess = () => {
          const db = open.result
          const tx = db.transaction(s as string, 'readwrite')
          tx.objectStore(s as string).put(v, k as string)
          tx.oncomplete = () => {
            db.close()
            resolve()
          }
          tx.onerror = () => reject(tx.error)
        }
        open.onerror = () => reject(open.error)
      }),
    [store, key, value] as const,
  )
}

const savedSettings = (app: ShellPage) => readLocal(app.page, 'printSettings', 'printSettings') as Promise<Record<string, unknown>>

class Dialog {
  constructor(readonly app: ShellPage) {}
  get root() { return this.app.page.locator('#printSettingsModal') }
  field(id: string) { return this.app.page.locator(`#printSettingsModal #${id}`) }
  button(label: string) { return this.root.locator('.modal-footer button', { hasText: label }) }
  async open(): Promise<void> {
    await this.app.chooseMenu('Printer Settings')
    await this.app.dialogShown('printSettingsModal')
    // The settings menu closed itself once the entry was chosen.
    await this.app.page.locator('#topnav .dropdown-trigger[aria-expanded="false"]').waitFor()
    expect(await this.app.page.locator('[data-testid="settings-menu"]').count()).toBe(0)
  }
  async closed(): Promise<void> {
    await this.app.page.locator('#printSettingsModal.show').waitFor({ state: 'detached' })
    await this.root.waitFor({ state: 'hidden' })
  }
}

async function tillSettingsOfBackend(backend: Backend, code: string): Promise<unknown> {
  const state = await backend.state<{ tills: Array<{ code: string; printSettings?: unknown }> }>()
  const text = state.tills.find((t) => t.code === code)?.printSettings
  return typeof text === 'string' && text !== '' ? JSON.parse(text) : text
}

describe('the printer-settings dialog', () => {
  let browser: TestBrowser
  const backend = new Backend()

  beforeAll(async () => {
    await backend.reset('test')
    await backend.setCatalogue({ storeID: STORES.market.id, size: 20, seed: 3, mix: CLEAN_MIX })
    browser = await launchBrowser()
  })
  afterAll(() => browser?.close())
  afterEach(async () => {
    await browser?.context.setOffline(false)
    await backend.clearFaults()
  })

  it('stores the defaults on a fresh device, and loads a legacy record as the 80 mm paper', async () => {
    const app = await ShellPage.open(browser)
    await app.settled()
    await expect.poll(() => savedSettings(app)).toEqual(DEFAULTS)

    await writeLocal(app.page, 'printSettings', 'printSettings', {
      pageSize: 'thermal',
      pageWidth: '80mm',
      copies: 2,
      margins: { left: 0.2 },
      wkhtmltopdfPath: 'C:\\tools\\wkhtmltopdf.exe',
      sumatraPdfPath: 'C:\\tools\\SumatraPDF.exe',
    })
    await app.restart()
    await app.settled()
    await expect
      .poll(() => savedSettings(app))
      .toEqual({ ...DEFAULTS, copies: 2, pageSize: 'thermal80', pageWidth: '72mm', pageHeight: '297mm', margins: { top: 0, bottom: 0, left: 0.2, right: 0 } })
    await writeLocal(app.page, 'printSettings', 'printSettings', DEFAULTS)
    await app.close()
  })

  it('edits, clamps, saves online, offline and on a refusal, and prints the test receipt', async () => {
    const app = await ShellPage.open(browser)
    await app.settled()
    await app.adminLogin(CREDENTIALS.manager.username!, CREDENTIALS.manager.password!)
    await app.selectTill.waitFor()
    await app.tillRow('TM-001').locator('button', { hasText: 'Register' }).click()
    await expect.poll(() => app.tillCode.innerText(), { timeout: 30_000 }).toBe('TM-001')

    const dialog = new Dialog(app)
    await dialog.open()
    expect(await dialog.root.locator('.modal-title').innerText()).toBe('Printer Settings')
    expect(await dialog.root.locator('label').allInnerTexts()).toEqual([
      'Selected Printer', 'Header Font Size', 'Font Size', 'Paper Type', 'Copies', 'Scale (%)', 'Show QR Code',
      'Top', 'Bottom', 'Left', 'Right', 'Allow Background Graphics', 'Auto-print receipts',
    ])
    expect(await dialog.root.locator('.modal-footer button').allInnerTexts()).toEqual(['Close', 'Save Settings', 'Print Test'])
    expect(await dialog.field('ps-margin-left').getAttribute('placeholder')).toBe('0.1"')
    expect(await dialog.root.evaluate((el) => getComputedStyle(el.querySelector('.modal-dialog')!).maxWidth)).toBe('500px')
    // Every select shows its longest choice whole ("Thermal 80mm" among them): the text fits
    // the box between its paddings, the arrow's room included.
    const cutChoices = await dialog.root.evaluate((el) => {
      const measure = document.createElement('canvas').getContext('2d')!
      return [...el.querySelectorAll('select')].flatMap((select) => {
        const style = getComputedStyle(select)
        measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`
        const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
        return [...select.options].filter((o) => measure.measureText(o.text).width > room).map((o) => `${select.id}: ${o.text} (${Math.ceil(measure.measureText(o.text).width)} px in ${room} px)`)
      })
    })
    expect(cutChoices).toEqual([])
    await app.shot('print-settings')

    // The paper rule, each change kept on the device at once.
    await dialog.field('ps-paper').selectOption('thermal58')
    await expect.poll(() => savedSettings(app)).toMatchObject({ pageSize: 'thermal58', pageWidth: '50mm', pageHeight: '297mm', fontSize: '10px', headerFontSize: '12px' })
    await dialog.field('ps-paper').selectOption('A4')
    await expect.poll(() => savedSettings(app)).toMatchObject({ pageSize: 'A4', pageWidth: '', pageHeight: '', fontSize: '10px', headerFontSize: '12px' })
    await dialog.field('ps-paper').selectOption('thermal80')
    await expect.poll(() => savedSettings(app)).toMatchObject({ pageSize: 'thermal80', pageWidth: '72mm', fontSize: '12px' })

    // Copies stay within 1 to 99; an emptied field keeps the empty text.
    for (const [typed, kept] of [['150', 99], ['0', 1], ['', ''], ['3', 3]] as const) {
      await dialog.field('ps-copies').fill(typed)
      await expect.poll(async () => (await savedSettings(app)).copies).toBe(kept)
      expect(await dialog.field('ps-copies').inputValue()).toBe(String(kept))
    }
    await dialog.field('ps-margin-top').fill('0.25')
    await dialog.field('ps-margin-top').press('Tab')
    await dialog.field('ps-qr').selectOption({ label: 'No' })
    await expect.poll(async () => (await savedSettings(app)).margins).toEqual({ top: 0.25, bottom: 0, left: 0, right: 0 })
    await expect.poll(async () => (await savedSettings(app)).showQRCode).toBe(false)
    await dialog.field('ps-qr').selectOption({ label: 'Yes' })

    // A click beside the dialog does not close it; Escape does.
    await app.page.mouse.click(20, 700)
    await app.settle()
    expect(await dialog.root.isVisible()).toBe(true)
    await app.page.keyboard.press('Escape')
    await dialog.closed()

    // Online: the back end stores the record.
    await dialog.open()
    expect(await dialog.field('ps-copies').inputValue()).toBe('3')
    await dialog.button('Save Settings').click()
    await expect.poll(() => app.swal().innerText()).toContain('Print settings saved and synced to the server.')
    expect(await app.page.locator('.swal2-title').innerText()).toBe('Saved!')
    const local = await savedSettings(app)
    expect(await tillSettingsOfBackend(backend, 'TM-001')).toEqual(local)
    await app.swal().waitFor({ state: 'detached', timeout: 5000 })

    // A failed request: the error on a second line.
    await backend.addFault({ path: 'external/update-till-printSettings', kind: 'error', status: 500 })
    await dialog.button('Save Settings').click()
    await expect.poll(() => app.page.locator('.swal2-title').innerText()).toBe('Saved locally')
    expect(await app.swal().innerText()).toContain('Print settings saved on this device, but could not be synced to the server.')
    expect(await app.page.locator('.swal2-html-container small').innerText()).toBe('Request failed with status code 500')
    await app.page.locator('.swal2-confirm').click()
    await app.swal().waitFor({ state: 'detached' })

    // A refusal whose answer carries markup: shown as text, never read as markup.
    const hostile = '<img src=x onerror="window.__hit=1">Disk <b>full</b>'
    const endpoint = '**/apix/external/update-till-printSettings'
    await app.page.route(endpoint, (route) => {
      const headers = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': 'POST' }
      if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers })
      return route.fulfill({ status: 200, headers, json: { code: 200, message: 'Refused', body: { status: hostile } } })
    })
    await dialog.button('Save Settings').click()
    await expect.poll(() => app.page.locator('.swal2-title').innerText()).toBe('Saved locally')
    expect(await app.page.locator('.swal2-html-container small').innerText()).toBe(hostile)
    expect(await app.page.locator('.swal2-html-container img, .swal2-html-container small b').count()).toBe(0)
    expect(await app.page.evaluate(() => (window as { __hit?: number }).__hit)).toBeUndefined()
    await app.page.locator('.swal2-confirm').click()
    await app.swal().waitFor({ state: 'detached' })
    await app.page.unroute(endpoint)

    // Offline: kept on the device only, and sent before the back end's copy is laid over it.
    await dialog.field('ps-copies').fill('5')
    await browser.context.setOffline(true)
    await app.toast('Connection lost').waitFor()
    const before = (await backend.requests({ endpoint: 'external/update-till-printSettings' })).length
    await dialog.button('Save Settings').click()
    await expect.poll(() => app.swal().innerText()).toContain('They will sync to the server when you are online.')
    expect(await app.page.locator('.swal2-title').innerText()).toBe('Saved locally')
    await app.swal().waitFor({ state: 'detached', timeout: 5000 })
    expect(await app.page.locator('.swal2-confirm').isVisible()).toBe(false)
    expect(await backend.requests({ endpoint: 'external/update-till-printSettings' })).toHaveLength(before)
    expect(((await tillSettingsOfBackend(backend, 'TM-001')) as { copies: number }).copies).toBe(3)
    expect(await readLocal(app.page, 'printSettings', 'pendingPrintSettings')).toMatchObject({ settings: { copies: 5 } })

    // "Print Test" while the dialog is open: one job, the sample sale on the saved settings.
    await browser.context.setOffline(false)
    await app.host.clearCalls()
    await dialog.button('Print Test').click()
    await app.toast('Receipt printed successfully').waitFor()
    const calls = await app.host.callsOf('print_receipt_silent')
    expect(calls).toHaveLength(1)
    const args = calls[0]!.args as { htmlContent: string; settings: Record<string, unknown> }
    expect(args.settings).toEqual(await savedSettings(app))
    expect(args.htmlContent).toContain('stash ( decaf english breakfast)')
    expect(args.htmlContent).toContain('lush mosaic 8')
    expect(args.htmlContent).toContain('Test User')
    expect(args.htmlContent).toContain('₦3,950')
    expect(args.htmlContent).toMatch(/P A I D \| INV-\d{13}</)
    expect(args.htmlContent).toContain('alt="QR Code"')
    const prints = await app.host.prints()
    expect(prints.at(-1)).toMatchObject({ copies: 5 })

    // Every test print of the page's life shows the same id; a failed print says so.
    await app.host.setCommandAnswer('print_receipt_silent', { error: 'Failed to emit print event: gone' })
    await dialog.button('Print Test').click()
    await expect
      .poll(async () => (await app.host.callsOf('print_receipt_silent')).map((c) => c.error ?? 'answered'), {
        message: 'the second "Print Test" reached the host and was refused',
      })
      .toEqual(['answered', 'Failed to emit print event: gone'])
    await app.toast('Failed to print receipt').waitFor()
    await app.host.setCommandAnswer('print_receipt_silent', null)
    await dialog.button('Print Test').click()
    await expect.poll(async () => (await app.host.callsOf('print_receipt_silent')).length).toBe(3)
    const ids = (await app.host.callsOf('print_receipt_silent')).map((c) => /INV-(\d+)/.exec(String(c.args.htmlContent))?.[1])
    expect(new Set(ids).size).toBe(1)

    // A copy the printer did not take (no default printer): the failure, never the success.
    await app.toast('Receipt printed successfully').waitFor()
    await app.host.setPrintOutcome({ error: 'Printer not found' })
    await app.page.evaluate(() => document.querySelectorAll('.ajs-message').forEach((m) => m.remove()))
    await dialog.button('Print Test').click()
    await app.toast('Failed to print receipt').waitFor()
    expect(await app.toast('Receipt printed successfully').count()).toBe(0)
    await app.host.setPrintOutcome(null)

    await dialog.button('Close').click()
    await dialog.closed()

    // Back online, the next synchronisation (Alt+S) sends the kept settings before it lays
    // the back end's copy over the local one.
    await app.page.keyboard.press('Alt+s')
    await expect.poll(async () => ((await tillSettingsOfBackend(backend, 'TM-001')) as { copies: number }).copies, { timeout: 30_000 }).toBe(5)
    await expect.poll(() => readLocal(app.page, 'printSettings', 'pendingPrintSettings')).toBeUndefined()
    expect((await savedSettings(app)).copies).toBe(5)
  })
})
