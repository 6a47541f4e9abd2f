// The reader's window and document listeners: keys, wheel panning, paging and zoom,
// clicks outside the find bar and zoom menu, window resizes, and whether media
// inside the reader plays.
import type { Ref } from 'vue'
import { createWheelPager, wheelPixels } from './readerMath'

const RESIZE_SETTLE = 150
const MEDIA_EVENTS = ['play', 'playing', 'pause', 'ended', 'emptied', 'abort', 'volumechange']

export interface ReaderEventDeps {
  root: () => HTMLElement | null
  hasBook: () => boolean
  docOpen: Ref<boolean>
  find: { open: boolean }
  zoomMenuOpen: Ref<boolean>
  sidebarCollapsed: Ref<boolean>
  selection: { text: string; highlights: unknown[] }
  copySelection: () => void
  clearSelection: () => void
  toggleFind: () => void
  closeFind: () => void
  close: () => void
  prevPage: () => void
  nextPage: () => void
  goTo: (page: number) => void
  lastPage: () => number
  zoomBy: (direction: 1 | -1) => void
  /** Moves a page larger than the stage; false when it cannot move that way. */
  panBy: (dx: number, dy: number) => boolean
  measureStage: () => void
  rerender: () => void
  mediaState: (playing: boolean) => void
}

const isField = (el: Element | null) =>
  !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || (el as HTMLElement).isContentEditable)

export function useReaderEvents(d: ReaderEventDeps) {
  let resizeTimer = 0
  let mediaPlaying = false
  const wheelPager = createWheelPager()

  function onKey(ev: KeyboardEvent) {
    if (!d.hasBook() || isField(document.activeElement)) return
    const mod = ev.ctrlKey || ev.metaKey
    const k = ev.key
    let handled = true
    if (mod && (k === 'c' || k === 'C')) {
      if (!d.selection.text.trim()) return
      d.copySelection()
    } else if (mod && (k === 'f' || k === 'F')) d.toggleFind()
    else if (k === 'Escape') {
      if (d.selection.text || d.selection.highlights.length) d.clearSelection()
      else if (d.find.open) d.closeFind()
      else if (d.zoomMenuOpen.value) d.zoomMenuOpen.value = false
      else d.close()
      return
    } else if (k === 'Insert') d.sidebarCollapsed.value = !d.sidebarCollapsed.value
    else if (k === 'ArrowLeft' || k === 'PageUp' || k === 'ArrowUp') d.prevPage()
    else if (k === 'ArrowRight' || k === 'PageDown' || k === ' ' || k === 'Spacebar' || k === 'ArrowDown') d.nextPage()
    else if ((k === '+' || k === '=') && d.docOpen.value) d.zoomBy(1)
    else if ((k === '-' || k === '_') && d.docOpen.value) d.zoomBy(-1)
    else if (k === 'Home') d.goTo(1)
    else if (k === 'End') d.goTo(d.lastPage())
    else handled = false
    if (handled) ev.preventDefault()
  }

  /**
   * The stage's wheel: Ctrl or Alt zooms; otherwise it moves a page larger than the
   * stage (Shift: across) and turns the page, at most once per 250 ms, only once the
   * page's edge is reached.
   */
  function onWheel(ev: WheelEvent) {
    ev.preventDefault()
    if ((ev.ctrlKey || ev.altKey) && d.docOpen.value) {
      if (Math.abs(ev.deltaY) < 2) return
      d.zoomBy(ev.deltaY < 0 ? 1 : -1)
      return
    }
    const height = (ev.currentTarget as HTMLElement | null)?.clientHeight || window.innerHeight
    const across = wheelPixels(ev.shiftKey ? ev.deltaY : ev.deltaX, ev.deltaMode, height)
    const down = ev.shiftKey ? 0 : wheelPixels(ev.deltaY, ev.deltaMode, height)
    if ((across || down) && d.panBy(0 - across, 0 - down)) return
    // When the wheel turned, not when a busy page got round to it: a drawing that holds the thread must not
    // let two notches 100 ms apart turn two pages.
    const turn = wheelPager(ev.deltaY, ev.timeStamp || performance.now())
    if (turn > 0) d.nextPage()
    else if (turn < 0) d.prevPage()
  }

  function onDocumentClick(ev: MouseEvent) {
    const t = ev.target as Element | null
    if (d.find.open && !t?.closest?.('.pdf-reader__find, [data-action="find"]')) d.closeFind()
    if (d.zoomMenuOpen.value && !t?.closest?.('.pdf-reader__zoom')) d.zoomMenuOpen.value = false
  }

  function onResize() {
    d.measureStage()
    clearTimeout(resizeTimer)
    resizeTimer = window.setTimeout(() => {
      d.clearSelection()
      d.rerender()
    }, RESIZE_SETTLE)
  }

  function anyMediaPlaying(): boolean {
    const el = d.root()
    if (!el) return false
    return [...el.querySelectorAll<HTMLMediaElement>('audio, video')].some((m) => !m.paused && !m.ended && !m.muted && m.volume > 0)
  }
  function onMediaEvent(ev: Event) {
    const t = ev.target as Node | null
    if (!t || !d.root()?.contains(t)) return
    const now = anyMediaPlaying()
    if (now !== mediaPlaying) {
      mediaPlaying = now
      d.mediaState(now)
    }
  }

  function attach() {
    window.addEventListener('keydown', onKey)
    window.addEventListener('resize', onResize)
    document.addEventListener('click', onDocumentClick)
    for (const e of MEDIA_EVENTS) document.addEventListener(e, onMediaEvent, true)
    mediaPlaying = anyMediaPlaying()
    if (mediaPlaying) d.mediaState(true)
  }
  function detach() {
    window.removeEventListener('keydown', onKey)
    window.removeEventListener('resize', onResize)
    document.removeEventListener('click', onDocumentClick)
    for (const e of MEDIA_EVENTS) document.removeEventListener(e, onMediaEvent, true)
    clearTimeout(resizeTimer)
  }

  return { attach, detach, onWheel, stopResize: () => clearTimeout(resizeTimer) }
}
