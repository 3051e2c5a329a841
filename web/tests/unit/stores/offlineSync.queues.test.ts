// The upload queues and the synchronisation run, against the sample back end (and a
// scripted client where time or an answer the back end never gives matters).
import { afterEach, describe, expect, it, vi } from 'vitest'
import { AxiosError, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios'
import { api } from '@/services/api'
import { deletedCartStore, offlineBalanceStore, offlineInvoicesStore } from '@/services/db'
import { useLoaderStore } from '@/stores/loader'
// @ts-expect-error the sample back end is plain JavaScript without type declarations
import { sale } from '../../../../sample-backend/testkit/helpers.mjs'
import { seatTill, useBackendAndFreshPage, type Backend, type Page } from '../offlineSyncSupport'
import { until } from '../until'

let backend: Backend
let page: Page

useBackendAndFreshPage((b) => (backend = b), (p) => (page = p))
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const invoice = (id: string, over: Record<string, unknown> = {}) => sale({ uniqueID: id, tillSessionID: '2512150800001', ...over })
const cart = (id: string) => ({ uniqueID: id, tillID: 101, storeID: 1, userID: 11, delTimeStamp: '2025-12-15 10:31:00', cartIDs: [1001] })
const shift = (id: string, isActive: 0 | 1, userID = 11) => ({
  uniqueID: id, userAgent: 'TM-001', storeID: 1, userID, openBy: userID, closeBy: isActive ? userID : 0,
  tendered: { Open: 1000, Cash: 0, POS: 0, Transfer: 0, PettyExp: 0, ExpDesc: 0 },
  openTimeStamp: '2025-12-15 08:00:00', closeTimeStamp: isActive ? '2025-12-15 18:00:00' : '0000-00-00 00:00:00', isActive,
})

async function posted(endpoint: string): Promise<string[]> {
  return (await backend.requests(endpoint)).filter((r) => r.method === 'POST').map((r) => String(r.body?.uniqueID))
}

function calls(spy: unknown): unknown[][] {
  return (spy as { mock: { calls: unknown[][] } }).mock.calls
}

describe('one record', () => {
  it('refused twice, then accepted: three requests at once, then the entry goes', async () => {
    const { sync } = await seatTill()
    await sync.queueOfflineInvoice(invoice('2512151030151'))
    await backend.control('POST', 'faults', { path: 'invoices/syncOfflineInvoices', kind: 'refuse', times: 2 })
    // Refusals are retried without a wait: on a clock that never moves the pass still ends.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await sync.syncOfflineInvoices('periodic')
    expect(await posted('invoices/syncOfflineInvoices')).toEqual(['2512151030151', '2512151030151', '2512151030151'])
    expect(await offlineInvoicesStore.keys()).toEqual([])
    expect(sync.offlineInvoicesCount).toBe(0)
    expect(sync.swalWarning).not.toHaveBeenCalled()
  })

  it.each([
    ['a wrong echo', { kind: 'wrongEcho', always: true }],
    ['a missing echo', { kind: 'missingEcho', always: true }],
  ])('%s removes nothing and counts as failed', async (_name, fault) => {
    const { sync } = await seatTill()
    // The entry the wrong echo names (the sent ID with "9" appended) must survive too.
    await sync.queueOfflineInvoice(invoice('2512151030151'))
    await sync.queueOfflineInvoice(invoice('25121510301519'))
    await backend.control('POST', 'faults', { path: 'invoices/syncOfflineInvoices', ...fault })
    await sync.syncOfflineInvoices('periodic')
    expect((await offlineInvoicesStore.keys()).sort()).toEqual(['2512151030151', '25121510301519'])
    expect(sync.offlineInvoicesCount).toBe(2)
    expect(calls(sync.swalWarning)).toEqual([
      ['Sync Partially Complete', 'Successfully synced 0 invoices. Failed to sync 2 invoices.'],
    ])
  })

  it('counts the queue from its keys: three sales queued, one uploaded, two left', async () => {
    const { sync } = await seatTill()
    for (const id of ['2512151030151', '2512151030152', '2512151030153']) await sync.queueOfflineInvoice(invoice(id))
    expect(sync.offlineInvoicesCount).toBe(3)
    await backend.control('POST', 'faults', { path: 'invoices/syncOfflineInvoices', kind: 'refuse', always: true, skip: 1 })
    await sync.syncOfflineInvoices('periodic')
    expect(sync.offlineInvoicesCount).toBe(2)
    expect(await sync.initializeOfflineSync()).toBe(true)
    expect(sync.offlineInvoicesCount).toBe(2)
  })

  it('never replaces a queued sale by another with the same ID', async () => {
    const { sync } = await seatTill()
    await sync.queueOfflineInvoice(invoice('2512151030151', { totalDue: 1 }))
    await expect(sync.queueOfflineInvoice(invoice('2512151030151', { totalDue: 2 }))).rejects.toThrow(/already uses the ID/)
    expect(await offlineInvoicesStore.getItem('2512151030151')).toMatchObject({ totalDue: 1 })
  })
})

describe('retries of failed requests', () => {
  // Every request fails at the transport; the time of each is noted.
  function failingClient(): { times: number[]; restore(): void } {
    const times: number[] = []
    const previous = api.defaults.adapter
    const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
      times.push(Date.now())
      throw new AxiosError('Network Error', 'ERR_NETWORK', config)
    }
    api.defaults.adapter = adapter
    return { times, restore: () => void (api.defaults.adapter = previous) }
  }

  it('sends a record that always fails at about 0, 1 and 3 s, then reports it', async () => {
    const { sync } = await seatTill()
    await sync.queueOfflineInvoice(invoice('2512151030151'))
    const client = failingClient()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
    try {
      const pass = sync.syncOfflineInvoices('periodic')
      // The local database answers on real time; the waits between attempts run on the fake clock.
      for (let sent = 1; sent <= 3; sent++) {
        await until(() => expect(client.times.length).toBe(sent))
        await vi.advanceTimersByTimeAsync(sent * 1_000)
      }
      await pass
    } finally {
      client.restore()
    }
    const t0 = client.times[0]
    expect(client.times.map((t) => t - t0)).toEqual([0, 1_000, 3_000])
    expect(await offlineInvoicesStore.keys()).toEqual(['2512151030151'])
    expect(calls(sync.swalWarning)).toEqual([
      ['Sync Partially Complete', 'Successfully synced 0 invoices. Failed to sync 1 invoices.'],
    ])
    expect(page.logs.filter((l) => l.includes('Retrying...'))).toHaveLength(2)
  })
})

describe('shift records', () => {
  // The back end's answer to a shift upload, chosen per test.
  function shiftAnswer(isActive: number): { restore(): void } {
    const previous = api.defaults.adapter
    const adapter: AxiosAdapter = async (config) => {
      const sent = JSON.parse(String(config.data))
      return {
        data: { code: 200, message: 'Successful', body: { status: 'success', data: { uniqueID: sent.uniqueID, isActive } } },
        status: 200, statusText: 'OK', headers: {}, config,
      }
    }
    api.defaults.adapter = adapter
    return { restore: () => void (api.defaults.adapter = previous) }
  }

  it.each([
    { local: 0 as const, remote: 0, user: 11, kept: true, closedRemotely: false },
    { local: 1 as const, remote: 0, user: 11, kept: true, closedRemotely: false },
    { local: 1 as const, remote: 1, user: 11, kept: false, closedRemotely: false },
    { local: 0 as const, remote: 1, user: 11, kept: false, closedRemotely: true },
    { local: 0 as const, remote: 1, user: 12, kept: false, closedRemotely: false },
  ])('local $local, back end $remote, shift of user $user: kept $kept', async ({ local, remote, user, kept, closedRemotely }) => {
    const { sync, auth } = await seatTill()
    const logout = vi.spyOn(auth, 'logout').mockResolvedValue(undefined)
    await offlineBalanceStore.setItem('2512150800001', shift('2512150800001', local, user))
    const answer = shiftAnswer(remote)
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      await sync.syncOfflineBalance('periodic')
    } finally {
      answer.restore()
    }
    expect(await offlineBalanceStore.keys()).toEqual(kept ? ['2512150800001'] : [])
    const warned = calls(sync.swalWarning).some((c) => c[0] === 'Shift Closed Remotely')
    expect(warned).toBe(closedRemotely)
    vi.advanceTimersByTime(2_999)
    expect(logout).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(logout).toHaveBeenCalledTimes(closedRemotely ? 1 : 0)
  })

  it('a shift closed in the back office logs its user out through the next run', async () => {
    const { sync, auth } = await seatTill()
    const logout = vi.spyOn(auth, 'logout')
    await offlineBalanceStore.setItem('2512150800001', shift('2512150800001', 0))
    await sync.syncOfflineBalance('periodic')
    expect(await offlineBalanceStore.keys()).toEqual(['2512150800001']) // open: sent at every run
    await backend.control('POST', 'shifts/close', { uniqueID: '2512150800001' })
    await sync.syncOfflineOnlineData('syncNow')
    expect(await offlineBalanceStore.keys()).toEqual([])
    // The closing dialog stays: "Synchronized!" does not replace it.
    expect(calls(sync.swalWarning).map((c) => c[0])).toEqual(['Shift Closed Remotely'])
    expect(sync.swalSuccess).not.toHaveBeenCalled()
    await until(() => expect(logout).toHaveBeenCalled())
    expect(auth.userD).toBeNull()
  }, 15_000)
})

describe('the synchronisation run', () => {
  async function queueOneOfEach(sync: Awaited<ReturnType<typeof seatTill>>['sync']) {
    for (const id of ['2512151030151', '2512151030152', '2512151030153']) await sync.queueOfflineInvoice(invoice(id))
    await deletedCartStore.setItem('2512151031001', cart('2512151031001'))
    await offlineBalanceStore.setItem('2512150800001', shift('2512150800001', 1))
  }

  it('sends each record once when runs and passes overlap', async () => {
    const { sync } = await seatTill()
    await queueOneOfEach(sync)
    await backend.control('POST', 'faults', { path: 'invoices/syncOfflineInvoices', kind: 'delay', ms: 60, always: true })
    const progress: string[] = []
    await Promise.all([
      sync.syncOfflineOnlineData('periodic'),
      sync.syncOfflineOnlineData('syncNow', { onProgress: (t) => progress.push(t) }),
      sync.syncOfflineInvoices('periodic'),
      sync.syncOfflineDeletedCart('periodic'),
    ])
    expect((await posted('invoices/syncOfflineInvoices')).sort()).toEqual(['2512151030151', '2512151030152', '2512151030153'])
    expect(await posted('till/syncOfflineDeletedCart')).toEqual(['2512151031001'])
    expect(await posted('till/syncOfflineBalance')).toEqual(['2512150800001'])
    // The cashier's run waited for the background one, then ran and answered.
    expect(progress[0]).toBe('Fetching updated products...')
    expect(calls(sync.swalSuccess)).toEqual([['Synchronized!', 'Uploaded/Downloaded', false]])
    expect(sync.isFetching).toBe(false)
    expect(await offlineInvoicesStore.keys()).toEqual([])
  })

  it('"Sync Now" pressed three times during a background run runs once after it', async () => {
    const { sync } = await seatTill()
    await queueOneOfEach(sync)
    await backend.control('POST', 'faults', { path: 'invoices/syncOfflineInvoices', kind: 'delay', ms: 60, always: true })
    const background = sync.syncOfflineOnlineData('periodic')
    await Promise.all([background, ...[1, 2, 3].map(() => sync.syncOfflineOnlineData('syncNow'))])
    expect(calls(sync.swalSuccess)).toEqual([['Synchronized!', 'Uploaded/Downloaded', false]])
    expect((await backend.requests('stock/fetchUpdatedStock')).length).toBe(2)
  })

  it('in mode "syncNow" says "Synchronized!" only when everything went up', async () => {
    const { sync } = await seatTill()
    await queueOneOfEach(sync)
    const counts: unknown[] = []
    await sync.syncOfflineOnlineData('syncNow', { onSyncCounts: (c) => counts.push(c) })
    expect(counts).toEqual([{ invoices: 3, balance: 1, deletedCarts: 1, till: 1 }])
    expect(calls(sync.swalSuccess)).toEqual([['Synchronized!', 'Uploaded/Downloaded', false]])
    expect(sync.swalWarning).not.toHaveBeenCalled()
  })

  it('in mode "syncNow" shows every pass summary together instead of "Synchronized!"', async () => {
    const { sync } = await seatTill()
    await queueOneOfEach(sync)
    await backend.control('POST', 'faults', { rules: [
      { path: 'invoices/syncOfflineInvoices', kind: 'refuse', always: true, match: { uniqueID: '2512151030152' } },
      { path: 'till/syncOfflineDeletedCart', kind: 'refuse', always: true },
    ] })
    await sync.syncOfflineOnlineData('syncNow')
    expect(sync.swalSuccess).not.toHaveBeenCalled()
    const [[title, text]] = calls(sync.swalWarning) as [[string, string[]]]
    expect(title).toBe('Sync Partially Complete')
    expect([...text].sort()).toEqual([
      'Successfully synced 0 deleted carts. Failed to sync 1 deleted carts.',
      'Sync Partially Complete: Successfully synced 2 invoices. Failed to sync 1 invoices.',
    ].sort())
    expect(useLoaderStore().isLoading).toBe(false)
  })

  it.each([
    { name: 'logged in, no till registered yet', store: true, user: true, till: false, dedicated: 0 },
    { name: 'a fresh device: no till, no store, nobody logged in', store: false, user: false, till: false, dedicated: 0 },
    { name: 'the lock screen of a dedicated-cashier store', store: true, user: false, till: true, dedicated: 1 },
  ])('$name: skips what it cannot do, uploads, and waits for the uploads', async ({ store, user, till, dedicated }) => {
    const { sync, auth } = await seatTill({ till, user: user ? undefined : null, store: { dedicatedCashier: dedicated } })
    if (!store) auth.activeStoreD = null
    await queueOneOfEach(sync)
    await backend.control('POST', 'faults', { path: 'invoices/syncOfflineInvoices', kind: 'delay', ms: 30, always: true })
    await expect(sync.syncOfflineOnlineData('periodic')).resolves.toBeUndefined()
    // Resolved only after the uploads: the queues are empty by now.
    expect(await offlineInvoicesStore.keys()).toEqual([])
    expect(await deletedCartStore.keys()).toEqual([])
    expect(sync.isFetching).toBe(false)
    expect(await backend.requests('invoices/unpaidInvoices')).toEqual([])
    if (!till) expect(await backend.requests('stock/fetchUpdatedStock')).toEqual([])
    expect(page.logs.some((l) => l.startsWith('error Error syncing offline data:'))).toBe(false)
  })

  it('offline, asked for: the error dialog and no request', async () => {
    const { sync } = await seatTill()
    await queueOneOfEach(sync)
    Object.defineProperty(navigator, 'onLine', { value: false, configurable: true })
    try {
      await sync.syncOfflineOnlineData('syncNow')
    } finally {
      Object.defineProperty(navigator, 'onLine', { value: true, configurable: true })
    }
    expect(calls(sync.swalError)).toEqual([['Synchronization failed', 'No Internet, Will Sync Later When Internet is Back!']])
    expect(await backend.requests()).toEqual([])
    expect(sync.isFetching).toBe(false)
  })

  it('an empty queue sends nothing and says nothing', async () => {
    const { sync } = await seatTill()
    const progress: string[] = []
    await sync.syncOfflineInvoices('syncNow', (t) => progress.push(t))
    expect(await backend.requests('invoices/syncOfflineInvoices')).toEqual([])
    expect(progress).toEqual([])
    expect(sync.swalWarning).not.toHaveBeenCalled()
    expect(sync.swalError).not.toHaveBeenCalled()
  })
})
