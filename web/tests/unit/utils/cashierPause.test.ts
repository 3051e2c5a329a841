import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { CASHIER_PAUSE_CEILING_MS, CASHIER_PAUSE_MS, cashierPause } from '@/utils/cashierPause'

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'performance'] }))
afterEach(() => vi.useRealTimers())

it('lets background work go on only once the cashier has left keys and pointer alone for a while', async () => {
  let done = false
  await cashierPause().then(() => (done = true))
  expect(done).toBe(true)

  done = false
  window.dispatchEvent(new KeyboardEvent('keydown', { key: '4' }))
  void cashierPause().then(() => (done = true))
  await vi.advanceTimersByTimeAsync(CASHIER_PAUSE_MS - 50)
  // A click before the pause has passed starts it again.
  window.dispatchEvent(new Event('pointerdown'))
  await vi.advanceTimersByTimeAsync(CASHIER_PAUSE_MS - 10)
  expect(done).toBe(false)
  await vi.advanceTimersByTimeAsync(20)
  expect(done).toBe(true)
})

it('under keys that never pause, lets background work go on once the ceiling has passed', async () => {
  let done = false
  window.dispatchEvent(new KeyboardEvent('keydown', { key: '4' }))
  void cashierPause().then(() => (done = true))
  // A scanner's burst every 200 ms: never the pause the wait asks for.
  for (let waited = 0; waited + 200 < CASHIER_PAUSE_CEILING_MS; waited += 200) {
    await vi.advanceTimersByTimeAsync(200)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: '4' }))
  }
  expect(done).toBe(false)
  await vi.advanceTimersByTimeAsync(200)
  expect(done).toBe(true)
})
