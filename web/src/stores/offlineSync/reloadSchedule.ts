// The full reload's clock and schedule: the time of the last finished reload (kept on
// the device, so the reload dialog shows it after a restart), a reload every 5 hours,
// and, while a reload cannot be done, a retry every 3 minutes up to 20 times.
import { markRaw, ref, shallowRef } from 'vue'
import { STORE_KEYS } from '@/services/db'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { productsStore } from './catalogue'
import { logError, logInfo } from '@/utils/log'

type Timer = ReturnType<typeof setInterval>

// Timer handles are objects under Node; they must not be made reactive.
function rawTimer(t: Timer): Timer {
  return typeof t === 'object' && t !== null ? markRaw(t) : t
}

/** When the last full reload finished. */
export class LastReload {
  readonly lastProductsReloadTime = ref<string | null>(null)

  /** The time in the device's format, "Never" before the first reload. */
  get text(): string {
    const time = this.lastProductsReloadTime.value
    if (!time) return 'Never'
    try {
      const date = new Date(time)
      if (Number.isNaN(date.getTime())) throw new RangeError('Invalid time value')
      return date.toLocaleString()
    } catch (error) {
      logError('Error formatting last products reload time:', error)
      return time
    }
  }

  /** Marks a finished reload, here and on the device. */
  async stamp(time: string): Promise<void> {
    this.lastProductsReloadTime.value = time
    await this.save(time)
  }

  async save(time: string): Promise<void> {
    try {
      await productsStore.setItem(STORE_KEYS.lastProductsReloadTime, time)
    } catch (error) {
      logError('Error saving last products reload time to LocalForage:', error)
    }
  }

  async load(): Promise<void> {
    try {
      const time = await productsStore.getItem<string>(STORE_KEYS.lastProductsReloadTime)
      // A reload that finished meanwhile is newer than what was stored.
      if (time && !this.lastProductsReloadTime.value) this.lastProductsReloadTime.value = time
    } catch (error) {
      logError('Error loading last products reload time from LocalForage:', error)
    }
  }
}

/** A full reload, with the name of its occasion. */
type Reload = (mode: 'periodic' | 'retry') => Promise<void>

/** The reload's timers. */
export class ReloadSchedule {
  readonly PRODUCTS_RELOAD_INTERVAL_MS = ref(18_000_000)
  readonly RETRY_INTERVAL_MS = ref(180_000)
  readonly MAX_RETRY_ATTEMPTS = ref(20)
  readonly productsReloadInterval = shallowRef<Timer | null>(null)
  readonly productsRetryInterval = shallowRef<Timer | null>(null)
  readonly isRetryingProductsReload = ref(false)
  readonly retryAttempts = ref(0)

  start(reload: Reload): void {
    void this.attempt(reload)
    if (this.productsReloadInterval.value) clearInterval(this.productsReloadInterval.value)
    this.productsReloadInterval.value = rawTimer(
      setInterval(() => {
        logInfo('Running scheduled products reload (5-hour interval)')
        void this.attempt(reload)
      }, this.PRODUCTS_RELOAD_INTERVAL_MS.value),
    )
    logInfo('Periodic products reload scheduled every 5 hours')
  }

  stop(): void {
    if (this.productsReloadInterval.value) {
      clearInterval(this.productsReloadInterval.value)
      this.productsReloadInterval.value = null
      logInfo('Periodic products reload stopped')
    }
    if (this.productsRetryInterval.value) {
      clearInterval(this.productsRetryInterval.value)
      this.productsRetryInterval.value = null
      this.isRetryingProductsReload.value = false
      this.retryAttempts.value = 0
      logInfo('Products reload retry mode stopped')
    }
  }

  async attempt(reload: Reload): Promise<void> {
    logInfo('Attemted Product Reload')
    if (!useOnlineStatusStore().online) {
      logInfo('Scheduled products reload skipped - device is offline')
      this.startRetry(reload)
      return
    }
    try {
      await reload('periodic')
      this.endRetry()
      logInfo('Products reload successful, retry mode deactivated')
    } catch (error) {
      logError('Error during scheduled products reload:', error)
      this.startRetry(reload)
    }
  }

  startRetry(reload: Reload): void {
    if (this.isRetryingProductsReload.value) return
    this.isRetryingProductsReload.value = true
    this.retryAttempts.value = 0
    logInfo('Starting products reload retry mode (every 3 minutes)')
    this.productsRetryInterval.value = rawTimer(setInterval(() => this.retryOnce(reload), this.RETRY_INTERVAL_MS.value))
  }

  private retryOnce(reload: Reload): void {
    this.retryAttempts.value += 1
    logInfo(`Products reload retry attempt ${this.retryAttempts.value} of ${this.MAX_RETRY_ATTEMPTS.value}`)
    if (useOnlineStatusStore().online) {
      reload('retry').then(
        () => {
          this.endRetry()
          logInfo('Products reload retry successful, resuming normal schedule')
        },
        (error) => logError('Error during products reload retry:', error),
      )
    } else {
      logInfo('Products reload retry skipped - still offline')
    }
    if (this.retryAttempts.value >= this.MAX_RETRY_ATTEMPTS.value) {
      logInfo('Maximum retry attempts reached, stopping retry mode')
      this.endRetry()
    }
  }

  /** Leaves retry mode (stops its timer). */
  endRetry(): void {
    if (this.productsRetryInterval.value) clearInterval(this.productsRetryInterval.value)
    this.productsRetryInterval.value = null
    this.isRetryingProductsReload.value = false
    this.retryAttempts.value = 0
  }
}
