// Keeps store logos and user pictures as files of the host's image cache, because the
// page may only show local files (through asset URLs), never pictures from remote hosts.
import { openTilloraStore } from './db'
import {
  hostAppDataDir,
  hostAssetUrl,
  hostCreateDir,
  hostFileExists,
  invokeCommand,
} from './hostBridge'
import { logDebug, logError, logWarning, type LogDetail } from '@/utils/log'

const CACHE_FOLDER = 'cached-images'
const TAG = '[ImageManager]'

/**
 * The cache file name of a picture address: "store" when the address names storesDP,
 * else "user"; "-"; the last segment up to its first dot; "."; the text after its last
 * dot in lower case.
 */
export function cacheFileName(address: unknown): string {
  try {
    if (typeof address !== 'string') throw new TypeError('image address is not text')
    const segment = address.slice(address.lastIndexOf('/') + 1)
    const firstDot = segment.indexOf('.')
    const lastDot = segment.lastIndexOf('.')
    const extension = (lastDot < 0 ? segment : segment.slice(lastDot + 1)).toLowerCase()
    const base = firstDot < 0 ? segment : segment.slice(0, firstDot)
    const kind = address.includes('storesDP') ? 'store' : 'user'
    return `${kind}-${base}.${extension}`
  } catch (error) {
    logError('Error generating filename:', error)
    return `image-${Date.now()}.png`
  }
}

/** The storeImages key under which the cached name of a picture is kept. */
export function cacheKey(fileName: string): string {
  return `image-${fileName}`
}

/**
 * One plain file name: not empty, not "." or "..", and free of "/", "\", ":" and NUL,
 * so that it can only ever name a file directly inside the cache folder.
 */
export function isPlainFileName(name: unknown): name is string {
  return (
    typeof name === 'string' &&
    name !== '' &&
    name !== '.' &&
    name !== '..' &&
    !/[/\\:\0]/.test(name)
  )
}

function stripCacheFolder(name: string): string {
  for (const prefix of [`${CACHE_FOLDER}/`, `${CACHE_FOLDER}\\`]) {
    if (name.startsWith(prefix)) return name.slice(prefix.length)
  }
  return name
}

function note(message: string, details?: LogDetail): void {
  if (details === undefined) logDebug(`${TAG} ${message}`)
  else logDebug(`${TAG} ${message}`, details)
}

interface ImageManagerApi {
  /** Caches the picture; the cache file name, or null when caching failed. */
  saveImage(address: string): Promise<string | null>
  /** Something an image element can show: an asset URL, the input itself, or "". */
  getStoreLogo(image: string | null | undefined): Promise<string | null>
  /** The asset URL of a cached file, or null when it is missing or not a plain name. */
  getAssetUrl(fileName: string | null | undefined): Promise<string | null>
}

/** A fresh image manager with its own handle on storeImages. */
export function ImageManager(): ImageManagerApi {
  const images = openTilloraStore('storeImages')
  let appDataDir: Promise<string> | null = null

  // The folder path is fixed for the life of the process; ask the host once per manager
  // and ask again after a failure.
  function dataDir(): Promise<string> {
    if (!appDataDir) {
      appDataDir = hostAppDataDir().catch((error: unknown) => {
        appDataDir = null
        throw error
      })
    }
    return appDataDir
  }

  // Paths are built with the platform's own separator, the one that ends the folder path.
  async function separator(): Promise<string> {
    const dir = await dataDir()
    return dir.charAt(dir.length - 1)
  }

  async function ensureCacheFolder(): Promise<void> {
    try {
      if (await hostFileExists(CACHE_FOLDER)) {
        note('Cache directory already exists')
        return
      }
      await hostCreateDir(CACHE_FOLDER)
    } catch (error) {
      logError(`${TAG} Error ensuring cache directory:`, error)
    }
  }

  async function cachedFileExists(fileName: string): Promise<boolean> {
    if (!isPlainFileName(fileName)) return false
    try {
      return await hostFileExists(CACHE_FOLDER + (await separator()) + fileName)
    } catch (error) {
      logError(`${TAG} Error checking file existence:`, error)
      return false
    }
  }

  async function saveImage(address: string): Promise<string | null> {
    await ensureCacheFolder()
    try {
      const fileName = cacheFileName(address)
      const key = cacheKey(fileName)
      const stored = await images.getItem<string>(key)
      if (typeof stored === 'string' && stored !== '') {
        if (await cachedFileExists(stored)) return stored
        note('Cached file not found, downloading again', stored)
      }
      const written = await invokeCommand('download_and_save_image', {
        imageUrl: address,
        fileName,
      })
      if (typeof written === 'string' && (await cachedFileExists(written))) {
        await images.setItem(key, written)
        return written
      }
      return null
    } catch (error) {
      logError(`${TAG} Error saving image:`, error)
      return null
    }
  }

  async function getAssetUrl(fileName: string | null | undefined): Promise<string | null> {
    try {
      if (!fileName) {
        note('No filename provided')
        return null
      }
      if (fileName.startsWith('asset://')) return fileName
      const name = stripCacheFolder(fileName)
      if (!isPlainFileName(name)) {
        logWarning(`${TAG} Refused a cached file name that is not a plain file name:`, fileName)
        return null
      }
      const dir = await dataDir()
      const fullPath = dir + CACHE_FOLDER + dir.charAt(dir.length - 1) + name
      if (!(await cachedFileExists(name))) return null
      return hostAssetUrl(fullPath)
    } catch (error) {
      logError(`${TAG} Error in getAssetUrl:`, error)
      return null
    }
  }

  async function getStoreLogo(image: string | null | undefined): Promise<string | null> {
    try {
      note('Getting store logo', image)
      if (!image) {
        note('No image provided')
        return ''
      }
      if (image.startsWith('data:') || image.startsWith('asset://')) return image
      if (image.startsWith('http')) {
        const name = await saveImage(image)
        return name ? await getAssetUrl(name) : image
      }
      return await getAssetUrl(image)
    } catch {
      return image ?? ''
    }
  }

  return { saveImage, getStoreLogo, getAssetUrl }
}
