// Small checks that every part of the login shares.
import { useOnlineStatusStore } from '@/stores/onlineStatus'

export function isMissing(value: unknown): boolean {
  return value === null || value === undefined || value === ''
}

export function isOnline(): boolean {
  return useOnlineStatusStore().online
}
