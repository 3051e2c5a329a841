import { describe, expect, it, vi } from 'vitest'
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

describe('Notifier, one toast per text', () => {
  it('shows a repeated text once and keeps it up for its time from the repeat; another text is its own toast', () => {
    vi.useFakeTimers()
    try {
      const shown = (text: string) =>
        [...document.querySelectorAll('.ajs-message.ajs-visible')].filter((t) => t.textContent === text).length
      for (let i = 0; i < 9; i++) Notifier.error('Too many', 5)
      Notifier.error('Another', 5)
      expect(shown('Too many')).toBe(1)
      expect(shown('Another')).toBe(1)
      vi.advanceTimersByTime(4000)
      Notifier.error('Too many', 5)
      vi.advanceTimersByTime(4000)
      // Eight seconds after the first: the repeat at four kept it.
      expect(shown('Too many')).toBe(1)
      expect(shown('Another')).toBe(0)
      vi.advanceTimersByTime(1500)
      expect(shown('Too many')).toBe(0)
      // Once gone, the text comes as a new toast.
      Notifier.error('Too many', 5)
      expect(shown('Too many')).toBe(1)
    } finally {
      vi.useRealTimers()
    }
  })
})
