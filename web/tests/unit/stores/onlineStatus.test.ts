import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { useLoaderStore } from '@/stores/loader'
import { installHostStub, removeHostStub, type HostStub } from '../hostStub'

function browserFlag(online: boolean) {
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(online)
}

// A probe answer the test releases when it wants.
function deferredProbe(stub: HostStub) {
  const pending: Array<(v: boolean) => void> = []
  stub.commands['check_online_status'] = () => new Promise<boolean>((resolve) => pending.push(resolve))
  return pending
}

describe('onlineStatus', () => {
  let stub: HostStub
  const removers: Array<() => void> = []

  beforeEach(() => {
    setActivePinia(createPinia())
    stub = installHostStub()
    vi.useFakeTimers()
  })

  afterEach(() => {
    removers.splice(0).forEach((r) => r())
    vi.useRealTimers()
    vi.restoreAllMocks()
    removeHostStub()
  })

  it('keeps one watch however often it is started: one probe a minute', async () => {
    const probes = deferredProbe(stub)
    const add = vi.spyOn(window, 'addEventListener')
    const status = useOnlineStatusStore()
    for (let i = 0; i < 10; i++) removers.push(status.initializeOnlineStatus())
    // The first call's check is still waiting, so the other nine start none.
    expect(stub.callsOf('check_online_status')).toHaveLength(1)
    expect(add.mock.calls.filter(([e]) => e === 'online')).toHaveLength(1)
    expect(add.mock.calls.filter(([e]) => e === 'offline')).toHaveLength(1)
    expect(new Set(removers).size).toBe(1)

    probes.shift()!(true)
    await vi.advanceTimersByTimeAsync(0)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(stub.callsOf('check_online_status')).toHaveLength(2)
    probes.shift()!(true)
    await vi.advanceTimersByTimeAsync(120_000)
    expect(stub.callsOf('check_online_status')).toHaveLength(3)
  })

  it('reads the browser flag at once, then the host answer until the next event', async () => {
    browserFlag(true)
    const probes = deferredProbe(stub)
    const status = useOnlineStatusStore()
    removers.push(status.initializeOnlineStatus())
    expect(status.online).toBe(true)

    probes.shift()!(false)
    await vi.advanceTimersByTimeAsync(0)
    expect(status.online).toBe(false)

    window.dispatchEvent(new Event('online'))
    expect(status.online).toBe(true)
    window.dispatchEvent(new Event('offline'))
    expect(status.online).toBe(false)
  })

  it('falls back to the browser flag when the probe is refused', async () => {
    browserFlag(false)
    stub.commands['check_online_status'] = () => {
      throw 'command check_online_status not found'
    }
    const status = useOnlineStatusStore()
    status.updateOnlineStatus(true)
    await status.checkOnlineStatus()
    expect(status.online).toBe(false)
    // The in-progress mark is cleared after a failure as well.
    browserFlag(true)
    await status.checkOnlineStatus()
    expect(status.online).toBe(true)
    expect(stub.callsOf('check_online_status')).toHaveLength(2)
  })

  it('stops the timer and listeners when the watch is removed; a later start installs a new one', async () => {
    stub.commands['check_online_status'] = () => true
    const status = useOnlineStatusStore()
    const remove = status.initializeOnlineStatus()
    await vi.advanceTimersByTimeAsync(0)
    remove()
    status.updateOnlineStatus(false)
    window.dispatchEvent(new Event('online'))
    expect(status.online).toBe(false)
    await vi.advanceTimersByTimeAsync(180_000)
    expect(stub.callsOf('check_online_status')).toHaveLength(1)

    const again = status.initializeOnlineStatus()
    removers.push(again)
    expect(again).not.toBe(remove)
    remove() // a stale remover leaves the new watch alone
    await vi.advanceTimersByTimeAsync(60_000)
    expect(stub.callsOf('check_online_status')).toHaveLength(3)
  })
})

describe('loader', () => {
  it('is one flag without a nesting count', () => {
    setActivePinia(createPinia())
    const loader = useLoaderStore()
    expect(loader.isLoading).toBe(false)
    loader.showLoader()
    loader.showLoader()
    loader.hideLoader()
    expect(loader.isLoading).toBe(false)
  })
})
