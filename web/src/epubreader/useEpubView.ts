// One opened e-book in a foliate-js view: opening (with the newest-open-wins
// rule), skin styles and layout, relocation state, navigation (one at a time,
// the newest waiting request wins), scrolled-flow stepping and saved progress.
import { ref, shallowRef, type Ref } from 'vue'
import { clearReadingProgress, loadReadingProgress, readingProgressEnabled, saveReadingProgress } from '../shared/readingProgress'
import { themeById, type ShelfTheme } from '../shelves/themes'
import { guardBookSections } from './sectionGuard'
import { openCheckedBook } from '../ebooks/openCheckedBook'
import { bookContentStyles, findBodyStartSection, PROGRESS_SAVE_DELAY, type TocEntry } from './readerLogic'
import { createNavigationQueue } from './navigationQueue'
import { foliateFileName } from './bookMetadata'

export interface EpubBookProp {
  id?: string
  bookId?: string
  title?: string
  author?: string
  description?: string
  pageCount?: number
  toc?: unknown[]
  format?: string
  sourceBytes?: Uint8Array
  fileUrl?: string
}

type FoliateView = HTMLElement & Record<string, any>
type FoliateBook = Record<string, any>

let modulesLoading: Promise<unknown> | null = null
function loadFoliate() {
  modulesLoading ??= Promise.all([import('foliate-js/view.js'), import('foliate-js/paginator.js')])
  return modulesLoading
}

export const SCROLL_STEP_MS = 1050
const smoothstep = (t: number) => t * t * (3 - 2 * t)

export function useEpubView(opts: {
  container: Ref<HTMLElement | null>
  skin: () => ShelfTheme
  startFromFirstPage: () => boolean
  onLoadDoc: (doc: Document) => void
  onMetadata: (book: FoliateBook, opened: EpubBookProp) => void
  onTeardown: () => void
}) {
  const loading = ref(false)
  const error = ref('')
  const toc = shallowRef<TocEntry[]>([])
  const activeHref = ref('')
  const activeIndex = ref<number | null>(null)
  const activeLabel = ref('')
  const percentage = ref(0)
  const fraction = ref(0)
  const cfi = ref('')
  const fontSize = ref(100)
  const columns = ref(2)
  const flow = ref<'paginated' | 'scrolled'>('paginated')
  let visibleRange: Range | null = null
  let view: FoliateView | null = null
  let releaseSections: (() => void) | null = null
  let openNumber = 0
  let animationNumber = 0
  let saveTimer: ReturnType<typeof setTimeout> | undefined
  let saveFor: (() => void) | null = null
  let sizeObserver: ResizeObserver | null = null
  let bookStart = 0
  const navigation = createNavigationQueue()

  const progressOn = () => readingProgressEnabled.value && !opts.startFromFirstPage()

  function flushSave() {
    clearTimeout(saveTimer)
    const pending = saveFor
    saveFor = null
    pending?.()
  }

  function teardown() {
    flushSave()
    animationNumber += 1
    navigation.clear()
    opts.onTeardown()
    sizeObserver?.disconnect()
    sizeObserver = null
    const v = view
    view = null
    if (!v) return
    try {
      v.close?.()
    } catch {
      /* already closed */
    }
    try {
      v.book?.destroy?.()
    } catch {
      /* already gone */
    }
    releaseSections?.()
    releaseSections = null
    v.remove()
  }

  function applyStyles() {
    const skin = opts.skin()
    if (!view) return
    view.style.background = skin.canvasStart
    view.style.color = skin.text
    const r = view.renderer
    try {
      r?.themes?.override?.('background', skin.canvasStart)
      r?.themes?.override?.('color', skin.text)
    } catch {
      /* not offered */
    }
    try {
      r?.setStyles?.(bookContentStyles(skin, fontSize.value))
    } catch {
      /* ignored */
    }
  }

  function applyLayout() {
    const r = view?.renderer
    if (!r) return
    try {
      r.setAttribute('flow', flow.value)
      r.setAttribute('max-column-count', String(columns.value))
      if (flow.value === 'scrolled') r.setAttribute('animated', '')
      else r.removeAttribute('animated')
    } catch {
      /* ignored */
    }
  }

  /** After font, column or flow changes: restyle and return to the same place. */
  async function relayout() {
    applyStyles()
    applyLayout()
    await navigation.request(async () => {
      const cfi = view?.lastLocation?.cfi
      if (cfi) await view?.goTo?.(cfi)
    }, undefined)
  }

  function onRelocate(e: Event, book: EpubBookProp) {
    const d = (e as CustomEvent).detail ?? {}
    visibleRange = d.range ?? null
    cfi.value = typeof view?.lastLocation?.cfi === 'string' ? view.lastLocation.cfi : ''
    const f = typeof d.fraction === 'number' && Number.isFinite(d.fraction) ? d.fraction : 0
    fraction.value = Math.min(1, Math.max(0, f))
    percentage.value = Math.min(100, Math.max(0, Math.round(f * 100)))
    const item = d.tocItem
    if (item) {
      activeHref.value = typeof item.href === 'string' ? item.href : ''
      activeIndex.value = typeof item.index === 'number' ? item.index : null
      activeLabel.value = String(item.label ?? item.title ?? '').trim()
    }
    if (!progressOn()) return
    const id = book.bookId || book.id || ''
    clearTimeout(saveTimer)
    saveFor = () => {
      const cfi = view?.lastLocation?.cfi
      if (id && typeof cfi === 'string' && cfi)
        saveReadingProgress(id, { kind: 'epub', position: cfi, fraction: fraction.value, label: activeLabel.value })
    }
    saveTimer = setTimeout(flushSave, PROGRESS_SAVE_DELAY)
  }

  async function readContent(book: EpubBookProp): Promise<File> {
    const format = book.format || 'epub'
    let bytes: BlobPart
    if (book.sourceBytes && book.sourceBytes.length) bytes = book.sourceBytes as BlobPart
    else {
      const res = await fetch(book.fileUrl ?? '')
      if (!res.ok) throw new Error(`无法读取电子书文件 (${res.status})。`)
      bytes = await res.blob()
    }
    const types: Record<string, string> = {
      epub: 'application/epub+zip',
      mobi: 'application/x-mobipocket-ebook',
      azw3: 'application/vnd.amazon.ebook',
      fb2: 'application/x-fictionbook+xml',
      cbz: 'application/vnd.comicbook+zip',
    }
    return new File([bytes], foliateFileName(format), { type: types[format] ?? 'application/octet-stream' })
  }

  async function open(book: EpubBookProp | null, location?: string) {
    const mine = ++openNumber
    teardown()
    toc.value = []
    activeHref.value = ''
    activeIndex.value = null
    activeLabel.value = ''
    percentage.value = 0
    fraction.value = 0
    cfi.value = ''
    error.value = ''
    visibleRange = null
    if (!book) return
    loading.value = true
    try {
      const host = opts.container.value
      if (!host) throw new Error('阅读区域未准备完成。')
      await loadFoliate()
      if (mine !== openNumber) return
      const el = document.createElement('foliate-view') as FoliateView
      el.style.cssText = 'display:block;width:100%;height:100%;'
      el.addEventListener('relocate', (e) => onRelocate(e, book))
      el.addEventListener('load', (e) => {
        applyStyles()
        applyLayout()
        const doc = (e as CustomEvent).detail?.doc
        if (doc) opts.onLoadDoc(doc)
      })
      host.appendChild(el)
      view = el
      sizeObserver = new ResizeObserver(() => requestAnimationFrame(() => view?.renderer?.render?.()))
      sizeObserver.observe(host)
      const file = await readContent(book)
      if (mine !== openNumber) return
      const fbook = (await openCheckedBook(file)) as FoliateBook
      if (mine !== openNumber) {
        fbook.destroy?.()
        return
      }
      const skin = opts.skin()
      fbook.transformTarget?.addEventListener('data', (ev: CustomEvent) => {
        if (ev.detail?.type !== 'text/css') return
        ev.detail.data = Promise.resolve(ev.detail.data).then(
          (css: string) => `${css}\nhtml, body { background: ${skin.canvasStart} !important; color: ${skin.text} !important; }`,
        )
      })
      releaseSections = guardBookSections(fbook)
      await el.open(fbook)
      if (mine !== openNumber) return
      toc.value = Array.isArray(fbook.toc) ? fbook.toc : []
      applyStyles()
      applyLayout()
      bookStart = opts.startFromFirstPage() ? 0 : await findBodyStartSection(fbook)
      if (mine !== openNumber) return
      let target: string | number | undefined = location
      let fromSaved = false
      if (target === undefined && progressOn()) {
        const saved = loadReadingProgress(book.bookId || book.id || '')
        if (saved?.kind === 'epub') {
          target = saved.position
          fromSaved = true
        }
      }
      // One navigation: a key pressed meanwhile waits for the book's first place rather than undoing it.
      await navigation.request(async () => {
        const reached = target !== undefined ? await goToNow(target) : false
        if (!reached) {
          // A position that no longer resolves is dropped: the book opens at its body start.
          if (fromSaved) clearReadingProgress(book.bookId || book.id || '')
          await el.goTo(bookStart)
        }
      }, undefined)
      if (mine !== openNumber) return
      opts.onMetadata(fbook, book)
    } catch (e) {
      if (mine !== openNumber) return
      console.error('EPUB 阅读器加载失败', e)
      error.value = (e instanceof Error && e.message) || '电子书无法打开。'
      teardown()
    } finally {
      if (mine === openNumber) loading.value = false
    }
  }

  /** Answers whether the view reached the target (false when a newer request replaced it before it ran). */
  function goTo(target: string | number): Promise<boolean> {
    return navigation.request(() => {
      // A jump ends a scrolled-flow step still under way rather than being undone by it.
      animationNumber += 1
      return goToNow(target)
    }, false)
  }

  async function goToNow(target: string | number): Promise<boolean> {
    if (!view) return false
    try {
      // A target outside the book (a stale position) is not handed to the renderer at all.
      const where = view.resolveNavigation?.(target)
      const count = Array.isArray(view.book?.sections) ? view.book.sections.length : 0
      if (!where || typeof where.index !== 'number' || where.index < 0 || where.index >= count) return false
      const resolved = await view.goTo(target)
      return !!resolved
    } catch {
      return false
    }
  }

  const linearIndexes = () => {
    const sections: { linear?: string }[] = view?.book?.sections ?? []
    return sections.map((s, i) => (s.linear === 'no' ? -1 : i)).filter((i) => i >= 0)
  }
  const goHome = () => goTo(linearIndexes()[0] ?? 0)
  const goEnd = () => goTo(linearIndexes().at(-1) ?? 0)

  function scrollByViewport(direction: 1 | -1): Promise<void> | undefined {
    const r = view?.renderer
    if (!r) return
    const start = Number(r.start) || 0
    const end = Number(r.end) || 0
    const size = Number(r.size) || 0
    const viewSize = Number(r.viewSize) || 0
    if ((direction > 0 && viewSize - end <= 2) || (direction < 0 && start <= 2)) {
      r.setAttribute('animated', '')
      return direction > 0 ? r.next?.() : r.prev?.()
    }
    const target = Math.min(Math.max(0, start + direction * size), Math.max(0, viewSize - size))
    if (Math.abs(target - start) < 1) return
    const mine = ++animationNumber
    const sign = r.getAttribute?.('dir') === 'rtl' ? -1 : 1
    const from = start
    const began = performance.now()
    r.removeAttribute('animated')
    const step = (now: number) => {
      if (mine !== animationNumber || flow.value !== 'scrolled') return
      const t = Math.min(1, (now - began) / SCROLL_STEP_MS)
      const pos = from + (target - from) * smoothstep(t)
      try {
        r.containerPosition = sign * pos
      } catch {
        /* ignored */
      }
      if (t < 1) requestAnimationFrame(step)
      else if (flow.value === 'scrolled') r.setAttribute('animated', '')
    }
    requestAnimationFrame(step)
  }

  const stopAnimation = () => {
    animationNumber += 1
  }

  function step(direction: 1 | -1): Promise<void> {
    return navigation.request(() => {
      if (flow.value === 'scrolled') return scrollByViewport(direction)
      return direction > 0 ? view?.next?.() : view?.prev?.()
    }, undefined)
  }
  const next = () => step(1)
  const prev = () => step(-1)

  function dispose() {
    openNumber += 1
    teardown()
  }

  return {
    loading,
    error,
    toc,
    activeHref,
    activeIndex,
    activeLabel,
    percentage,
    fraction,
    cfi,
    fontSize,
    columns,
    flow,
    open,
    goTo,
    goHome,
    goEnd,
    next,
    prev,
    relayout,
    applyStyles,
    stopAnimation,
    dispose,
    flushSave,
    getView: () => view,
    getVisibleRange: () => visibleRange,
    currentCfi: (): string | undefined => view?.lastLocation?.cfi,
    bodyStart: () => bookStart,
  }
}

export { themeById }
