// The studio's side of the 3D flip-book runtime in a frame: the configuration
// handed over by token, the frame address, reading the displayed page and the
// rules for restoring and saving it.
import type { Obj } from '../bookfiles/packageText'
import type { ReadingProgressEntry } from '../shared/readingProgress'
import { normalizeSlideshowEffectOverride } from '../shared/effectStores'

export const RUNTIME_ENTRY = '/qv-3dbook-runtime/preview-host/index.html'
export const PROGRESS_SOURCE = 'qv-host-reading-progress'
export const MAX_RESTORE_ATTEMPTS = 2

type PayloadMap = Record<string, { payload: Obj }>
interface PayloadWindow {
  __QV_PREVIEW_PAYLOADS__?: PayloadMap
}

/** A fresh token per book: a random UUID, else the time and a random base-36 text. */
export function makeConfigToken(
  uuid: (() => string) | null = globalThis.crypto?.randomUUID?.bind(globalThis.crypto) ?? null,
  now = Date.now(),
  random = Math.random,
): string {
  if (uuid) {
    try {
      return uuid()
    } catch {
      /* fall through to the time-based token */
    }
  }
  return `qv-book-${now}-${random().toString(36).slice(2)}`
}

/** The configuration handed to the runtime: the book's, with the user's slide-show effect when one is set. */
export function buildRuntimePayload(previewConfig: Obj, readingMode: string, override: string): Obj {
  const payload: Obj = { ...previewConfig }
  const effect = normalizeSlideshowEffectOverride(override)
  if (readingMode === 'slideshow' && effect) payload.slideshowEffect = effect
  return payload
}

export function storePayload(win: PayloadWindow, token: string, payload: Obj): void {
  if (!win.__QV_PREVIEW_PAYLOADS__ || typeof win.__QV_PREVIEW_PAYLOADS__ !== 'object') win.__QV_PREVIEW_PAYLOADS__ = {}
  win.__QV_PREVIEW_PAYLOADS__[token] = { payload }
}

export function dropPayload(win: PayloadWindow, token: string): void {
  if (token && win.__QV_PREVIEW_PAYLOADS__) delete win.__QV_PREVIEW_PAYLOADS__[token]
}

export function runtimeFrameAddress(token: string, reloads: number): string {
  return `${RUNTIME_ENTRY}?configToken=${encodeURIComponent(token)}&fxReload=${reloads}`
}

/** The saved page to restore: a positive whole "flipbook" position, only while saving is on. */
export function savedPageOf(entry: ReadingProgressEntry | null, savingOn: boolean): number | null {
  if (!savingOn || !entry || entry.kind !== 'flipbook') return null
  const text = entry.position.trim()
  if (!/^\d+$/.test(text)) return null
  const page = Number(text)
  return page >= 1 ? page : null
}

export interface DisplayedPage {
  page: number
  total: number
}

interface RuntimeWindow {
  __qvGetCurrentDisplayPage?: () => unknown
  __qvGetDisplayedPageCount?: () => unknown
  __qvGoToBookPage?: (target: unknown, page: number, options: Obj) => unknown
  __QV_PREVIEW_ENGINE_APP__?: { currentDisplayPage?: unknown; model?: { totalPages?: unknown }; config?: { slideshowEffect?: unknown } }
}

/** The runtime window of a frame, or nothing when it cannot be reached. */
export function runtimeWindowOf(frame: HTMLIFrameElement | null | undefined): RuntimeWindow | null {
  try {
    const w = frame?.contentWindow as unknown as RuntimeWindow | null
    if (!w) return null
    // Reading a global throws for a frame of another origin.
    void w.__QV_PREVIEW_ENGINE_APP__
    return w
  } catch {
    return null
  }
}

/** The displayed page and total, from the runtime's functions, else its application object. */
export function readDisplayedPage(win: RuntimeWindow | null): DisplayedPage | null {
  if (!win) return null
  try {
    const app = win.__QV_PREVIEW_ENGINE_APP__
    const page = typeof win.__qvGetCurrentDisplayPage === 'function' ? win.__qvGetCurrentDisplayPage() : app?.currentDisplayPage
    const total = typeof win.__qvGetDisplayedPageCount === 'function' ? win.__qvGetDisplayedPageCount() : app?.model?.totalPages
    const p = Math.round(Number(page))
    const t = Math.round(Number(total))
    if (page == null || total == null || !Number.isFinite(p) || !Number.isFinite(t) || p < 1 || t < 1) return null
    return { page: p, total: t }
  } catch {
    return null
  }
}

export function progressLabel(page: number, total: number): string {
  return `第 ${page} 页 / 共 ${total} 页`
}

export function progressEntryOf(shown: DisplayedPage): Omit<ReadingProgressEntry, 'updatedAt'> {
  return {
    kind: 'flipbook',
    position: String(shown.page),
    fraction: shown.page / shown.total,
    label: progressLabel(shown.page, shown.total),
  }
}

/**
 * One poll's step of the restore: until the position settles, a saved page
 * above 1 that is not shown gets at most two attempts; it is jumped to only
 * while saving is on and when the book has that page.
 */
export interface RestoreState {
  savedPage: number | null
  attempts: number
  settled: boolean
}
export type RestoreStep = { kind: 'settled' } | { kind: 'attempt'; jump: boolean }

export function restoreStep(state: RestoreState, shown: DisplayedPage, savingOn: boolean): RestoreStep {
  const saved = state.savedPage
  if (saved !== null && saved > 1 && state.attempts < MAX_RESTORE_ATTEMPTS && shown.page !== saved)
    return { kind: 'attempt', jump: savingOn && saved <= shown.total }
  return { kind: 'settled' }
}

/** Jumps the runtime to a page without animation. */
export function goToPage(win: RuntimeWindow | null, page: number): boolean {
  if (!win || typeof win.__qvGoToBookPage !== 'function') return false
  try {
    void Promise.resolve(win.__qvGoToBookPage(null, page, { source: PROGRESS_SOURCE, instant: true })).catch(() => {})
    return true
  } catch {
    return false
  }
}

/** How long a flip sound of the runtime counts as the book playing sound, in ms. */
export function flipSoundHold(duration: unknown): number {
  const d = Math.round(Number(duration) * 1000)
  const ms = Number.isFinite(d) && d !== 0 ? d : 700
  return Math.max(120, Math.min(2200, ms)) + 80
}

/** An address the runtime may open in a new window: http and https only. */
export function externalAddress(url: unknown): string | null {
  if (typeof url !== 'string') return null
  const trimmed = url.trim()
  return /^https?:\/\//i.test(trimmed) ? trimmed : null
}
