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
