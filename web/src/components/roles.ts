// Who may use the administrator entries of the settings menu.
import type { UserRecord } from '@/stores/auth'

const ADMIN_ROLE = 'store-admin'

export function isStoreAdmin(user: Pick<UserRecord, 'roles'> | null | undefined): boolean {
  return Array.isArray(user?.roles) && user.roles.includes(ADMIN_ROLE)
}

export const ADMIN_ONLY_RESET = 'Only a store administrator can reset the app.'
export const ADMIN_ONLY_PRINT_SETTINGS = 'Only a store administrator can change the printer settings.'
