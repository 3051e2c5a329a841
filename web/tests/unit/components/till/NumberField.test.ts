// The entry field of every amount and quantity, in happy-dom over a real formatted binding:
// what it shows after an edit, where the caret goes, and a text the binding puts back.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import NumberField from '@/components/till/NumberField.vue'
import { Notifier } from '@/services/notifier'
import { AMOUNT_TOO_LARGE } from '@/utils/money'
import { formattedNumberField } from '@/services/amountField'
import type { NumberFieldValue } from '@/utils/numberText'

const mounted: VueWrapper[] = []
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  vi.restoreAllMocks()
})

/** A field over an amount, attached to the document so that it can hold the focus. */
function amountField(start: NumberFieldValue = 0) {
  const value = ref<NumberFieldValue>(start)
  const text = formattedNumberField(value)
  const w = mount(
    defineComponent(() => () => h(NumberField, { modelValue: text.value, 'onUpdate:modelValue': (t: string) => (text.value = t) })),
    { attachTo: document.body },
  )
  mounted.push(w)
  const input = w.find('input').element as HTMLInputElement
  input.focus()
  return { value, input }
}

/**
 * An edit as the browser makes it: the selection at its start, then the text and caret it
 * leaves, both events of the kind of edit the browser names (typing unless told).
 */
async function edit(input: HTMLInputElement, at: [number, number], text: string, caret: number, inputType = 'insertText'): Promise<void> {
  input.setSelectionRange(at[0], at[1])
  input.dispatchEvent(new InputEvent('beforeinput', { bubbles: true, inputType }))
  input.value = text
  input.setSelectionRange(caret, caret)
  input.dispatchEvent(new InputEvent('input', { bubbles: true, inputType }))
  await nextTick()
}

/** A composition as an input method makes it: its steps marked composing, then its end. */
type CompositionOrder = 'input-then-end' | 'end-then-input' | 'end-then-text'

async function compose(input: HTMLInputElement, steps: string[], committed: string, order: CompositionOrder): Promise<void> {
  const base = input.value
  const start = input.selectionStart ?? base.length
  input.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }))
  for (const step of steps) {
    input.dispatchEvent(new InputEvent('beforeinput', { bubbles: true, isComposing: true }))
    input.value = base.slice(0, start) + step + base.slice(start)
    input.dispatchEvent(new InputEvent('input', { bubbles: true, isComposing: true }))
  }
  const commit = () => {
    input.value = base.slice(0, start) + committed + base.slice(start)
    input.setSelectionRange(start + committed.length, start + committed.length)
  }
  // Engines differ in whether the committing input event comes before the composition's end
  // or after it; WebKitGTK even puts the text in after the end, its input event still marked
  // composing, and ends the composition a second time.
  const finalInput = () => input.dispatchEvent(new InputEvent('input', { bubbles: true, isComposing: order !== 'end-then-input' }))
  if (order !== 'end-then-text') commit()
  if (order === 'input-then-end') finalInput()
  input.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: committed }))
  if (order === 'end-then-text') {
    // In a task of its own, after the key that commits.
    await new Promise((resolve) => setTimeout(resolve, 0))
    commit()
  }
  if (order !== 'input-then-end') finalInput()
  if (order === 'end-then-text') input.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: committed }))
  await nextTick()
}

describe('a composed amount', () => {
  it.each([
    ['5000', '5,000', 5000],
    ['１２３', '123', 123],
    ['１５００．５０', '1,500.50', 1500.5],
    ['٣٤٥', '345', 345],
    ['12ab', '12', 12],
  ] as const)('"%s" shows as %s and counts %s, whichever order the engine ends it in', async (committed, shown, counted) => {
    for (const order of ['input-then-end', 'end-then-input', 'end-then-text'] as const) {
      const { value, input } = amountField('')
      await compose(input, [committed.slice(0, 1), committed.slice(0, 2)], committed, order)
      expect([order, input.value, value.value]).toEqual([order, shown, counted])
    }
  })

  it('refused whole (letters only, a second point) leaves the text, the selection and the value as they were', async () => {
    const { value, input } = amountField(12.5)
    input.setSelectionRange(2, 2)
    await compose(input, ['x'], 'xyz', 'input-then-end')
    expect([input.value, input.selectionStart, value.value]).toEqual(['12.5', 2, 12.5])
    input.setSelectionRange(4, 4)
    await compose(input, ['．'], '．5', 'end-then-text')
    expect([input.value, value.value]).toEqual(['12.5', 12.5])
  })
})

describe('NumberField', () => {
  it('keeps the caret after the digit typed into the middle of a grouped number', async () => {
    const { value, input } = amountField(12345)
    await edit(input, [4, 4], '12,3745', 5)
    expect([input.value, input.selectionStart, value.value]).toEqual(['123,745', 5, 123745])
  })

  it('builds on the edit before when several come within one task (held keys typed out at once)', async () => {
    const { value, input } = amountField('')
    for (const [text, caret] of [['2', 1], ['25', 2], ['250', 3], ['2500', 4]] as const) {
      input.dispatchEvent(new InputEvent('beforeinput', { bubbles: true }))
      input.value = input.value.replace(/,/g, '') === text.slice(0, -1) ? text : input.value + text.slice(-1)
      input.setSelectionRange(caret, caret)
      input.dispatchEvent(new InputEvent('input', { bubbles: true }))
    }
    await nextTick()
    await nextTick()
    expect([input.value, value.value, input.selectionStart, input.selectionEnd]).toEqual(['2,500', 2500, 5, 5])
  })

  // Pasted as the browser pastes: the events name the edit insertFromPaste.
  it.each([
    ['in front of the amount', [0, 0], '999999999999991,800', 14],
    ['over a selected part', [2, 5], '1,99999999999999', 16],
  ] as const)('refuses a paste above the ceiling %s with its toast: text, caret, selection and value stay', async (_, at, pasted, caret) => {
    const toasts = vi.spyOn(Notifier, 'error').mockImplementation(() => undefined)
    const { value, input } = amountField(1800)
    await edit(input, [...at], pasted, caret, 'insertFromPaste')
    expect([input.value, input.selectionStart, input.selectionEnd, value.value]).toEqual(['1,800', at[0], at[1], 1800])
    expect(toasts).toHaveBeenCalledWith(AMOUNT_TOO_LARGE, 5)
  })

  it('leaves a zero still being typed as the empty field when it loses the focus', async () => {
    const { value, input } = amountField('')
    await edit(input, [0, 0], '.', 1)
    expect([input.value, value.value]).toEqual(['0.', 0])
    input.dispatchEvent(new FocusEvent('blur'))
    await nextTick()
    expect([input.value, value.value]).toEqual(['', ''])
  })

  it('selects a text the binding put back, so that the next key replaces it', async () => {
    // A quantity box whose rule puts 3 back for anything above it.
    const qty = ref('1')
    const w = mount(
      defineComponent(() => () =>
        h(NumberField, { modelValue: qty.value, grouped: false, 'onUpdate:modelValue': (t: string) => (qty.value = Number(t) > 3 ? '3' : t) }),
      ),
      { attachTo: document.body },
    )
    mounted.push(w)
    const input = w.find('input').element as HTMLInputElement
    input.focus()
    await edit(input, [0, 1], '9', 1)
    await nextTick()
    expect([input.value, input.selectionStart, input.selectionEnd]).toEqual(['3', 0, 1])
  })
})
