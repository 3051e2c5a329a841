// Writing a text field's value from code. In the till's engine a value written into the
// focused field lays out the whole document and repaints the whole window (a scan's code
// going in, then leaving); written while the field has no focus, only the field is laid
// out. So the focus steps out for the write and comes straight back within the same task
// (no key can come between), with the caret where the caller puts it.

let writing = false

/** Whether a focus event comes from such a write (the field's focus rules do not apply to it). */
export function fieldBeingWritten(): boolean {
  return writing
}

/** Sets `field`'s value to `text`, the caret at `caret` (its end by default) when it has the focus. */
export function writeFieldValue(field: HTMLInputElement | HTMLTextAreaElement, text: string, caret = text.length): void {
  if (document.activeElement !== field) {
    field.value = text
    return
  }
  writing = true
  try {
    field.blur()
    field.value = text
    field.focus({ preventScroll: true })
    field.setSelectionRange(caret, caret)
  } finally {
    writing = false
  }
}
