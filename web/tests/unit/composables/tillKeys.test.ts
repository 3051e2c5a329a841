// The screen's key handler and the field functions, and the password change: which row
// acts on which key, nothing while an alert dialog shows, one act per press, and the
// console line of a failed change.
import { describe, expect, it, vi } from 'vitest'
import Swal from 'sweetalert2'
import { enterOnce, makeKeyHandler, type KeyRow } from '@/composables/useTillKeys'
import { clearInput, inputBlur } from '@/composables/tillFields'
import { PASSWORD_CHANGE_FAILED, usePasswordChange } from '@/composables/usePasswordChange'
import { useAuthStore } from '@/stores/auth'
import { useDepositStore } from '@/stores/deposit'
import { usePaymentStore } from '@/stores/payment'
import { useShiftStore } from '@/stores/shift'
import { seated } from '../tillSupport'

vi.mock('sweetalert2', () => ({ default: { fire: vi.fn(async () => ({ isConfirmed: false })), isVisible: vi.fn(() => false) } }))

function key(init: KeyboardEventInit & { key: string }): KeyboardEvent {
  return new KeyboardEvent('keydown', { cancelable: true, ...init })
}

describe('the key rows', () => {
  function rows(open: { payment?: boolean; password?: boolean } = {}) {
    const acted: string[] = []
    const table: KeyRow[] = [
      { key: 'p', act: () => acted.push('pay') },
      { key: 'Enter', when: () => !!open.payment, act: () => acted.push('process') },
      { key: 'Enter', when: () => !!open.password, act: () => acted.push('password') },
      { key: 'c', act: () => acted.push('close') },
    ]
    return { acted, handler: makeKeyHandler(table) }
  }

  const cases: Array<[string, KeyboardEventInit & { key: string }, { payment?: boolean; password?: boolean }, string[], boolean]> = [
    ['Alt+P', { key: 'p', altKey: true }, {}, ['pay'], true],
    ['Alt+Shift+P (upper case)', { key: 'P', altKey: true, shiftKey: true }, {}, ['pay'], true],
    ['Alt with a layout that types another character', { key: 'π', code: 'KeyP', altKey: true }, {}, ['pay'], true],
    ['P without Alt', { key: 'p' }, {}, [], false],
    ['Enter with no dialog open', { key: 'Enter' }, {}, [], false],
    ['Enter with the payment and password dialogs open: the first row only', { key: 'Enter' }, { payment: true, password: true }, ['process'], true],
    ['Enter held down (a repeat)', { key: 'Enter', repeat: true }, { payment: true }, [], false],
    ['Alt+C', { key: 'c', altKey: true }, {}, ['close'], true],
  ]
  it.each(cases)('%s', (_name, init, open, acted, prevented) => {
    const t = rows(open)
    const event = key(init)
    t.handler(event)
    expect(t.acted).toEqual(acted)
    expect(event.defaultPrevented).toBe(prevented)
  })

  it("leaves Enter to a focused button-like element and takes it everywhere else in the dialog", () => {
    const dialog = document.createElement('div')
    dialog.tabIndex = -1
    dialog.innerHTML = [
      '<button type="button" id="tile">Cash</button>',
      '<div role="tab" tabindex="0" id="tab">Single</div>',
      '<input type="submit" id="submit">',
      '<input type="text" id="amount">',
      '<input type="text" id="total" readonly>',
    ].join('')
    document.body.append(dialog)
    const t = rows({ payment: true })
    const pressed = (target: Element) => {
      const event = key({ key: 'Enter', bubbles: true })
      window.addEventListener('keydown', t.handler, true)
      try {
        target.dispatchEvent(event)
      } finally {
        window.removeEventListener('keydown', t.handler, true)
      }
      return event.defaultPrevented
    }
    try {
      const byId = (id: string) => dialog.querySelector(`#${id}`)!
      const table: Array<[Element, boolean]> = [
        [byId('tile'), false],
        [byId('tab'), false],
        [byId('submit'), false],
        [byId('amount'), true],
        [byId('total'), true],
        [dialog, true],
      ]
      expect(table.map(([target]) => pressed(target))).toEqual(table.map(([, prevented]) => prevented))
      expect(t.acted).toEqual(['process', 'process', 'process'])
    } finally {
      dialog.remove()
    }
  })

  it("gives an Enter pressed in a dialog opened over another to that dialog's row, not to the first open one", () => {
    const acted: string[] = []
    const handler = makeKeyHandler([
      { key: 'Enter', when: () => true, dialog: 'paymentModal', act: () => acted.push('process payment') },
      { key: 'Enter', when: () => true, dialog: 'depositModal', act: () => acted.push('process deposit') },
    ])
    const dialog = (id: string) => {
      const backdrop = document.createElement('div')
      backdrop.id = id
      backdrop.className = 'till-modal-backdrop'
      backdrop.innerHTML = '<input type="text">'
      document.body.append(backdrop)
      return backdrop.querySelector('input')!
    }
    const inPayment = dialog('paymentModal')
    const inDeposit = dialog('depositModal')
    window.addEventListener('keydown', handler, true)
    try {
      for (const target of [inDeposit, inPayment, document.body]) target.dispatchEvent(key({ key: 'Enter', bubbles: true }))
    } finally {
      window.removeEventListener('keydown', handler, true)
      inPayment.parentElement!.remove()
      inDeposit.parentElement!.remove()
    }
    // Focus outside every dialog (lost to the page) goes to the first open dialog, as before.
    expect(acted).toEqual(['process deposit', 'process payment', 'process payment'])
  })

  it('leaves every key to an alert dialog that is showing', () => {
    const t = rows({ payment: true })
    vi.mocked(Swal.isVisible).mockReturnValue(true)
    try {
      const enter = key({ key: 'Enter' })
      t.handler(enter)
      t.handler(key({ key: 'p', altKey: true }))
      expect(t.acted).toEqual([])
      expect(enter.defaultPrevented).toBe(false)
    } finally {
      vi.mocked(Swal.isVisible).mockReturnValue(false)
    }
  })

  it('acts on no key while a dialog holds them all, and again once it lets go', () => {
    const acted: string[] = []
    let holding = true
    const handler = makeKeyHandler([{ key: 'p', act: () => acted.push('pay') }], () => holding)
    const alt = key({ key: 'p', altKey: true })
    handler(alt)
    expect([acted, alt.defaultPrevented]).toEqual([[], false])
    holding = false
    handler(key({ key: 'p', altKey: true }))
    expect(acted).toEqual(['pay'])
  })

  it("acts on a field's Enter once per press, and not on a key-up whose key-down closed a dialog", () => {
    const seen: string[] = []
    const field = enterOnce(() => seen.push('enter'))
    const up = () => new KeyboardEvent('keyup', { key: 'Enter' })
    field.onKeydown(new KeyboardEvent('keydown', { key: 'Enter' }))
    field.onKeydown(new KeyboardEvent('keydown', { key: 'Enter', repeat: true }))
    field.onKeyup(up())
    field.onKeyup(up())
    expect(seen).toEqual(['enter'])
    vi.mocked(Swal.isVisible).mockReturnValue(true)
    field.onKeydown(new KeyboardEvent('keydown', { key: 'Enter' }))
    vi.mocked(Swal.isVisible).mockReturnValue(false)
    field.onKeyup(up())
    expect(seen).toEqual(['enter'])
  })
})

describe('the field functions', () => {
  it('empty the values of a focused field and give an emptied amount its 0 back', async () => {
    await seated()
    const payment = usePaymentStore()
    const deposit = useDepositStore()
    const shift = useShiftStore()
    const password = usePasswordChange()
    Object.assign(payment, { cashRcv: 10, posRcv: 20, transferRcv: 30, discount: 5 })
    Object.assign(deposit, { depositCashRcv: 1, depositPosRcv: 2, depositTransferRcv: 3 })
    shift.openingBalance = 100
    shift.CashClosed = 7
    password.new_password.value = 'secret1'
    for (const k of ['cash', 'pos', 'openBalance', 'CashClosed', 'new_password', 'discount', 'unknown']) clearInput(k)
    expect([payment.cashRcv, payment.posRcv, payment.transferRcv, payment.discount]).toEqual(['', '', 30, ''])
    expect([deposit.depositCashRcv, deposit.depositPosRcv, deposit.depositTransferRcv]).toEqual(['', '', 3])
    expect([shift.openingBalance, shift.CashClosed, password.new_password.value]).toEqual(['', '', ''])
    inputBlur('cash')
    inputBlur('transfer')
    expect([payment.cashRcv, payment.posRcv, payment.transferRcv]).toEqual([0, '', 30])
  })
})

describe('the password change', () => {
  async function filled(current: string, next: string, confirm = next) {
    const seat = await seated()
    const password = usePasswordChange()
    password.current_password.value = current
    password.new_password.value = next
    password.confirm_password.value = confirm
    return { ...seat, password, auth: useAuthStore() }
  }

  it('refuses incomplete, short and mismatched fields before asking anyone', async () => {
    const table: Array<[string, string, string, string]> = [
      ['', 'abcdef', 'abcdef', 'Fill All the Fields!'],
      ['1234', 'abcde', 'abcde', 'New Password Should Be At least 6 Characters'],
      ['1234', 'abcdef', 'abcdeg', 'New Password Mismatched!'],
    ]
    for (const [current, next, confirm, toast] of table) {
      const { password, auth, toasts } = await filled(current, next, confirm)
      const change = vi.spyOn(auth, 'updatePassword')
      await password.updatePassword()
      expect(toasts.error).toEqual([toast])
      expect(change).not.toHaveBeenCalled()
    }
  })

  it('shows the answer of a refused change and keeps the dialog; a change without answer gets a text of its own', async () => {
    const { password, auth, toasts } = await filled('9999', 'abcdef')
    password.showpasswordModal.value = true
    vi.spyOn(auth, 'updatePassword').mockResolvedValueOnce('Current password is incorrect').mockResolvedValueOnce(false)
    await password.updatePassword()
    await password.updatePassword()
    expect(toasts.error).toEqual(['Current password is incorrect', PASSWORD_CHANGE_FAILED])
    expect(vi.mocked(Swal.fire).mock.calls.slice(-2).map((c) => (c[0] as { text?: string }).text)).toEqual(['Current password is incorrect', PASSWORD_CHANGE_FAILED])
    expect(password.showpasswordModal.value).toBe(true)
  })

  it('logs only the message of a failed change, never the request that carries the passwords', async () => {
    const { password, auth, page } = await filled('1234', 'new-secret-1')
    const failure = Object.assign(new Error('Request failed with status code 500'), {
      config: { data: JSON.stringify({ password: 'new-secret-1', currentPassword: '1234' }) },
      request: { body: 'new-secret-1' },
    })
    vi.spyOn(auth, 'updatePassword').mockRejectedValueOnce(failure)
    await password.updatePassword()
    const line = page.logs.find((l) => l.startsWith('error Error updating password:'))
    expect(line).toBe('error Error updating password: Request failed with status code 500')
    expect(page.logs.join('\n')).not.toContain('new-secret-1')
  })

  it('closes the dialog and says so when the change is made', async () => {
    const { password, auth, toasts } = await filled('1234', 'abcdef')
    password.showpasswordModal.value = true
    vi.spyOn(auth, 'updatePassword').mockResolvedValueOnce('Successful')
    await password.updatePassword()
    expect(password.showpasswordModal.value).toBe(false)
    expect(toasts.success).toEqual(['Password updated successfully'])
    expect((vi.mocked(Swal.fire).mock.calls.at(-1)?.[0] as { title?: string }).title).toBe('Updated!')
  })
})
