// The page side of the studio shell's bridge. The shell injects `__qvShell`
// into every studio page (top frame); frames of the same origin use the top
// window's bridge.

export interface ShellBridge {
  readonly label: string
  post(message: Record<string, unknown>): Promise<unknown>
  /** A command call with a raw byte body; answers the same envelope text as `post`. */
  postBytes(cmd: string, bytes: ArrayBuffer): Promise<unknown>
  deliver(event: string, payload: unknown): void
}

interface BridgeWindow extends Window {
  __qvShell?: ShellBridge
}

/** The window that holds the bridge (this one or a same-origin ancestor). */
export function bridgeWindow(): BridgeWindow | null {
  if (typeof window === 'undefined') return null
  let w: BridgeWindow | null = window as BridgeWindow
  for (let depth = 0; w && depth < 8; depth++) {
    try {
      if (w.__qvShell) return w
    } catch {
      return null // a cross-origin ancestor: no bridge for this frame
    }
    if (w.parent === w) break
    w = w.parent as BridgeWindow
  }
  return null
}

export function bridge(): ShellBridge | null {
  return bridgeWindow()?.__qvShell ?? null
}

/** True when the page runs inside the studio's web view. */
export function inStudioShell(): boolean {
  return bridge() !== null
}

interface Envelope {
  ok: boolean
  value?: unknown
  error?: string
}

/** Sends one message and unwraps the shell's answer; rejects with the error text. */
export function post(message: Record<string, unknown>): Promise<unknown> {
  return unwrap((b) => b.post(message))
}

/** Calls a command with a raw byte body and unwraps the answer like `post`. */
export function postBytes(cmd: string, bytes: ArrayBuffer): Promise<unknown> {
  return unwrap((b) => b.postBytes(cmd, bytes))
}

async function unwrap(send: (b: ShellBridge) => Promise<unknown>): Promise<unknown> {
  const b = bridge()
  if (!b) throw '不在桌面应用中运行'
  let answer: unknown
  try {
    answer = await send(b)
  } catch (error) {
    throw error instanceof Error ? error.message : String(error)
  }
  if (answer instanceof ArrayBuffer) return answer
  if (typeof answer !== 'string') throw 'malformed shell answer'
  const envelope = JSON.parse(answer) as Envelope
  if (envelope.ok) return envelope.value ?? null
  throw envelope.error ?? 'unknown error'
}
