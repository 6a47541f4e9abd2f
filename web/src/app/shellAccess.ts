// The pages reach the native studio only through the shell client. Until that
// client module is wired in, pages talk to it through this narrow seam so that
// everything here still runs (and is testable) in a plain browser.

export interface SaveDialogFilter { name: string; extensions: string[] }

export interface ShellClient {
  inStudioShell(): boolean
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void>
  saveDialog(options: { title?: string; defaultPath?: string; filters?: SaveDialogFilter[] }): Promise<string | null>
  convertFileSrc(path: string): string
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
