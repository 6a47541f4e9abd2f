/// <reference types="vite/client" />
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}
declare module 'virtual:qv-export-sidecars' {
  const sidecars: Record<string, string>
  export default sidecars
}
declare module 'foliate-js/*.js'
