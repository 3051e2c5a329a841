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

function asText(message: unknown): HTMLElement {
  const span = document.createElement('span')
  span.textContent = message == null ? '' : String(message)
  return span
}

export interface ConfirmLabels {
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
    setUp()
    alertify.success(asText(message), seconds)
  },
  error(message: unknown, seconds?: number): void {
    setUp()
    alertify.error(asText(message), seconds)
  },
  warning(message: unknown, seconds?: number): void {
    setUp()
    alertify.warning(asText(message), seconds)
  },
  notify(message: unknown, type = 'notify', seconds?: number): void {
    setUp()
    alertify.notify(asText(message), type, seconds)
  },
  message(message: unknown, seconds?: number): void {
    setUp()
    alertify.message(asText(message), seconds)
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

export default Notifier
