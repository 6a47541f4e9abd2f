// invoke, listen, emit and local-file addresses.
import { bridge, bridgeWindow, post, postBytes } from './bridge'

/**
 * Calls a named native command with one object of named arguments. Resolves
 * with the JSON answer (an ArrayBuffer for `read_open_cache_file`); rejects
 * with the command's error text (a string).
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return post({ kind: 'invoke', cmd, args }) as Promise<T>
}

/** Calls a command with a raw byte body instead of an argument object. */
export function invokeBytes<T = unknown>(cmd: string, bytes: ArrayBuffer): Promise<T> {
  return postBytes(cmd, bytes) as Promise<T>
}

export interface ShellEvent<T> {
  event: string
  payload: T
}

export type UnlistenFn = () => void

/** Subscribes to a named event; answers the function that unsubscribes. */
export async function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const w = bridgeWindow()
  if (!w) return () => {}
  const listener = (raw: Event) => {
    const detail = (raw as CustomEvent<ShellEvent<T>>).detail
    if (detail && detail.event === event) handler({ event, payload: detail.payload })
  }
  w.addEventListener('qv-shell-event', listener)
  return () => w.removeEventListener('qv-shell-event', listener)
}

/** Like listen, for the first event only. */
export async function once<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  let unlisten: UnlistenFn = () => {}
  unlisten = await listen<T>(event, (e) => {
    unlisten()
    handler(e)
  })
  return unlisten
}

/** Sends an event to every studio page. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await post({ kind: 'op', op: 'event.emit', args: { event, payload: payload ?? null } })
}

/** Sends an event to the studio page in one web view. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await post({ kind: 'op', op: 'event.emitTo', args: { target, event, payload: payload ?? null } })
}

/** The label of the web view this page runs in ("main" for the studio window). */
export function currentLabel(): string | null {
  return bridge()?.label ?? null
}

export const LOCAL_FILE_ORIGIN = 'qv-asset://localhost/'

/** The local-file scheme address of an absolute path. */
export function convertFileSrc(path: string): string {
  return LOCAL_FILE_ORIGIN + encodeURIComponent(path)
}

/**
 * The script an online reader view runs to report its media state: such views
 * have no client module, so they post to the shell directly. The shell stamps
 * the view's label into the payload.
 */
export function readerMediaStateScript(playingExpression: string): string {
  return `window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.qv&&window.webkit.messageHandlers.qv.postMessage({kind:'op',op:'event.emit',args:{event:'qv-reader-media-state',payload:{playing:!!(${playingExpression})}}});`
}
