// Writes to the upload queues that must reach the disk before they count as done.
//
// A queued sale exists nowhere else until the back end has it, so its write asks
// IndexedDB for strict durability (the browser's default may acknowledge before the
// data is on disk). localForage offers no such option, so these writes open their own
// transaction on the connection that the localForage handle holds, with the same keys
// and values localForage uses; when that connection is not at hand they fall back to
// the handle's own write.
import type { TilloraStore } from '@/services/db'

interface ForageInternals {
  _dbInfo?: { db?: IDBDatabase | null; storeName?: string }
}

export function connectionOf(store: TilloraStore): { db: IDBDatabase; storeName: string } | null {
  const info = (store as unknown as ForageInternals)._dbInfo
  const db = info?.db
  const storeName = info?.storeName
  if (!db || !storeName || typeof db.transaction !== 'function') return null
  try {
    if (!db.objectStoreNames.contains(storeName)) return null
  } catch {
    return null
  }
  return { db, storeName }
}

function strictTransaction(
  store: TilloraStore,
  work: (os: IDBObjectStore) => IDBRequest,
): Promise<boolean> {
  const conn = connectionOf(store)
  if (!conn) return Promise.resolve(false)
  let tx: IDBTransaction
  try {
    tx = conn.db.transaction(conn.storeName, 'readwrite', { durability: 'strict' })
  } catch {
    // A closed or upgrading connection: localForage knows how to reconnect.
    return Promise.resolve(false)
  }
  return new Promise<boolean>((resolve, reject) => {
    let request: IDBRequest | null = null
    tx.oncomplete = () => resolve(true)
    tx.onabort = tx.onerror = () => reject(request?.error ?? tx.error ?? new Error('Queue write aborted'))
    try {
      request = work(tx.objectStore(conn.storeName))
    } catch (error) {
      try {
        tx.abort()
      } catch {
        // already finished
      }
      reject(error)
    }
  })
}

/** Error of `addQueueEntry` when the key is taken: a queued record is never replaced by another. */
export class QueueKeyTaken extends Error {
  constructor(readonly key: string) {
    super(`A queued record already uses the ID ${key}`)
    this.name = 'QueueKeyTaken'
  }
}

/** Stores a new entry; refuses a key that is already queued. Resolves once it is on disk. */
export async function addQueueEntry(store: TilloraStore, key: string, value: unknown): Promise<void> {
  await store.ready()
  try {
    if (await strictTransaction(store, (os) => os.add(value, key))) return
  } catch (error) {
    if ((error as DOMException | null)?.name === 'ConstraintError') throw new QueueKeyTaken(key)
    throw error
  }
  if ((await store.getItem(key)) !== null) throw new QueueKeyTaken(key)
  await store.setItem(key, value)
}

/** Stores or replaces an entry (a shift record is rewritten at close). */
export async function putQueueEntry(store: TilloraStore, key: string, value: unknown): Promise<void> {
  await store.ready()
  if (await strictTransaction(store, (os) => os.put(value, key))) return
  await store.setItem(key, value)
}

/** Removes an entry once the back end has confirmed it. */
export async function removeQueueEntry(store: TilloraStore, key: string): Promise<void> {
  await store.ready()
  if (await strictTransaction(store, (os) => os.delete(key))) return
  await store.removeItem(key)
}
