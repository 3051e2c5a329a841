// Whether the back end is taken as reachable: the browser's flag at once, then the
// host's probe of the back-end host, repeated every minute.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { invokeCommand } from '@/services/hostBridge'

export const ONLINE_CHECK_INTERVAL_MS = 60_000

function browserOnline(): boolean {
  return typeof navigator === 'undefined' ? true : navigator.onLine
}

export const useOnlineStatusStore = defineStore('onlineStatus', () => {
  const online = ref<boolean>(browserOnline())

  let running: Promise<void> | null = null
  let removeWatch: (() => void) | null = null

  async function probe(): Promise<void> {
    online.value = browserOnline()
    try {
      online.value = (await invokeCommand('check_online_status')) === true
    } catch {
      online.value = browserOnline()
    }
  }

  function checkOnlineStatus(): Promise<void> {
    // A running check is not repeated: later callers wait for its result.
    running ??= probe().finally(() => {
      running = null
    })
    return running
  }

  function updateOnlineStatus(flag: boolean): void {
    online.value = flag
  }

  /**
   * Starts a check and makes sure the one watch of the page is installed (browser
   * events and the 60-second probe). Returns at once the function that removes it.
   */
  function initializeOnlineStatus(): () => void {
    void checkOnlineStatus()
    if (!removeWatch) {
      const goOnline = () => updateOnlineStatus(true)
      const goOffline = () => updateOnlineStatus(false)
      window.addEventListener('online', goOnline)
      window.addEventListener('offline', goOffline)
      const timer = setInterval(() => void checkOnlineStatus(), ONLINE_CHECK_INTERVAL_MS)
      const remove = () => {
        clearInterval(timer)
        window.removeEventListener('online', goOnline)
        window.removeEventListener('offline', goOffline)
        // A stale remover called again must not drop a newer watch.
        if (removeWatch === remove) removeWatch = null
      }
      removeWatch = remove
    }
    return removeWatch
  }

  return { online, checkOnlineStatus, initializeOnlineStatus, updateOnlineStatus }
})
