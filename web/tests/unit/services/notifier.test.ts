import { describe, expect, it } from 'vitest'
import { Notifier } from '@/services/notifier'

describe('Notifier', () => {
  it('shows back-end text as plain text, at the top right', () => {
    Notifier.error('<img src=x onerror=alert(1)>Failed')
    const toast = document.querySelector('.ajs-message.ajs-error')
    expect(toast?.textContent).toBe('<img src=x onerror=alert(1)>Failed')
    expect(toast?.querySelector('img')).toBeNull()
    expect(document.querySelector('.ajs-top.ajs-right')).not.toBeNull()
  })
})
