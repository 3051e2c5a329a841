// The part of Bootstrap's script that the page uses (the package ships no types).
declare module 'bootstrap' {
  export interface ModalOptions {
    backdrop?: boolean | 'static'
    keyboard?: boolean
    focus?: boolean
  }
  export class Modal {
    constructor(element: Element, options?: ModalOptions)
    show(): void
    hide(): void
    toggle(): void
    dispose(): void
    static getInstance(element: Element): Modal | null
    static getOrCreateInstance(element: Element, options?: ModalOptions): Modal
  }
}
