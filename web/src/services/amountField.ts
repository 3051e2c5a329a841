// An amount entry's typing and its two-way binding: the field rule of utils/numberText.ts,
// with the toast of an amount refused for being above the money ceiling.
import { customRef, watch, type Ref } from 'vue'
import { Notifier } from '@/services/notifier'
import { AMOUNT_TOO_LARGE, aboveMoneyCeiling } from '@/utils/money'
import {
  AMOUNT_FIELD,
  asciiDigits,
  formatNumberText,
  keptFieldText,
  parseNumberText,
  type FieldRules,
  type NumberFieldValue,
} from '@/utils/numberText'

interface TypingRules extends FieldRules {
  /** Called when an edit is refused for being above the money ceiling (default: its toast). */
  onTooLarge?: () => void
}

/**
 * The text an entry field shows once `typed` replaced `shown` (its text before the edit):
 * what it keeps of the typing, or `shown` unchanged when the edit is refused. Refused are
 * an amount above the money ceiling (with the ceiling's toast) and a second point typed
 * into a number that has one (it would cut the number short).
 */
export function takeTypedText(shown: string, typed: unknown, rules: TypingRules = AMOUNT_FIELD): string {
  const points = asciiDigits(String(typed ?? '')).split('.').length - 1
  if (points > 1 && shown.includes('.')) return shown
  const kept = keptFieldText(typed, undefined, rules).text
  if (aboveMoneyCeiling(kept.replace(/,/g, ''))) {
    ;(rules.onTooLarge ?? (() => Notifier.error(AMOUNT_TOO_LARGE, 5)))()
    return shown
  }
  return kept
}

interface NumberFieldOptions {
  /** Called when a typed amount is refused for being above the money ceiling. */
  onTooLarge?: () => void
}

/**
 * A two-way text binding over a numeric value for an input field: it shows the value
 * with thousands separators (0, empty and unreadable values show as an empty field) and
 * stores what is typed as a number, or "" when the field is emptied. What it shows is
 * what it counts: the typing as the field rule kept it ("0." for a leading point, "1.50"
 * while it is typed); a refused edit leaves the text and the value as they were.
 */
export function formattedNumberField(
  source: Ref<NumberFieldValue>,
  options: NumberFieldOptions = {},
): Ref<string> {
  // The text as kept from the last typing; shown while the value is still the one it gave.
  let typed: string | null = null
  let writing = false
  watch(source, () => {
    if (!writing) typed = null
  }, { flush: 'sync' })
  function shownText(): string {
    const v = source.value as unknown
    if (typed !== null && typeof v === 'number' && parseNumberText(typed) === v) return typed
    if (v === 0 || v === null || v === undefined || v === '' || v === false) return ''
    if (typeof v === 'number' && Number.isNaN(v)) return ''
    return formatNumberText(v)
  }
  return customRef<string>((track, trigger) => ({
    get() {
      track()
      return shownText()
    },
    set(text: string) {
      const shown = shownText()
      const kept = takeTypedText(shown, text, { ...AMOUNT_FIELD, onTooLarge: options.onTooLarge })
      if (kept !== shown) {
        typed = kept
        writing = true
        try {
          source.value = parseNumberText(kept)
        } finally {
          writing = false
        }
      }
      // Redrawn even when nothing was taken: the field must drop what was not kept.
      trigger()
    },
  }))
}
