// The full-window message a reader shell shows when it cannot start or when
// the reader was closed and the window stayed open.

export interface ShellMessageLook {
  heading: string
  /** Widest text block in pixels; none for the PDF shell's plain layout. */
  maxWidth?: number
  headingSize?: number
  bodyOpacity?: number
}

export function showShellMessage(doc: Document, look: ShellMessageLook, message: string): HTMLElement {
  const layer = doc.createElement('div')
  layer.setAttribute('role', 'alert')
  layer.className = 'qv-shell-message'
  layer.style.cssText = [
    'position:fixed',
    'inset:0',
    'z-index:2147483000',
    'display:flex',
    'align-items:center',
    'justify-content:center',
    'text-align:center',
    'padding:32px',
    'box-sizing:border-box',
    'background:#15120d',
    'color:#f4ead8',
    'font:15px/1.8 system-ui,-apple-system,"Segoe UI","PingFang SC","Microsoft YaHei",sans-serif',
  ].join(';')
  const block = doc.createElement('div')
  if (look.maxWidth) block.style.maxWidth = `${look.maxWidth}px`
  const heading = doc.createElement('div')
  heading.style.fontWeight = 'bold'
  if (look.headingSize) heading.style.fontSize = `${look.headingSize}px`
  heading.textContent = look.heading
  const body = doc.createElement('div')
  body.style.marginTop = '12px'
  if (look.bodyOpacity !== undefined) body.style.opacity = String(look.bodyOpacity)
  body.textContent = message
  block.append(heading, body)
  layer.append(block)
  doc.body.append(layer)
  return layer
}

export const READING_ENDED = '阅读已结束，可以直接关闭本窗口。'

/** Asks the window to close; a window that stays (not opened by a script) says so after 400 ms. */
export function closeOrSay(win: Window, say: (message: string) => void): void {
  try {
    win.close()
  } catch {}
  win.setTimeout(() => {
    if (!win.closed) say(READING_ENDED)
  }, 400)
}

/** Fetches a file without the cache; a failure is the reason text. */
export async function fetchBookBytes(url: string, fetcher: typeof fetch = fetch): Promise<Uint8Array> {
  const res = await fetcher(url, { cache: 'no-store' })
  if (!res.ok) throw new Error(`HTTP ${res.status}`)
  const bytes = new Uint8Array(await res.arrayBuffer())
  if (!bytes.length) throw new Error('文件为空')
  return bytes
}

export const reasonOf = (e: unknown): string => (e instanceof Error ? e.message : String(e))
