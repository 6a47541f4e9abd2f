// Photographing the first page or slide of an Office document. The document is
// laid out in a sandboxed frame of its own (no studio origin, so nothing in it
// can reach the studio's page or command bridge); only a PNG comes back.
import { BookRefusedError } from '../shared/bookRefusal'
import { ENTITY_REFUSED } from '../shared/xmlEntityGuard'

export interface OfficeCover {
  dataUrl: string
  width: number
  height: number
}

export const OFFICE_COVER_PAGE = '/office-cover/index.html'
// The frame's page is large and a busy studio page (a shelf still drawing) delays it: starting it has
// a ceiling of its own, and the photograph gets its full time once the frame answers.
const FRAME_TIMEOUT = 60_000
const CAPTURE_TIMEOUT = 60_000

/** Only a PNG data URL with sane sizes is taken from the frame. */
export function acceptCover(value: unknown): OfficeCover | null {
  if (!value || typeof value !== 'object') return null
  const v = value as Record<string, unknown>
  const size = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) && n >= 1 && n <= 20_000 ? Math.round(n) : 0)
  const width = size(v.width)
  const height = size(v.height)
  if (typeof v.dataUrl !== 'string' || !v.dataUrl.startsWith('data:image/png;base64,') || !width || !height) return null
  return { dataUrl: v.dataUrl, width, height }
}

export async function captureOfficeCover(format: string, bytes: Uint8Array): Promise<OfficeCover | null> {
  if (typeof document === 'undefined' || (format !== 'docx' && format !== 'pptx')) return null
  const frame = document.createElement('iframe')
  frame.setAttribute('sandbox', 'allow-scripts')
  frame.setAttribute('aria-hidden', 'true')
  frame.tabIndex = -1
  frame.style.cssText = `position:fixed;left:-30000px;top:0;border:0;width:${format === 'docx' ? 1100 : 960}px;height:${format === 'docx' ? 1200 : 540}px;`
  let onMessage: ((e: MessageEvent) => void) | null = null
  let timer: ReturnType<typeof setTimeout> | undefined
  try {
    const answer = await new Promise<unknown>((resolve, reject) => {
      timer = setTimeout(() => reject(new Error('timeout')), FRAME_TIMEOUT)
      onMessage = (e: MessageEvent) => {
        if (e.source !== frame.contentWindow || !e.data || typeof e.data !== 'object') return
        if (e.data.kind === 'qv-office-cover-ready') {
          clearTimeout(timer)
          timer = setTimeout(() => reject(new Error('timeout')), CAPTURE_TIMEOUT)
          const copy = bytes.slice().buffer
          frame.contentWindow?.postMessage({ kind: 'qv-office-cover', format, bytes: copy }, '*', [copy])
        } else if (e.data.kind === 'qv-office-cover-result') {
          // The frame's own words are not shown: a refusal gets this page's text.
          if (e.data.refused === true) reject(new BookRefusedError(ENTITY_REFUSED))
          else if (e.data.error) reject(new Error(String(e.data.error)))
          else resolve(e.data.result)
        }
      }
      window.addEventListener('message', onMessage)
      frame.src = OFFICE_COVER_PAGE
      document.body.appendChild(frame)
    })
    return acceptCover(answer)
  } catch (e) {
    if (e instanceof BookRefusedError) throw e
    console.warn(`${format.toUpperCase()} 首页封面截取失败，将使用文字封面。`)
    return null
  } finally {
    clearTimeout(timer)
    if (onMessage) window.removeEventListener('message', onMessage)
    frame.remove()
  }
}
