// Messages between the document reader and its sandboxed view frame. What
// comes back from the frame is untrusted: only known kinds with finite numbers
// (and short key names) are taken.
export type FrameOp =
  | { op: 'load'; format: 'docx' | 'pptx'; bytes: ArrayBuffer; slide: number; scrollFraction: number; effect: string }
  | { op: 'step'; direction: 1 | -1 }
  | { op: 'jump'; index: number }
  | { op: 'zoom'; value: number | 'fit' }
  | { op: 'effect'; effect: string }
  | { op: 'word-zoom'; value: number | 'width' | 'one' }
export type FrameCommand = { kind: 'qv-docview' } & FrameOp

export type FrameReport =
  | { type: 'ready' }
  | { type: 'loaded'; count: number; index: number }
  | { type: 'error'; message: string }
  | { type: 'slide'; index: number; count: number }
  | { type: 'zoom'; zoom: number }
  | { type: 'word'; zoom: number; pageWidth: number }
  | { type: 'scroll'; top: number; height: number; client: number }
  | { type: 'key'; key: string; shift: boolean }

export const OFFICE_VIEW_PAGE = '/office-view/index.html'

const num = (v: unknown, lo = 0, hi = 1e7): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi ? v : null)

/** Reads one message of the frame, or null when it is not a well-formed report. */
export function readReport(data: unknown): FrameReport | null {
  if (!data || typeof data !== 'object') return null
  const d = data as Record<string, unknown>
  if (typeof d.kind !== 'string' || d.kind !== `qv-docview-${String(d.type)}`) return null
  switch (d.type) {
    case 'ready':
      return { type: 'ready' }
    case 'loaded': {
      const count = num(d.count, 0, 100_000)
      return count === null ? null : { type: 'loaded', count: Math.round(count), index: Math.round(num(d.index, 0, 100_000) ?? 0) }
    }
    case 'error':
      return { type: 'error', message: typeof d.message === 'string' ? d.message.slice(0, 300) : '文档无法打开。' }
    case 'slide': {
      const index = num(d.index, 0, 100_000)
      const count = num(d.count, 1, 100_000)
      return index === null || count === null || index >= count
        ? null
        : { type: 'slide', index: Math.round(index), count: Math.round(count) }
    }
    case 'zoom': {
      const zoom = num(d.zoom, 0.1, 10)
      return zoom === null ? null : { type: 'zoom', zoom }
    }
    case 'word': {
      const zoom = num(d.zoom, 0.1, 10)
      const pageWidth = num(d.pageWidth, 0, 100_000)
      return zoom === null || pageWidth === null ? null : { type: 'word', zoom, pageWidth }
    }
    case 'scroll': {
      const top = num(d.top, 0, 1e9)
      const height = num(d.height, 0, 1e9)
      const client = num(d.client, 0, 1e9)
      return top === null || height === null || client === null ? null : { type: 'scroll', top, height, client }
    }
    case 'key':
      return typeof d.key === 'string' && d.key.length <= 20 ? { type: 'key', key: d.key, shift: d.shift === true } : null
    default:
      return null
  }
}
