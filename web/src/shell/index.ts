// The studio pages' client of the native shell: commands, events, windows,
// child web views, dialogs and local-file addresses.
export { inStudioShell } from './bridge'
export {
  invoke,
  invokeBytes,
  listen,
  once,
  emit,
  emitTo,
  currentLabel,
  convertFileSrc,
  LOCAL_FILE_ORIGIN,
  readerMediaStateScript,
} from './core'
export type { ShellEvent, UnlistenFn } from './core'
export { appWindow, listWindows, webviews, app } from './window'
export type { ChildWebviewOptions, WebviewInfo, PhysicalSize, Position } from './window'
export * as dialog from './dialog'
export type { DialogFilter, OpenDialogOptions, SaveDialogOptions } from './dialog'
export { commands } from './commands'
export type {
  ToolchainStatus,
  RemoteTextResponse,
  RemoteBinaryResponse,
  OpenCacheStats,
  DownloadProgress,
  ReaderMediaState,
  ShellEvents,
} from './commands'
