// Tills: loading, assigning to a device, giving back, and their print settings.
import { ok, fail, required } from '../envelope.mjs'

function tillAndUser(state, body) {
  const till = state.till(body.tillID)
  if (!till) return { error: fail(404, 'Till not found') }
  const user = state.user(body.userID)
  if (!user) return { error: fail(404, 'User not found') }
  if (!state.userReaches(user, till.storeID)) return { error: fail(403, 'You have no access to this till') }
  return { till, user }
}

export const routes = {
  'POST external/load-till': ({ state, body, signer }) => {
    required(body, 'tillID', 'userID')
    const { till, error } = tillAndUser(state, body)
    if (error) return error
    const store = state.store(till.storeID)
    const token = signer.sign({ tillD: state.publicTill(till), storeD: state.publicStore(store) })
    return ok({ message: 'Till loaded', token })
  },

  'POST external/assign-till': ({ state, body }) => {
    required(body, 'tillID', 'userID')
    const { till, user, error } = tillAndUser(state, body)
    if (error) return error
    if (String(till.assigned) === '1') return fail(409, 'This till is already registered to another device')
    till.assigned = 1
    till.assignedBy = user.id
    till.assignedAt = new Date().toISOString()
    // A newly registered device reloads the whole catalogue: earlier updates are not its.
    state.setTillCursor(till, state.stockUpdates(till.storeID).length)
    state.changed()
    return ok({ message: 'Till assigned', tillD: state.publicTill(till) })
  },

  'POST external/unassign-till': ({ state, body }) => {
    required(body, 'tillID')
    const till = state.till(body.tillID)
    if (!till) return fail(404, 'Till not found')
    till.assigned = 0
    delete till.assignedBy
    delete till.assignedAt
    state.changed()
    return ok({ message: 'Till unassigned' })
  },

  'POST external/update-till-printSettings': ({ state, body }) => {
    required(body, 'tillID', 'storeID')
    const till = state.till(body.tillID)
    if (!till || String(till.storeID) !== String(body.storeID)) return fail(404, 'Till not found in this store')
    if (body.userID != null && !state.userReaches(state.user(body.userID), till.storeID)) {
      return fail(403, 'You have no access to this till')
    }
    const settings = body.printSettings
    if (!settings || typeof settings !== 'object' || Array.isArray(settings)) {
      return fail(400, 'printSettings must be an object')
    }
    till.printSettings = JSON.stringify(settings)
    state.changed()
    return ok({ message: 'Print settings updated' })
  },
}
