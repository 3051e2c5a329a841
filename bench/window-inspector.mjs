// The till's page in the web inspector (WEBKIT_INSPECTOR_HTTP_SERVER on <port>): once the page
// target shows, `onPage(send)` runs; `send(method, params)` calls a domain of the page and
// `onMessage(inner)` gets what the page answers or reports.
export async function inspectTill(port, onPage, onMessage) {
  const list = await (await fetch(`http://127.0.0.1:${port}/`)).text()
  const row = list.split('<tr>').find((r) => r.includes('tillora://localhost/'))
  const socket = row && /\/socket\/\d+\/\d+\/WebPage/.exec(row)
  if (!socket) throw new Error('the till page is not listed')
  const ws = new WebSocket(`ws://127.0.0.1:${port}${socket[0]}`)
  let target = null
  let next = 1
  const send = (method, params = {}) =>
    ws.send(JSON.stringify({ id: 1000 + next, method: 'Target.sendMessageToTarget', params: { targetId: target, message: JSON.stringify({ id: next++, method, params }) } }))
  ws.onmessage = (event) => {
    const message = JSON.parse(event.data)
    if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
      target = message.params.targetInfo.targetId
      onPage(send)
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      onMessage(JSON.parse(message.params.message))
    }
  }
}
