import { afterEach, describe, expect, it, vi } from 'vitest'
import { AxiosError, AxiosHeaders } from 'axios'
import { logDebug, logError, logInfo, logWarning } from '@/utils/log'

// A refused request as axios reports it: the error holds its config, and with it the body sent.
function refusedLogin(): AxiosError {
  const config = {
    url: '/customers/deposit',
    method: 'post',
    headers: new AxiosHeaders(),
    data: JSON.stringify({ username: 'cashier1', password: 'S3cret!pw', customer: 'Adaeze Okafor', balance: 125000 }),
  }
  const response = { status: 401, statusText: 'Unauthorized', headers: {}, config, data: { body: 'Wrong password' } }
  return new AxiosError('Request failed with status code 401', 'ERR_BAD_REQUEST', config, { config }, response)
}

afterEach(() => vi.restoreAllMocks())

describe('the logging funnel', () => {
  it.each([
    ['logError', 'error', (e: unknown) => logError('Login failed:', e)],
    ['logWarning', 'warn', (e: unknown) => logWarning('Login failed:', e)],
    // Typed to refuse an object; one that reaches them untyped is scrubbed all the same.
    ['logInfo', 'log', (e: unknown) => logInfo('Login failed:', e as never)],
    ['logDebug', 'debug', (e: unknown) => logDebug('Login failed:', e as never)],
  ] as const)('%s writes the error on console.%s as its message, status and code only', (_name, level, log) => {
    const written = vi.spyOn(console, level).mockImplementation(() => {})
    log(refusedLogin())
    expect(written).toHaveBeenCalledTimes(1)
    const [label, detail] = written.mock.calls[0] as unknown[]
    expect(label).toBe('Login failed:')
    expect(detail).toBe('Request failed with status code 401, status 401, code ERR_BAD_REQUEST')
    expect(JSON.stringify(written.mock.calls)).not.toMatch(/S3cret|Adaeze|cashier1|125000/)
  })
})
