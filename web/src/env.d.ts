/// <reference types="vite/client" />
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
interface ImportMetaEnv {
  readonly VITE_BACKEND_ORIGIN: string
  readonly VITE_STORAGE_ORIGIN: string
  readonly VITE_STORAGE_BUCKET: string
  readonly VITE_MAKER_ORIGIN: string
}
