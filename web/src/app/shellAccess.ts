// The frame reaches the native studio through this narrow seam over the
// pages' shell client, so that everything here also runs (and is testable)
// in a plain browser or against a recording fake.
import * as studioShell from '../shell'

export interface SaveDialogFilter {
  name: string
  extensions: string[]
}

export interface CloseRequestEvent {
  preventDefault(): void
}

/** Operations on the studio's own window (frameless: the page draws the bar). */
export interface WindowOps {
  minimize(): Promise<void>
  toggleMaximize(): Promise<void>
  isMaximized(): Promise<boolean>
  isFullscreen(): Promise<boolean>
  setFullscreen(on: boolean): Promise<void>
  startDragging(): Promise<void>
  close(): Promise<void>
  destroy(): Promise<void>
  setTitle(title: string): Promise<void>
  onResized(handler: () => void): Promise<() => void>
  onCloseRequested(handler: (event: CloseRequestEvent) => void): Promise<() => void>
}

export interface ShellClient {
  inStudioShell(): boolean
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  /** A command whose only argument is a raw byte body; absent where the client cannot send bytes (fakes). */
  invokeBytes?<T = unknown>(command: string, bytes: ArrayBuffer): Promise<T>
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void>
  saveDialog(options: { title?: string; defaultPath?: string; filters?: SaveDialogFilter[] }): Promise<string | null>
  /** Folder picker; absent where the client cannot show one. */
  folderDialog?(options: { title?: string }): Promise<string | null>
  convertFileSrc(path: string): string
  window?: WindowOps
  /** Child web views of this page's window; absent outside the studio. */
  webviews?: typeof studioShell.webviews
}

const browserFallback: ShellClient = {
  inStudioShell: () => false,
  invoke: async (command) => {
    throw new Error(`当前环境不支持本地命令：${command}`)
  },
  listen: async () => () => {},
  saveDialog: async () => null,
  convertFileSrc: (path) => path,
}

// The shell rejects with its error text; the pages show `Error` messages.
const asError = (e: unknown) => (e instanceof Error ? e : new Error(String(e)))

const studioWindow: WindowOps = {
  minimize: () => studioShell.appWindow.minimize(),
  toggleMaximize: () => studioShell.appWindow.toggleMaximize(),
  isMaximized: () => studioShell.appWindow.isMaximized(),
  isFullscreen: () => studioShell.appWindow.isFullscreen(),
  setFullscreen: (on) => studioShell.appWindow.setFullscreen(on),
  startDragging: () => studioShell.appWindow.startDragging(),
  close: () => studioShell.appWindow.close(),
  destroy: () => studioShell.appWindow.destroy(),
  setTitle: (title) => studioShell.appWindow.setTitle(title),
  // The page's own viewport follows the window.
  onResized: async (handler) => {
    window.addEventListener('resize', handler)
    return () => window.removeEventListener('resize', handler)
  },
  // The shell offers no close-request event to pages yet: the frame then
  // guards only its own close button.
  onCloseRequested: async () => {
    throw new Error('close requests are not delivered to pages')
  },
}

const studioClient: ShellClient = {
  inStudioShell: () => studioShell.inStudioShell(),
  invoke: async <T>(command: string, args?: Record<string, unknown>) => {
    try {
      return await studioShell.invoke<T>(command, args ?? {})
    } catch (e) {
      throw asError(e)
    }
  },
  invokeBytes: async <T>(command: string, bytes: ArrayBuffer) => {
    try {
      return await studioShell.invokeBytes<T>(command, bytes)
    } catch (e) {
      throw asError(e)
    }
  },
  listen: async <T>(event: string, handler: (payload: T) => void) => studioShell.listen<T>(event, (e) => handler(e.payload)),
  saveDialog: async (options) => {
    try {
      return await studioShell.dialog.save(options)
    } catch (e) {
      throw asError(e)
    }
  },
  folderDialog: async (options) => {
    try {
      const chosen = await studioShell.dialog.open({ title: options.title, directory: true, multiple: false })
      return typeof chosen === 'string' ? chosen : null
    } catch (e) {
      throw asError(e)
    }
  },
  convertFileSrc: (path) => studioShell.convertFileSrc(path),
  window: studioWindow,
  webviews: studioShell.webviews,
}

let active: ShellClient = studioShell.inStudioShell() ? studioClient : browserFallback

/** Installs the client that talks to the native shell (or a test double). */
export function setShellClient(client: ShellClient | null): void {
  active = client ?? (studioShell.inStudioShell() ? studioClient : browserFallback)
}

export function shell(): ShellClient {
  return active
}

export function inStudioShell(): boolean {
  try {
    return active.inStudioShell()
  } catch {
    return false
  }
}
