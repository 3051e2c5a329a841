// Short toasts at the top right (AlertifyJS). Texts are shown as plain text: several of
// them carry back-end answers, which must never be read as markup.
import alertify from 'alertifyjs'
import 'alertifyjs/build/css/alertify.min.css'

const DEFAULT_SECONDS = 5

let configured = false
function setUp(): void {
  if (configured) return
  configured = true
  alertify.set('notifier', 'position', 'top-right')
  alertify.set('notifier', 'delay', DEFAULT_SECONDS)
}

function textOf(message: unknown): string {
  return message == null ? '' : String(message)
}

function asText(message: unknown): HTMLElement {
  const span = document.createElement('span')
  span.textContent = textOf(message)
  return span
}

interface Toast {
  element: HTMLElement
  delay(seconds?: number): unknown
}

// The toasts on screen by kind and text: one toast per text at a time, so a rule that
// refuses every key of a burst shows one toast, not a stack that covers the cart.
const showing = new Map<string, Toast>()

function toast(type: string, message: unknown, seconds?: number): void {
  setUp()
  const key = `${type}\n${textOf(message)}`
  const open = showing.get(key)
  if (open?.element.isConnected) {
    // A repeat keeps the toast up for its time from now.
    open.delay(seconds)
    return
  }
  const shown = alertify.notify(asText(message), type, seconds, () => {
    if (showing.get(key) === shown) showing.delete(key)
  }) as unknown as Toast
  showing.set(key, shown)
}

interface ConfirmLabels {
  ok?: string
  cancel?: string
}

export const Notifier = {
  /** Position and default time of every later toast (the root calls it at start-up). */
  configure(position = 'top-right', delaySeconds = DEFAULT_SECONDS): void {
    configured = true
    alertify.set('notifier', 'position', position)
    alertify.set('notifier', 'delay', delaySeconds)
  },
  success(message: unknown, seconds?: number): void {
    toast('success', message, seconds)
  },
  error(message: unknown, seconds?: number): void {
    toast('error', message, seconds)
  },
  warning(message: unknown, seconds?: number): void {
    toast('warning', message, seconds)
  },
  notify(message: unknown, type = 'notify', seconds?: number): void {
    toast(type, message, seconds)
  },
  message(message: unknown, seconds?: number): void {
    toast('', message, seconds)
  },
  /** A confirmation dialog; onOk runs for the first button, onCancel for the second. */
  confirm(
    title: string,
    message: string,
    onOk: () => void,
    onCancel: () => void = () => {},
    labels: ConfirmLabels = {},
  ): void {
    setUp()
    const dialog = alertify.confirm(title, asText(message), onOk, onCancel)
    if (labels.ok || labels.cancel) {
      dialog.set('labels', { ok: labels.ok ?? 'OK', cancel: labels.cancel ?? 'Cancel' })
    }
  },
  dismissAll(): void {
    alertify.dismissAll()
  },
}

