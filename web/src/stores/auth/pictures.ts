// Where the pictures of users and store logos are downloaded from.
import { CLOUD_IMAGE_BASE_URL } from '@/services/api'
import type { UserRecord } from './types'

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
