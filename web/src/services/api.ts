// The back end's address, the URL builder and the one HTTP client of the page.
import axios, { type AxiosInstance } from 'axios'
import { logError } from '@/utils/log'

// Unset only in unit tests and ad-hoc dev runs; scripts/build.sh always passes the
// deployment's values, which default to the local sample back end as well.
const LOCAL_SAMPLE_ORIGIN = 'http://127.0.0.1:8787'

function origin(value: string | undefined, fallback: string): string {
  const text = (value ?? '').trim() || fallback
  return text.replace(/\/+$/, '')
}

const BACKEND_ORIGIN = origin(import.meta.env.VITE_BACKEND_ORIGIN, LOCAL_SAMPLE_ORIGIN)
const STORAGE_ORIGIN = origin(import.meta.env.VITE_STORAGE_ORIGIN, LOCAL_SAMPLE_ORIGIN)
const STORAGE_BUCKET = (import.meta.env.VITE_STORAGE_BUCKET ?? '').trim().replace(/^\/+|\/+$/g, '') || 'tillora'

export const ApiConfig: Readonly<{ API_BASE_URL: string; TIMEOUT: number }> = Object.freeze({
  API_BASE_URL: `${BACKEND_ORIGIN}/apix/`,
  TIMEOUT: 30_000,
})

/** Base address of the picture storage: user pictures under "usersDP/", logos under "storesDP/". */
export const CLOUD_IMAGE_BASE_URL = `${STORAGE_ORIGIN}/${STORAGE_BUCKET}/`

/** The envelope of every back-end answer. */
export interface ApiResponse<B = unknown> {
  code: number
  message: string
  body: B
}

/** The absolute address of a back-end path; leading slashes of the path are ignored. */
export function buildApiUrl(endpoint: string): string {
  try {
    const base = new URL(ApiConfig.API_BASE_URL)
    const relative = String(endpoint).replace(/^\/+/, '')
    return new URL(relative, base).toString()
  } catch (error) {
    logError('Invalid URL construction:', error)
    return ApiConfig.API_BASE_URL + endpoint
  }
}

// One client for every back-end call. The time-out matters: a request that never
// answers would otherwise hold the synchronisation's busy flag for the life of the page.
export const api: AxiosInstance = axios.create({ timeout: ApiConfig.TIMEOUT })
