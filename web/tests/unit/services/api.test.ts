import { describe, expect, it, vi } from 'vitest'
import { ApiConfig, CLOUD_IMAGE_BASE_URL, api, buildApiUrl } from '@/services/api'
import { errorText } from '@/services/errors'

describe('back-end address', () => {
  it('ends the base address in /apix/ and the picture base in the bucket and a slash', () => {
    expect(ApiConfig.API_BASE_URL).toMatch(/^https?:\/\/[^/]+\/apix\/$/)
    expect(ApiConfig.TIMEOUT).toBe(30_000)
    expect(CLOUD_IMAGE_BASE_URL).toMatch(/^https?:\/\/[^/]+\/[^/]+\/$/)
  })

  it.each(['stock/countAllStock', '/stock/countAllStock', '//stock/countAllStock', '///stock/countAllStock'])(
    'joins %j under the base address',
    (path) => {
      expect(buildApiUrl(path)).toBe(ApiConfig.API_BASE_URL + 'stock/countAllStock')
    },
  )

  it('falls back to plain joining when the URL cannot be built', () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    const RealURL = globalThis.URL
    globalThis.URL = class {
      constructor() {
        throw new TypeError('Invalid URL')
      }
    } as unknown as typeof URL
    try {
      expect(buildApiUrl('/x')).toBe(ApiConfig.API_BASE_URL + '/x')
    } finally {
      globalThis.URL = RealURL
    }
    expect(err.mock.calls[0]?.[0]).toBe('Invalid URL construction:')
    err.mockRestore()
  })

  it('gives every request the 30-second time-out', () => {
    expect(api.defaults.timeout).toBe(30_000)
  })

  it('shows the answer body of a failed call, else the failure message, else the fallback', () => {
    expect(errorText({ message: 'Request failed with status code 400', response: { data: { code: 400, message: 'x', body: 'Invalid till' } } })).toBe('Invalid till')
    expect(errorText({ message: 'timeout of 30000ms exceeded' })).toBe('timeout of 30000ms exceeded')
    expect(errorText({})).toBe('An error occurred')
    expect(errorText(null, 'Failed to refresh tills')).toBe('Failed to refresh tills')
  })
})
