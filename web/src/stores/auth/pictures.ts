// Where the pictures of users and store logos are downloaded from, and a store's logo cached.
import { CLOUD_IMAGE_BASE_URL } from '@/services/api'
import { ImageManager } from '@/services/imageManager'
import type { StoreRecord } from '@/records/till'
import type { UserRecord } from './types'
import { logError } from '@/utils/log'

/** A user's picture: dp itself when it is an https address, else the usersDP object. */
export function userPictureAddress(user: Pick<UserRecord, 'dp' | 'DPVer'>): string {
  const dp = typeof user.dp === 'string' ? user.dp : ''
  if (dp.startsWith('https://')) return dp
  return `${CLOUD_IMAGE_BASE_URL}usersDP/${user.DPVer ?? ''}`
}

/** Whether the user has a picture to cache: a non-blank DPVer and a non-empty dp. */
export function hasUserPicture(user: Pick<UserRecord, 'dp' | 'DPVer'>): boolean {
  const ver = user.DPVer == null ? '' : String(user.DPVer)
  return ver.trim() !== '' && user.dp != null && String(user.dp) !== ''
}

export function storeLogoAddress(logoVer: string): string {
  return `${CLOUD_IMAGE_BASE_URL}storesDP/${logoVer}`
}

/** Caches a store's logo (when it has one) into its imagePath and localDp. */
export async function cacheStoreLogo(store: StoreRecord): Promise<void> {
  if (!store.LogoVer) return
  try {
    const address = await ImageManager().getStoreLogo(storeLogoAddress(String(store.LogoVer)))
    store.imagePath = address
    store.localDp = address
  } catch (error) {
    logError('Failed to save store logo:', error)
  }
}
