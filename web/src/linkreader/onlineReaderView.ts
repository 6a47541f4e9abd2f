// The child web view that shows an online book under the reader's header: one
// view at a time, ordered by open numbers, so that a newer opening, another
// book or the reader closing always closes the view that a stale opening made.

export const HEADER_HEIGHT = 58
export const CREATE_TIMEOUT = 20_000
export const BRIDGE_INTERVAL = 400
export const MEDIA_EVENT = 'qv-reader-media-state'
export const TIMEOUT_TEXT = '在线书刊载入超时，请重试。'
export const CREATE_FAILED = '内置阅读窗口创建失败。'
export const OPEN_FAILED = '无法在内置窗口中打开在线书刊。'

export interface Rect {
  x: number
  y: number
  width: number
  height: number
}

export interface ViewOps {
  create(label: string, url: string, rect: Rect): Promise<unknown>
  close(label: string): Promise<unknown>
  place(label: string, rect: Rect): Promise<unknown>
  focus(label: string): Promise<unknown>
  evalScript(label: string, script: string): Promise<unknown>
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>
}

export interface ViewHost {
  ops: ViewOps
  viewport(): { width: number; height: number }
  /** Resolves after the next render. */
  nextRender(): Promise<void>
  uuid(): string
  /** Called with the loading flag, the error text and whether media plays. */
  state(s: { loading: boolean; error: string }): void
  media(playing: boolean): void
  bridgeScript(label: string): string
  every(ms: number, fn: () => void): () => void
  timeout(ms: number): Promise<never>
}

const textOf = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : '')

export function viewRect(viewport: { width: number; height: number }): Rect {
  return {
    x: 0,
    y: HEADER_HEIGHT,
    width: Math.max(1, Math.round(viewport.width)),
    height: Math.max(1, Math.round(viewport.height - HEADER_HEIGHT)),
  }
}

/** What the online book's child view is created with besides its label, address and place. */
export const ONLINE_VIEW_OPTIONS = { focus: true, dragDropEnabled: false, devtools: false, backgroundColor: '#07090d' } as const

export function onlineViewOptions(label: string, url: string, rect: Rect) {
  return { label, url, x: rect.x, y: rect.y, width: rect.width, height: rect.height, ...ONLINE_VIEW_OPTIONS }
}

/** "online-reader-" and 32 hexadecimal digits (a UUID without hyphens). */
export function viewLabel(uuid: string): string {
  return `online-reader-${uuid.replace(/-/g, '')}`
}

export function createOnlineReaderView(host: ViewHost) {
  let openNo = 0
  let current = ''
  let playing = false
  let stopBridge: () => void = () => {}

  const closeView = (label: string) => {
    if (label) void host.ops.close(label).catch(() => {})
  }
  function dropCurrent() {
    stopBridge()
    if (playing) {
      playing = false
      host.media(false)
    }
    closeView(current)
    current = ''
  }

  async function startBridge(label: string, n: number) {
    stopBridge()
    const isCurrent = () => n === openNo && current === label
    let unlisten: () => void = () => {}
    let stopTimer: () => void = () => {}
    let stopped = false
    stopBridge = () => {
      stopped = true
      unlisten()
      stopTimer()
    }
    const un = await host.ops.listen(MEDIA_EVENT, (payload) => {
      const p = payload as { webviewLabel?: unknown; playing?: unknown }
      if (!isCurrent() || p?.webviewLabel !== label) return
      const now = p.playing === true
      if (now !== playing) {
        playing = now
        host.media(now)
      }
    })
    if (stopped || !isCurrent()) return un()
    unlisten = un
    const script = host.bridgeScript(label)
    try {
      await host.ops.evalScript(label, script)
    } catch {
      return stopBridge()
    }
    if (stopped || !isCurrent()) return
    stopTimer = host.every(BRIDGE_INTERVAL, () => {
      if (isCurrent()) void host.ops.evalScript(label, script).catch(() => {})
    })
  }

  return {
    /** Opens the book's address in a new view (closing the previous one); `url` empty: nothing to show. */
    async open(url: string): Promise<void> {
      const n = ++openNo
      dropCurrent()
      host.state({ loading: !!url, error: '' })
      if (!url) return
      await host.nextRender()
      if (n !== openNo) return
      const label = viewLabel(host.uuid())
      try {
        const created = host.ops.create(label, url, viewRect(host.viewport())).catch((e: unknown) => {
          throw new Error(textOf(e) || CREATE_FAILED)
        })
        await Promise.race([created, host.timeout(CREATE_TIMEOUT)])
      } catch (e) {
        closeView(label)
        if (n !== openNo) return
        host.state({ loading: false, error: textOf(e) || OPEN_FAILED })
        return
      }
      // A newer opening or the reader closing meanwhile: this view, and only this one, goes.
      if (n !== openNo) return closeView(label)
      current = label
      host.state({ loading: false, error: '' })
      void startBridge(label, n)
      await host.ops.place(label, viewRect(host.viewport())).catch(() => {})
      await host.ops.focus(label).catch(() => {})
    },
    /** Follows the window's size. */
    layout() {
      if (current) void host.ops.place(current, viewRect(host.viewport())).catch(() => {})
    },
    close() {
      openNo++
      dropCurrent()
    },
    get label() {
      return current
    },
  }
}
export type OnlineReaderView = ReturnType<typeof createOnlineReaderView>
