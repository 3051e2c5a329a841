import { describe, expect, it } from 'vitest'
import { TILLORA_STORE_NAMES, allValues, firstKey, openTilloraStore, tillStore } from '@/services/db'

describe('tilloraDB', () => {
  it('keeps fifteen stores in one database, each apart from the others', async () => {
    expect(TILLORA_STORE_NAMES).toHaveLength(15)
    // Opened side by side, as the page's modules do at start-up.
    await Promise.all(TILLORA_STORE_NAMES.map((name) => openTilloraStore(name).setItem('probe', { store: name, n: [1, 2] })))
    for (const name of TILLORA_STORE_NAMES) {
      expect(await openTilloraStore(name).getItem('probe')).toEqual({ store: name, n: [1, 2] })
    }
    const names = await new Promise<string[]>((resolve, reject) => {
      const req = indexedDB.open('tilloraDB')
      req.onsuccess = () => {
        // localForage keeps one probe store of its own beside ours.
        resolve([...req.result.objectStoreNames].filter((n) => !n.startsWith('local-forage')).sort())
        req.result.close()
      }
      req.onerror = () => reject(req.error)
    })
    expect(names).toEqual([...TILLORA_STORE_NAMES].sort())
  })

  it('lets every handle on a store see the same data, keys in ascending text order', async () => {
    await tillStore.clear()
    await tillStore.setItem('9', { id: 9 })
    await openTilloraStore('till').setItem('12', { id: 12 })
    expect(await firstKey(openTilloraStore('till'))).toBe('12')
    expect((await allValues<{ id: number }>(tillStore)).map((e) => e.key)).toEqual(['12', '9'])
    await tillStore.clear()
    expect(await firstKey(tillStore)).toBeNull()
  })
})
