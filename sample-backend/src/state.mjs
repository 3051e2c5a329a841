// The back end's world: every record the endpoints read and write, kept in memory and,
// when asked, in one JSON file (written whole, atomically, shortly after each change).
import bcrypt from 'bcryptjs'
import { readFileSync, writeFileSync, renameSync, existsSync, mkdirSync } from 'node:fs'
import { dirname } from 'node:path'
import { seedWorld } from './seed.mjs'
import { generateCatalogue } from './catalogue.mjs'

const hashCache = new Map()

/** bcrypt hash of a password; one hash per (password, cost) per process keeps restarts quick. */
export function hashPassword(plain, cost = 10) {
  const key = `${cost}\u0000${plain}`
  if (!hashCache.has(key)) hashCache.set(key, bcrypt.hashSync(String(plain), cost))
  return hashCache.get(key)
}

const sameId = (a, b) => a != null && b != null && String(a) === String(b)

export class BackendState {
  constructor(data) {
    this.data = normalise(data)
    this.onChange = null
    this.rowCache = new Map()
  }

  static fromSeed(name) {
    return new BackendState(seedWorld(name))
  }

  static fromFile(file, seedName) {
    if (existsSync(file)) return new BackendState(JSON.parse(readFileSync(file, 'utf8')))
    return BackendState.fromSeed(seedName)
  }

  /** Replaces the whole world (control API and reset). */
  replace(data) {
    this.data = normalise(data)
    this.catalogueChanged()
    this.changed()
  }

  /** Filtered catalogue views are cached (a 50k catalogue is paged 500 times); any change drops them. */
  catalogueChanged() {
    this.rowCache.clear()
  }

  cachedRows(key, compute) {
    if (!this.rowCache.has(key)) {
      if (this.rowCache.size > 32) this.rowCache.clear()
      this.rowCache.set(key, compute())
    }
    return this.rowCache.get(key)
  }

  changed() {
    if (this.onChange) this.onChange()
  }

  toJSON() {
    return this.data
  }

  saveTo(file) {
    mkdirSync(dirname(file), { recursive: true })
    const tmp = `${file}.${process.pid}.tmp`
    writeFileSync(tmp, JSON.stringify(this.data))
    renameSync(tmp, file)
  }

  // --- look-ups -------------------------------------------------------------------
  store(id) { return this.data.stores.find((s) => sameId(s.id, id)) ?? null }
  till(id) { return this.data.tills.find((t) => sameId(t.id, id)) ?? null }
  tillByCode(storeID, code) {
    return this.data.tills.find((t) => sameId(t.storeID, storeID) && String(t.code) === String(code)) ?? null
  }
  user(id) { return this.data.users.find((u) => sameId(u.id, id)) ?? null }
  userByName(username) {
    const name = String(username ?? '').trim().toLowerCase()
    return this.data.users.find((u) => u.username.toLowerCase() === name) ?? null
  }
  usersOf(storeID) { return this.data.users.filter((u) => u.stores.some((s) => sameId(s, storeID))) }
  userReaches(user, storeID) { return !!user && user.stores.some((s) => sameId(s, storeID)) }
  tillsOf(storeID) { return this.data.tills.filter((t) => sameId(t.storeID, storeID)) }
  catalogue(storeID) {
    const key = String(storeID)
    if (!this.data.catalogues[key]) this.data.catalogues[key] = []
    return this.data.catalogues[key]
  }
  stockUpdates(storeID) {
    const key = String(storeID)
    if (!this.data.stockUpdates[key]) this.data.stockUpdates[key] = []
    return this.data.stockUpdates[key]
  }
  tillCursor(till) { return this.data.tillCursors[String(till.id)] ?? 0 }
  setTillCursor(till, value) { this.data.tillCursors[String(till.id)] = value }

  // --- records as the till receives them --------------------------------------------
  publicStore(store) {
    const { ...copy } = store
    return copy
  }

  publicTill(till) {
    const store = this.store(till.storeID)
    return {
      id: till.id, code: till.code, name: till.name, storeID: till.storeID, assigned: till.assigned,
      printSettings: till.printSettings ?? '', LogoVer: store?.LogoVer ?? '', status: 'active',
    }
  }

  publicUser(user, storeID) {
    return {
      id: user.id, username: user.username, name: user.name, title: user.title, gender: user.gender,
      roles: [...user.roles], password: user.password, dp: user.dp ?? '', DPVer: user.DPVer ?? '',
      storeID: storeID ?? user.stores[0] ?? null, status: 'active',
    }
  }

  /** Object names of every picture the storage host holds. */
  pictureNames() {
    const names = { storesDP: new Set(), usersDP: new Set() }
    for (const s of this.data.stores) if (s.LogoVer) names.storesDP.add(s.LogoVer)
    for (const u of this.data.users) if (u.DPVer) names.usersDP.add(u.DPVer)
    for (const extra of this.data.extraPictures) names[extra.folder]?.add(extra.name)
    return names
  }

  nextSID(storeID) {
    let max = 0
    for (const r of this.catalogue(storeID)) max = Math.max(max, parseInt(r.SID, 10) || 0)
    for (const u of this.stockUpdates(storeID)) max = Math.max(max, parseInt(u.row.SID, 10) || 0)
    return max + 1
  }

  /** Replaces a store's catalogue with a generated one. */
  generateCatalogue(storeID, plan) {
    const store = this.store(storeID)
    if (!store) throw new Error(`no store ${storeID}`)
    const categories = this.data.categories.filter((c) => sameId(c.storeID, storeID)).map((c) => c.id)
    this.data.catalogues[String(storeID)] = generateCatalogue({ categories, ...plan })
    this.catalogueChanged()
    this.changed()
    return this.data.catalogues[String(storeID)].length
  }
}

function normalise(input) {
  const data = structuredClone(input)
  const cost = Number.isInteger(data.hashCost) ? data.hashCost : 10
  data.hashCost = cost
  for (const key of ['stores', 'tills', 'users', 'categories', 'customers', 'posBanks', 'transferBanks',
    'setupCodes', 'orders', 'sales', 'deposits', 'deletedCarts', 'shifts', 'passwordResets', 'extraPictures']) {
    if (!Array.isArray(data[key])) data[key] = []
  }
  for (const key of ['catalogues', 'stockUpdates', 'tillCursors', 'uploads']) {
    if (!data[key] || typeof data[key] !== 'object') data[key] = {}
  }
  for (const kind of ['invoices', 'deletedCarts']) if (!data.uploads[kind]) data.uploads[kind] = {}
  data.chain ??= { id: 1, name: 'Chain' }
  data.nextInvID ??= 1 + Math.max(1000, ...data.orders.map((o) => Number(o.invID) || 0))
  data.updateSeq ??= 0
  data.update ??= { status: 204, manifest: null, files: {} }
  for (const user of data.users) {
    if (user.plainPassword != null) {
      user.password = hashPassword(user.plainPassword, cost)
      delete user.plainPassword
    }
    user.stores = Array.isArray(user.stores) ? user.stores : user.storeID != null ? [user.storeID] : []
    user.roles = Array.isArray(user.roles) ? user.roles : []
    user.dp ??= user.DPVer ? `usersDP/${user.DPVer}` : ''
  }
  return data
}
