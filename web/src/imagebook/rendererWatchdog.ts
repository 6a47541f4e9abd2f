// Watches the runtime's renderer for display faults (blank or missing page
// textures, hidden cards that should show a page, a drag that never ends) and
// keeps a short history in the frame's window for diagnosis.

export const SNAPSHOT_LIMIT = 180
export const ANOMALY_LIMIT = 30
export const DRAG_STUCK_POLLS = 5
const CARDS = { L: 'leftCard', R: 'rightCard', F: 'flipCard', LU: 'leftUnderCard', RU: 'rightUnderCard' } as const
type CardKey = keyof typeof CARDS

export interface CardState {
  vis: boolean
  f: string
  b: string
  fm: string
  bm: string
  fa: number | null
  ba: number | null
}
export interface RendererSnapshot {
  t: number
  build: string
  page: number | null
  mode: string | null
  spread: { l: number | null; r: number | null }
  flip: string
  activeFlips: number
  dragActive: boolean
  cards: Record<CardKey, CardState | 'absent'>
}

function centreAlpha(payload: any): number {
  const src = payload?.source ?? payload?.image ?? payload?.canvas
  if (!src) return -1
  if (typeof HTMLImageElement !== 'undefined' && src instanceof HTMLImageElement) return -1
  try {
    const w = Number(src.width) || 0
    const h = Number(src.height) || 0
    if (!w || !h) return -1
    const canvas = document.createElement('canvas')
    canvas.width = 1
    canvas.height = 1
    const ctx = canvas.getContext('2d')
    if (!ctx) return -1
    ctx.drawImage(src, Math.floor(w / 2), Math.floor(h / 2), 1, 1, 0, 0, 1, 1)
    return ctx.getImageData(0, 0, 1, 1).data[3]
  } catch {
    return -2
  }
}

function payloadText(payload: any): { text: string; alpha: number | null } {
  if (!payload) return { text: '-', alpha: null }
  const alpha = centreAlpha(payload)
  return { text: `${payload.actualPage}/${payload.status}/a${alpha}`, alpha }
}

function mapText(map: any, renderer: any, back: boolean): string {
  if (!map) return 'NULL'
  if (map === (back ? renderer.placeholderBackTexture : renderer.placeholderTexture)) return 'ph'
  if (back && map === renderer.paperBackTexture) return 'paper'
  return 'tex'
}

function cardState(card: any, renderer: any): CardState | 'absent' {
  if (!card || !card.pivot) return 'absent'
  const front = payloadText(card.userData?.frontPayload)
  const back = payloadText(card.userData?.backPayload)
  return {
    vis: !!card.pivot.visible,
    f: front.text,
    b: back.text,
    fm: mapText(card.frontMaterial?.map, renderer, false),
    bm: mapText(card.backMaterial?.map, renderer, true),
    fa: front.alpha,
    ba: back.alpha,
  }
}

const numOrNull = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null)

/** What the renderer shows now; nothing when the runtime or its renderer is missing. */
export function captureRendererSnapshot(win: any, now = Date.now()): RendererSnapshot | null {
  let app: any
  try {
    app = win?.__QV_PREVIEW_ENGINE_APP__
  } catch {
    return null
  }
  const renderer = app?.renderer
  if (!app || !renderer) return null
  const cards = {} as Record<CardKey, CardState | 'absent'>
  for (const [key, field] of Object.entries(CARDS) as [CardKey, string][]) cards[key] = cardState(renderer[field], renderer)
  return {
    t: now,
    build: typeof win.__QV_PREVIEW_HOST_BUILD__ === 'string' ? win.__QV_PREVIEW_HOST_BUILD__ : '?',
    page: numOrNull(app.currentDisplayPage),
    mode: typeof renderer.currentMode === 'string' ? renderer.currentMode : null,
    spread: { l: numOrNull(app.currentSpread?.leftLogicalPage), r: numOrNull(app.currentSpread?.rightLogicalPage) },
    flip: renderer.flipState ? String(renderer.flipState.mode ?? '') : '',
    activeFlips: Array.isArray(renderer.activeAutoFlips) ? renderer.activeAutoFlips.length : 0,
    dragActive: !!renderer.pointerState?.pageFlipActive,
    cards,
  }
}

/** The faults one snapshot shows; `dragPolls` counts consecutive polls with a drag on (this one included). */
export function findRendererAnomalies(s: RendererSnapshot, dragPolls: number): string[] {
  const hits: string[] = []
  for (const key of Object.keys(CARDS) as CardKey[]) {
    const c = s.cards[key]
    if (c === 'absent' || !c.vis) continue
    if (c.fm === 'NULL' || c.bm === 'NULL') hits.push(`${key}:null-map`)
    if (c.fa === 0 || c.ba === 0) hits.push(`${key}:blank-src`)
  }
  for (const [key, page] of [
    ['R', s.spread.r],
    ['L', s.spread.l],
  ] as const) {
    const c = s.cards[key]
    if (page !== null && c !== 'absent' && !c.vis) hits.push(`${key}:hidden-with-page`)
  }
  if (dragPolls >= DRAG_STUCK_POLLS) hits.push('drag-stuck')
  return hits
}

function appendCapped<T>(win: any, key: string, item: T, limit: number): void {
  const list: T[] = Array.isArray(win[key]) ? win[key] : (win[key] = [])
  list.push(item)
  if (list.length > limit) list.splice(0, list.length - limit)
}

/** One watchdog per open frame: each poll records a snapshot and reports findings. */
export function createRendererWatchdog(log: (...args: unknown[]) => void = console.error) {
  let dragPolls = 0
  return function poll(win: any): string[] {
    const snap = captureRendererSnapshot(win)
    if (!snap) return []
    dragPolls = snap.dragActive ? dragPolls + 1 : 0
    try {
      appendCapped(win, '__QV_READER_DEBUG__', snap, SNAPSHOT_LIMIT)
    } catch {
      return []
    }
    const hits = findRendererAnomalies(snap, dragPolls)
    if (hits.length) {
      appendCapped(win, '__QV_READER_ANOMALIES__', { ...snap, hits }, ANOMALY_LIMIT)
      log('[QV-READER-DEBUG]', hits.join(','), JSON.stringify(snap))
    }
    return hits
  }
}
