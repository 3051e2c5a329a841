// Logins, the users list and password changes.
import bcrypt from 'bcryptjs'
import { ok, fail, declined, required } from '../envelope.mjs'
import { hashPassword } from '../state.mjs'

const isAdmin = (user) => user.roles.includes('store-admin')

/** The claims every login token carries for one store. */
function storeClaims(state, storeID) {
  const store = state.store(storeID)
  return {
    storeD: state.publicStore(store),
    tillsD: state.tillsOf(storeID).map((t) => state.publicTill(t)),
    usersD: state.usersOf(storeID).map((u) => state.publicUser(u, storeID)),
  }
}

export const routes = {
  'POST external/login': ({ state, body, signer }) => {
    required(body, 'username', 'password')
    const user = state.userByName(body.username)
    if (!user || !user.password || !bcrypt.compareSync(String(body.password), user.password)) {
      return fail(401, 'Invalid username or password')
    }
    if (!isAdmin(user)) return fail(403, 'Only store administrators can log in here')
    const reachable = user.stores.map((id) => state.store(id)).filter(Boolean)
    if (reachable.length === 0) return fail(403, 'This account has no store')
    let storeID
    if (body.selectedStore != null && String(body.selectedStore) !== '') {
      if (!state.userReaches(user, body.selectedStore) || !state.store(body.selectedStore)) {
        return fail(403, 'You have no access to the selected store')
      }
      storeID = state.store(body.selectedStore).id
    } else if (reachable.length > 1) {
      return ok({
        message: 'Select a store',
        stores: reachable.map((s) => ({ id: s.id, name: s.name, branch_name: s.branch_name ?? '', address: s.address ?? '' })),
      })
    } else {
      storeID = reachable[0].id
    }
    const claims = { sub: String(user.id), username: user.username, ...storeClaims(state, storeID) }
    return ok({ message: 'Login successful', token: signer.sign(claims) })
  },

  'POST external/login_with_code': ({ state, body, signer }) => {
    required(body, 'code')
    const entry = state.data.setupCodes.find((c) => c.active !== false && String(c.code).toLowerCase() === String(body.code).trim().toLowerCase())
    if (!entry) return fail(401, 'Invalid or expired set-up code')
    if (entry.expires && Date.parse(entry.expires) < Date.now()) return fail(401, 'Invalid or expired set-up code')
    const store = state.store(entry.storeID)
    if (!store) return fail(404, 'The store of this code no longer exists')
    const claims = storeClaims(state, store.id)
    const issuer = entry.userID != null ? state.user(entry.userID) : null
    if (issuer) {
      claims.userD = state.publicUser(issuer, store.id)
      claims.username = issuer.username
    }
    if (entry.singleUse) {
      entry.active = false
      state.changed()
    }
    return ok({ message: 'Code accepted', token: signer.sign(claims) })
  },

  'GET external/load-users': ({ state, query }) => {
    required(query, 'storeID')
    if (!state.store(query.storeID)) return fail(404, 'Store not found')
    return ok({ data: state.usersOf(query.storeID).map((u) => state.publicUser(u, query.storeID)) })
  },

  'POST staff/password-reset': ({ state, body }) => {
    required(body, 'password', 'staffID', 'storeID')
    const user = state.user(body.staffID)
    if (!user || !state.userReaches(user, body.storeID)) return fail(404, 'Staff member not found in this store')
    // The back end checks the current password itself: a check on the device alone would
    // let anyone who can reach this call change any staff member's password.
    const current = body.currentPassword
    if (current === undefined || current === null || current === '') return fail(400, 'currentPassword is required')
    if (!user.password || !bcrypt.compareSync(String(current), user.password)) return declined('Current password is incorrect')
    if (String(body.password).length < 4) return fail(400, 'The new password is too short')
    user.password = hashPassword(String(body.password), state.data.hashCost)
    state.data.passwordResets.push({ staffID: user.id, storeID: body.storeID, at: new Date().toISOString() })
    state.changed()
    return ok({ message: 'Password changed successfully' })
  },
}
