import { describe, expect, it } from 'vitest'
import { TILLORA_STORE_NAMES, openTilloraStore, tillStore } from '@/services/db'

function openedDatabase(): Promise<{ version: number; stores: string[] }> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('tilloraDB')
    request.onsuccess = () => {
      resolve({ version: request.result.version, stores: [...request.result.objectStoreNames].sort() })
      request.result.close()
    }
    request.onerror = () => reject(request.error)
  })
}

// Its own file: the database must not exist yet when the page's first handles open it.
describe('tilloraDB on its first day', () => {
  it('is made with every store at once, so that no handle in use is cut off by a later one', async () => {
    await tillStore.getItem('till')
    // Created in the first opening: no later version change closes the connection in use.
    expect(await openedDatabase()).toEqual({
      version: 1,
      stores: [...TILLORA_STORE_NAMES, 'local-forage-detect-blob-support'].sort(),
    })
    let reading = true
    const reads = (async () => {
      let n = 0
      for (; reading; n++) await tillStore.getItem('till')
      return n
    })()
    const firstUses = TILLORA_STORE_NAMES.map((name) => openTilloraStore(name).setItem('probe', name))
    const settled = await Promise.allSettled(firstUses)
    reading = false
    expect(await reads).toBeGreaterThan(0)
    expect(settled.filter((s) => s.status === 'rejected')).toEqual([])
    expect((await openedDatabase()).version).toBe(1)
    expect(openTilloraStore('till')).toBe(tillStore)
  })
})
