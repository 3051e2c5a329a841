// Node's HTTP for the tests' calls to the sample back end on loopback, one connection per
// request: a kept-alive connection reused just as the server's idle time-out (2 s) closes
// it is reset under the request, which a busy machine makes likely and no till would meet.
import { Agent } from 'node:http'
import type { AxiosInstance } from 'axios'

const freshConnections = new Agent({ keepAlive: false })

export function useLoopbackHttp(client: AxiosInstance): AxiosInstance {
  client.defaults.adapter = 'http'
  client.defaults.httpAgent = freshConnections
  return client
}
