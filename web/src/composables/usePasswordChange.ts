// The sales screen's password dialog: its open flag, its three fields, and the change.
import { ref } from 'vue'
import { Notifier } from '@/services/notifier'
import { TOASTS } from '@/services/toastTexts'
import { useAuthStore } from '@/stores/auth'
import { useLoaderStore } from '@/stores/loader'
import { useOnlineStatusStore } from '@/stores/onlineStatus'
import { errorAlert, successMessageAlert } from '@/services/dialogs'
import { logError } from '@/utils/log'

const PASSWORD_MIN_LENGTH = 6
/** Shown when the change failed without an answer of the back end (no connection, a server error). */
export const PASSWORD_CHANGE_FAILED = 'Password update failed. Please try again.'

const showpasswordModal = ref(false)
const current_password = ref('')
const new_password = ref('')
const confirm_password = ref('')

type PasswordField = 'current_password' | 'new_password' | 'confirm_password'
const fields = { current_password, new_password, confirm_password }

function messageOf(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message
  return typeof message === 'string' ? message : String(error)
}

export function usePasswordChange() {
  /** Alt+U and the menu entry: online only. */
  function passwordModal(): void {
    const online = useOnlineStatusStore()
    online.initializeOnlineStatus()
    if (!online.online) {
      Notifier.error(TOASTS.noInternet, 5)
      return
    }
    current_password.value = ''
    new_password.value = ''
    confirm_password.value = ''
    showpasswordModal.value = true
  }

  function closepasswordModal(): void {
    showpasswordModal.value = false
  }

  /** The dialog closed and its fields empty, as a new screen (a new user) starts. */
  function resetPasswordDialog(): void {
    showpasswordModal.value = false
    current_password.value = ''
    new_password.value = ''
    confirm_password.value = ''
  }

  function clearPasswordField(name: PasswordField): void {
    fields[name].value = ''
  }

  async function updatePassword(): Promise<void> {
    const currentPassword = current_password.value
    const newPassword = new_password.value
    if (currentPassword === '' || newPassword === '' || confirm_password.value === '') {
      Notifier.error(TOASTS.fillAllFields, 5)
      return
    }
    if (newPassword.length < PASSWORD_MIN_LENGTH) {
      Notifier.error(TOASTS.passwordTooShort, 5)
      return
    }
    if (newPassword !== confirm_password.value) {
      Notifier.error(TOASTS.passwordMismatch, 5)
      return
    }
    const loader = useLoaderStore()
    loader.showLoader()
    try {
      const answer = await useAuthStore().updatePassword({ currentPassword, newPassword })
      loader.hideLoader()
      if (answer === 'Successful') {
        closepasswordModal()
        Notifier.success(TOASTS.passwordUpdated)
        successMessageAlert('Updated!', 'Password Updated Successfully')
        return
      }
      const text = typeof answer === 'string' && answer !== '' ? answer : PASSWORD_CHANGE_FAILED
      Notifier.error(text)
      errorAlert('Error!', text)
    } catch (error) {
      loader.hideLoader()
      // Only the message: a request error carries the request, and with it the passwords.
      logError('Error updating password:', messageOf(error))
    }
  }

  return {
    showpasswordModal,
    current_password,
    new_password,
    confirm_password,
    passwordModal,
    closepasswordModal,
    resetPasswordDialog,
    clearPasswordField,
    updatePassword,
  }
}
