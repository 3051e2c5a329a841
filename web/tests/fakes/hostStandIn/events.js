// Host events: listeners by event, delivered one task later as the host delivers them,
// and every emitted event kept in the session for the test.
/* exported createEvents */
function createEvents(ctx) {
  var listeners = {} // event -> { id: handler }
  var nextListener = 1

  function addListener(event, handler) {
    var id = nextListener++
    ;(listeners[event] = listeners[event] || {})[id] = handler
    return id
  }
  function removeListener(event, id) {
    if (listeners[event]) delete listeners[event][id]
  }
  function deliver(event, payload) {
    ctx.session.emitted.push({ event: event, payload: ctx.clone(payload), at: Date.now() })
    ctx.save()
    var table = listeners[event] || {}
    Object.keys(table).forEach(function (id) {
      var handler = table[id]
      setTimeout(function () {
        try {
          handler({ event: event, id: Number(id), payload: ctx.clone(payload) })
        } catch (e) {
          console.error('[host stand-in] event handler failed:', e)
        }
      }, 0)
    })
  }
  function listenerCount(event) {
    return Object.keys(listeners[event] || {}).length
  }

  return { addListener: addListener, removeListener: removeListener, deliver: deliver, listenerCount: listenerCount }
}
