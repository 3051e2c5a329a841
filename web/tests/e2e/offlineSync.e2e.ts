// The product cache and the upload queue in Chromium's own IndexedDB: what the unit
// tests (fake-indexeddb) cannot show. The page holds only the offlineSync store; it is
// built here and served beside the sample back end of the run.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest'
import { chromium, type BrowserContext, type Page } from 'playwright-core'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { build } from 'vite'
import { Backend, CHROMIUM_FLAGS } from './support'
import { CHROMIUM_PATH } from './support/chromium'
import { startStaticServer } from './support/staticServer'

type Probe = Record<string, (...args: unknown[]) => Promise<unknown>>
declare global {
  interface Window {
    probe: Probe
  }
}

describe('offlineSync in Chromium', () => {
  const backend = new Backend()
  let outDir: string
  let profile: string
  let site: { url: string; close(): Promise<void> }
  let context: BrowserContext
  let page: Page

  const call = <T>(name: string, ...args: unknown[]) =>
    page.evaluate(([n, a]) => window.probe[n as string](...(a as unknown[])), [name, args] as const) as Promise<T>

  async function openPage(): Promise<void> {
    page = await context.newPage()
    await page.goto(site.url)
    await page.waitForFunction(() => window.probe !== undefined)
    await call('setup', inject('backendUrl'))
  }

  beforeAll(async () => {
    await backend.reset()
    outDir = mkdtempSync(join(tmpdir(), 'tillora-offline-page-'))
    await build({
      configFile: false,
      logLevel: 'warn',
      root: resolve(__dirname, 'fixtures/offlineSyncPage'),
      base: './',
      resolve: { alias: { '@': resolve(__dirname, '../../src') } },
      build: { outDir, emptyOutDir: true, modulePreload: false },
    })
    site = await startStaticServer(outDir)
    profile = mkdtempSync(join(tmpdir(), 'tillora-offline-profile-'))
    context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_FLAGS })
    await openPage()
  })

  afterAll(async () => {
    await context?.close().catch(() => {})
    await site?.close()
    if (profile) rmSync(profile, { recursive: true, force: true })
    if (outDir) rmSync(outDir, { recursive: true, force: true })
  })

  it('reloads the catalogue into the cache and an equal search table', async () => {
    const r = await call<{ cached: number; sameRows: boolean }>('reload')
    expect(r.cached).toBeGreaterThan(200)
    expect(r.sameRows).toBe(true)
  })

  it('writes a queued sale with strict durability and the rebuildable table relaxed; both survive a reload of the page', async () => {
    const sale = await call<{ count: number; SID: number; stock: number }>('queueSale', '2512151030151')
    expect(sale.count).toBe(1)
    const log = await call<Array<{ db: string; stores: string[]; mode: string; durability: string }>>('transactions')
    const queueWrites = log.filter((t) => t.db === 'tilloraDB' && t.stores.includes('offlineInvoices') && t.mode === 'readwrite')
    expect(queueWrites.length).toBeGreaterThan(0)
    expect(queueWrites.every((t) => t.durability === 'strict')).toBe(true)
    const tableWrites = log.filter((t) => t.db === 'productSearchDB' && t.mode === 'readwrite')
    expect(tableWrites.length).toBeGreaterThan(0)
    expect(tableWrites.every((t) => t.durability === 'relaxed')).toBe(true)

    await page.close()
    await openPage()
    expect(await call('queued')).toEqual(['2512151030151'])
    expect(await call('stockOf', sale.SID)).toBe(sale.stock - 2)
  })

  it('never shows a reader an empty table while every row is rewritten', async () => {
    const r = await call<{ seen: number[]; rows: number; cached: number }>('scanDuringRebuild')
    expect(r.seen.length).toBeGreaterThan(2)
    expect(r.seen.every((n) => n > 0)).toBe(true)
    expect(r.rows).toBe(r.cached)
  })
})
