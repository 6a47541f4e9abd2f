// The pages reach the native studio only through the shell client. Until that
// client module is wired in, pages talk to it through this narrow seam so that
// everything here still runs (and is testable) in a plain browser.

export interface SaveDialogFilter { name: string; extensions: string[] }

export interface CloseRequestEvent { preventDefault(): void }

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
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void>
  saveDialog(options: { title?: string; defaultPath?: string; filters?: SaveDialogFilter[] }): Promise<string | null>
  convertFileSrc(path: string): string
  window?: WindowOps
}

const browserFallback: ShellClient = {
  inStudioShell: () => false,
  invoke: async (command) => { throw new Error(`当前环境不支持本地命令：${command}`) },
  listen: async () => () => {},
  saveDialog: async () => null,
  convertFileSrc: (path) => path,
}

let active: ShellClient = browserFallback

/** Installs the client that talks to the native shell (or a test double). */
export function setShellClient(client: ShellClient | null): void {
  active = client ?? browserFallback
}

export function shell(): ShellClient {
  return active
}

export function inStudioShell(): boolean {
  try { return active.inStudioShell() } catch { return false }
}
