// The print settings' sizes go into a style element. Only a plain number with a CSS
// length unit is taken; anything else (a "}" or "</style>" included) gives the default,
// so no setting can end the style element or add rules of its own.

const CSS_LENGTH = /^(?:\d+(?:\.\d+)?|\.\d+)(?:px|pt|mm|cm|in|em|%)$/i

/** The value when it is a CSS length of the accepted form, else undefined. */
export function cssLength(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined
  const text = value.trim()
  return CSS_LENGTH.test(text) ? text : undefined
}

/** The value when it is an accepted CSS length, else the fallback. */
export function cssLengthOr(value: unknown, fallback: string): string {
  return cssLength(value) ?? fallback
}
