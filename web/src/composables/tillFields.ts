// The field functions the sales screen's dialogs share: a field that receives the focus
// is emptied, an emptied payment amount gets its 0 back when it loses the focus.
import { useDepositStore } from '@/stores/deposit'
import { usePaymentStore } from '@/stores/payment'
import { useShiftStore } from '@/stores/shift'
import { focusIsReturning } from './dialogKeyboard'
import { usePasswordChange } from './usePasswordChange'

/**
 * Empties the values behind a field that received the focus; other keys empty nothing. A
 * field that gets the focus back from a dialog closed over it keeps what it holds.
 */
export function clearInput(key: string): void {
  if (focusIsReturning()) return
  const payment = usePaymentStore()
  const deposit = useDepositStore()
  const shift = useShiftStore()
  switch (key) {
    case 'cash':
      payment.cashRcv = ''
      deposit.depositCashRcv = ''
      break
    case 'pos':
      payment.posRcv = ''
      deposit.depositPosRcv = ''
      break
    case 'transfer':
      payment.transferRcv = ''
      deposit.depositTransferRcv = ''
      break
    case 'openBalance':
      shift.openingBalance = ''
      break
    case 'CashClosed':
      shift.CashClosed = ''
      break
    case 'POSClosed':
      shift.POSClosed = ''
      break
    case 'TransferClosed':
      shift.TransferClosed = ''
      break
    case 'PettyExpClosed':
      shift.PettyExpClosed = ''
      break
    case 'current_password':
    case 'new_password':
    case 'confirm_password':
      usePasswordChange().clearPasswordField(key)
      break
    case 'discount':
      payment.discount = ''
      break
  }
}

/** Puts 0 back into an empty payment amount when its field loses the focus. */
export function inputBlur(key: string): void {
  const payment = usePaymentStore()
  const empty = (v: unknown) => v === '' || v === null || v === undefined
  if (key === 'cash' && empty(payment.cashRcv)) payment.cashRcv = 0
  else if (key === 'pos' && empty(payment.posRcv)) payment.posRcv = 0
  else if (key === 'transfer' && empty(payment.transferRcv)) payment.transferRcv = 0
}
