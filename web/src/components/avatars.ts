// Pictures of users: a cached picture when there is one, else the default of the gender.
import avatarFemaleUrl from '@/assets/images/avatarFemale.png'
import avatarMaleUrl from '@/assets/images/avatarMale.png'
import { ImageManager } from '@/services/imageManager'
import { logError } from '@/utils/log'

export const AVATAR_MALE = avatarMaleUrl
export const AVATAR_FEMALE = avatarFemaleUrl

function isDirectImage(value: string): boolean {
  return value.startsWith('http') || value.startsWith('blob:') || value.startsWith('data:')
}

/** The address of a picture value: a direct address unchanged, or a cached file's URL, else null. */
export async function resolvePicture(value: unknown): Promise<string | null> {
  if (typeof value !== 'string' || value === '') return null
  if (isDirectImage(value)) return value
  return ImageManager().getAssetUrl(value)
}

/** A user's avatar: the cached picture, or the default of the user's gender. */
export async function userAvatar(user: { gender?: unknown; localDp?: unknown } | null | undefined): Promise<string> {
  const fallback = user?.gender === 'female' ? AVATAR_FEMALE : AVATAR_MALE
  try {
    return (await resolvePicture(user?.localDp)) ?? fallback
  } catch (error) {
    logError('Error getting asset URL:', error)
    return fallback
  }
}
