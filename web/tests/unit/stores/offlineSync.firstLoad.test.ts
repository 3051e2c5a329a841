// What a failed full product load tells: a till that had products keeps them and says
// so; a till that had none says that nothing could be loaded and how to try again.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { productsStore } from '@/stores/offlineSync/catalogue'
import { IncompleteReload } from '@/stores/offlineSync/fullReload'
import { readStoredList } from '@/stores/offlineSync/productParts'
import { seatTill, useBackendAndFreshPage, type Backend } from '../offlineSyncSupport'

let backend: Backend

useBackendAndFreshPage((b) => (backend = b), () => {})
afterEach(() => {
  vi.restoreAllMocks()
})

/** The cached product list, in whichever form it is stored; null when there is none. */
async function storedProducts(): Promise<unknown[] | null> {
  const { list } = await readStoredList(productsStore)
  return list.length ? list : null
}

const RETRY = 'Use "Reload Products" in the settings menu to try again.'

const failures: Array<[string, Record<string, unknown>, RegExp]> = [
  ['the second page is dropped', { path: 'stock/fetchAllStock', kind: 'drop', skip: 1 }, /received 100 of \d+ products: /],
  ['the first page fails', { path: 'stock/fetchAllStock', kind: 'error', status: 500, text: 'Database unavailable' }, /received 0 of \d+ products: Database unavailable\. /],
  ['the count fails', { path: 'stock/countAllStock', kind: 'error', status: 503, text: 'Stock service down' }, /Stock service down/],
]

type Sync = Awaited<ReturnType<typeof seatTill>>['sync']

async function failedLoad(sync: Sync, fault: Record<string, unknown>): Promise<Error> {
  await backend.control('POST', 'faults', fault)
  return sync.fetchAllStocksAndSave('reset').catch((e: Error) => e) as Promise<Error>
}

describe('a full load that fails', () => {
  it.each(failures)('on a till without products (%s) says none could be loaded and how to retry', async (_name, fault, detail) => {
    const { sync } = await seatTill()
    const failure = await failedLoad(sync, fault)
    expect(failure).toBeInstanceOf(IncompleteReload)
    expect(failure.message).toMatch(/^No products could be loaded: /)
    expect(failure.message).toMatch(detail)
    expect(failure.message.endsWith(RETRY)).toBe(true)
    expect(failure.message).not.toContain('previous products')
    expect(await storedProducts()).toBeNull()
  })

  it.each(failures.slice(0, 2))('on a till with products (%s) says they were kept', async (_name, fault, detail) => {
    const { sync } = await seatTill()
    await sync.fetchAllStocksAndSave('reset')
    const before = await storedProducts()
    expect(before?.length).toBeGreaterThan(0)

    const failure = await failedLoad(sync, fault)
    expect(failure).toBeInstanceOf(IncompleteReload)
    expect(failure.message).toMatch(/^Products could not be reloaded: /)
    expect(failure.message).toMatch(detail)
    expect(failure.message.endsWith('The previous products were kept.')).toBe(true)
    expect(await storedProducts()).toEqual(before)
  })

  it('on a till with products passes a failed count on unchanged', async () => {
    const { sync } = await seatTill()
    await sync.fetchAllStocksAndSave('reset')
    const failure = await failedLoad(sync, failures[2]![1])
    expect(failure).not.toBeInstanceOf(IncompleteReload)
    expect((failure as { response?: { status?: number } }).response?.status).toBe(503)
  })

  it('then succeeds once the back end answers again', async () => {
    const { sync } = await seatTill()
    await failedLoad(sync, failures[1]![1])
    await sync.fetchAllStocksAndSave('reset')
    expect((await storedProducts())?.length).toBeGreaterThan(200)
  })
})
