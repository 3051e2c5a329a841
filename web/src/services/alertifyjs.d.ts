// The parts of AlertifyJS that the page uses (the package ships no types).
declare module 'alertifyjs' {
  type Content = string | HTMLElement
  interface Notification {
    dismiss(): void
    delay(seconds: number): Notification
  }
  interface ConfirmDialog {
    set(name: string, value: unknown): ConfirmDialog
  }
  interface AlertifyStatic {
    set(group: string, name: string, value: unknown): void
    success(message: Content, wait?: number, callback?: () => void): Notification
    error(message: Content, wait?: number, callback?: () => void): Notification
    warning(message: Content, wait?: number, callback?: () => void): Notification
    message(message: Content, wait?: number, callback?: () => void): Notification
    notify(message: Content, type?: string, wait?: number, callback?: () => void): Notification
    confirm(title: string, message: Content, onok: () => void, oncancel: () => void): ConfirmDialog
    dismissAll(): void
  }
  const alertify: AlertifyStatic
  export default alertify
}
