// The e-book reader's small rules: keys, body start, contents entries, sizes.
export const FONT_MIN = 60
export const FONT_MAX = 200
export const FONT_STEP = 10
export const AUTO_TURN_CHOICES = [3, 5, 10, 15, 20, 30] as const
export const PROGRESS_SAVE_DELAY = 900
export const CLICK_THROTTLE = 250

export const clampFont = (size: number) => Math.min(FONT_MAX, Math.max(FONT_MIN, size))

export type ReaderAction =
  'toc' | 'skin' | 'voice' | 'auto-turn' | 'speech' | 'flow' | 'columns' | 'font-up' | 'font-down' | 'home' | 'end' | 'prev' | 'next'

export interface KeyLike {
  key: string
  code?: string
  shiftKey?: boolean
  ctrlKey?: boolean
  metaKey?: boolean
  altKey?: boolean
}

/** What a key does (Escape is handled apart: it always works). */
export function keyAction(e: KeyLike, flow: 'paginated' | 'scrolled'): ReaderAction | null {
  if (e.ctrlKey || e.metaKey || e.altKey) return null
  const k = e.key
  const lower = k.length === 1 ? k.toLowerCase() : k
  if (k === 'Insert' || lower === 't') return 'toc'
  if (lower === 'r') return 'skin'
  if (lower === 'v') return 'voice'
  if (lower === 'a') return 'auto-turn'
  if (lower === 'l') return 'speech'
  if (lower === 'm') return 'flow'
  if (lower === 'c') return flow === 'paginated' ? 'columns' : null
  if (k === '+' || k === '=' || e.code === 'NumpadAdd') return 'font-up'
  if (k === '-' || k === '_' || e.code === 'NumpadSubtract') return 'font-down'
  if (k === 'Home') return 'home'
  if (k === 'End') return 'end'
  if (k === ' ' || e.code === 'Space') return e.shiftKey ? 'prev' : 'next'
  if (['ArrowLeft', 'ArrowUp', 'PageUp', 'Backspace'].includes(k)) return 'prev'
  if (['ArrowRight', 'ArrowDown', 'PageDown'].includes(k)) return 'next'
  return null
}

/** Keys go to text fields, buttons and links rather than to the reader. */
export function isTypingTarget(el: Element | null): boolean {
  if (!el || typeof (el as HTMLElement).closest !== 'function') return false
  const h = el as HTMLElement
  if (h.isContentEditable) return true
  const tag = h.tagName?.toLowerCase()
  if (['input', 'textarea', 'select', 'button', 'a', 'option', 'summary'].includes(tag)) return true
  const role = h.getAttribute?.('role')
  return role === 'button' || role === 'link' || role === 'textbox'
}

export type EscapeOutcome = 'popover' | 'toc' | 'close' | 'nothing'
export function escapeOutcome(state: { popover: string | null; tocOpen: boolean; closable: boolean }): EscapeOutcome {
  if (state.popover) return 'popover'
  if (state.tocOpen) return 'toc'
  return state.closable ? 'close' : 'nothing'
}

interface SectionLike {
  linear?: string
  createDocument?: () => Promise<Document> | Document
}
interface BookLike {
  sections?: SectionLike[]
  landmarks?: { type?: unknown; href?: string }[]
  resolveHref?: (href: string) => { index?: number } | null | undefined
}

/** A section of real text: more than 20 characters and not a list of links. */
export function isBodyText(doc: Document): boolean {
  const text = (doc.body?.textContent ?? doc.documentElement?.textContent ?? '').replace(/\s+/g, '')
  if (text.length <= 20) return false
  const links = doc.querySelectorAll('a').length
  return !(links >= 5 && 12 * links > text.length)
}

export async function findBodyStartSection(book: BookLike): Promise<number> {
  const sections = Array.isArray(book.sections) ? book.sections : []
  const firstLinear = Math.max(
    0,
    sections.findIndex((s) => s.linear !== 'no'),
  )
  for (const mark of book.landmarks ?? []) {
    const type = (Array.isArray(mark.type) ? mark.type.join(' ') : String(mark.type ?? '')).toLowerCase()
    if (!type.includes('bodymatter') && !type.includes('text')) continue
    try {
      const index = mark.href ? book.resolveHref?.(mark.href)?.index : undefined
      if (typeof index === 'number' && index >= 0 && index < sections.length) return index
    } catch {
      /* an unresolvable landmark is skipped */
    }
  }
  for (let i = firstLinear; i < sections.length; i++) {
    if (sections[i].linear === 'no') continue
    try {
      const doc = await sections[i].createDocument?.()
      if (doc && isBodyText(doc)) return i
    } catch {
      /* a section that cannot be read is skipped */
    }
  }
  return firstLinear
}

export interface TocEntry {
  label?: string
  title?: string
  href?: string
  index?: number
  subitems?: unknown[]
}
export const isEntry = (v: unknown): v is TocEntry => !!v && typeof v === 'object' && !Array.isArray(v)
export const entryLabel = (e: TocEntry) => (typeof e.label === 'string' ? e.label : typeof e.title === 'string' ? e.title : '').trim()
export const entryChildren = (e: TocEntry): TocEntry[] => (Array.isArray(e.subitems) ? e.subitems.filter(isEntry) : [])
export function isActiveEntry(e: TocEntry, activeHref: string, activeIndex: number | null): boolean {
  return (!!activeHref && e.href === activeHref) || (typeof e.index === 'number' && e.index === activeIndex)
}
export function containsActive(e: TocEntry, activeHref: string, activeIndex: number | null): boolean {
  return entryChildren(e).some((c) => isActiveEntry(c, activeHref, activeIndex) || containsActive(c, activeHref, activeIndex))
}

/**
 * The reader's own style over a book: size, the skin's page and text colours,
 * and the skin's accent for links. A book's own link and code colours were
 * chosen for a white page and vanish on a dark skin, so code takes the text
 * colour on no background of its own.
 */
export function bookContentStyles(skin: { canvasStart: string; text: string; accent: string }, fontSize: number): string {
  return [
    `html, body { font-size: ${fontSize}% !important; -webkit-text-size-adjust: none; text-size-adjust: none; background: ${skin.canvasStart} !important; color: ${skin.text} !important; }`,
    `a, a:link, a:visited { color: ${skin.accent} !important; }`,
    `code, pre, kbd, samp, tt { color: ${skin.text} !important; background-color: transparent !important; }`,
  ].join('\n')
}
