// The 3D shelf's controller: scene set-up, layout of pages on boards, the
// pointer gestures and scrolling; the frame loop (frameLoop.ts) draws only
// while something moves. Shelf3D.vue is its view (template, canvas and events).
import { computed, onBeforeUnmount, onMounted, ref, watch } from 'vue'
import * as THREE from 'three'
import { normalizeLightSettings, normalizeViewSettings } from '../shelves/viewSettings'
import type { BookPlacement } from '../shelves/pagedLayout'
import { registerNewBookFocus } from '../importing/newBookPlacement'
import { frameFactor, pageAt, pageStep, panReleaseSpeed, panSnapPage, panVelocity, scaledRate, scrollRange, stepScroll } from './paging'
import { TEXT } from './sceneText'
import { createShelfLook, type ShelfLook } from './look/shelfLook'
import {
  VISIBLE_HEIGHT,
  bookSize,
  clamp,
  computeMetrics,
  pageIndexOf,
  pageToColumns,
  readingIndex,
  type BookSize,
  type ShelfMetrics,
} from './metrics'
import { buildRows, placeBooksOnRows, type PlaceEntry, type ShelfRow } from './rowPlacement'
import {
  DRAG_THRESHOLD_PX,
  EdgePageRequest,
  collectPlacements,
  dragDepth,
  edgeScrollSpeed,
  insertionIndex,
  previewReflow,
  targetRow,
  type PreviewSpot,
} from './dragModel'
import { addFlash, highlightOf, startSettle, stepSpotlightBlend, type Vec3 } from './bookMotion'
import type { Card, Shelf3DEmit, Shelf3DProps } from './shelfTypes'
import { FrameLoop } from './frameLoop'
import { ShelfScroll } from './shelfScroll'
import { OrbitCamera } from './orbitCamera'
import { createShelfPicking } from './shelfPicking'
import { ShelfBoards } from './shelfBoards'
import { glidingBooks, placeBook, registerRows, sizeMap, type BookState } from './shelfBooks'
import { DRAG_LIFT, stepBooks } from './bookFrame'
import { tooltipFor, type Tooltip } from './shelfTooltip'
import { columnsSignature, layoutKeys } from './shelfKeys'

export type { Card, Shelf3DEmit, Shelf3DProps } from './shelfTypes'

export function createShelfController(props: Shelf3DProps, emit: Shelf3DEmit) {
  const shell = ref<HTMLElement | null>(null)
  const canvas = ref<HTMLCanvasElement | null>(null)
  const toast = ref('')
  const currentPage = ref(0)
  const hoverBook = ref(false)
  const dragging = ref(false)
  const orbiting = ref(false)
  const tooltip = ref<Tooltip | null>(null)
  const pageCount = computed(() => Math.max(1, props.columns.length))
  const view = computed(() => normalizeViewSettings(props.viewSettings ?? {}))
  const light = computed(() => normalizeLightSettings(props.lightSettings ?? {}))
  const compact = ref(false)
  const reducedMotion = ref(false)

  const DROP_SETTLE_MS = 2340
  const DROP_ECHO_MS = 420
  const LAYOUT_HOLD_CAP_MS = 4000
  const PAGE_ADDED_TOAST_MS = 2200

  let look: ShelfLook | null = null
  let shelfGroup: THREE.Group | null = null
  const boards = new ShelfBoards()
  const books = new Map<string, BookState>()
  let rows: ShelfRow[] = []
  let metrics: ShelfMetrics | null = null
  let layoutVersion = 0
  let lastGeometryKey = ''
  let lastStructureKey = ''
  let lastPageCount = 0
  let geometryChangedAt = 0
  let reportedCapacity = 0
  let reportedRows = 0
  let paused = false
  let toastTimer: ReturnType<typeof setTimeout> | undefined

  // Layout requests and their holds.
  let layoutRequestedAt: number | null = null
  let layoutForced = false
  let layoutPending = false
  let dropSettleUntil = 0
  let dropEchoUntil = 0
  let expectDropEcho = false
  let pendingSnap: number | null = null
  let snapToAddedPage = false
  let addedPageFrom = 0

  // Highlights, spotlight, flash.
  let spotlightId = ''
  let spotlightOn = false
  let spotlightBlend = 0
  let flashIds: string[] = []
  let flashStart = 0

  // Pointer modes.
  type Mode = 'idle' | 'press' | 'drag' | 'pan' | 'orbit'
  let mode: Mode = 'idle'
  let hoveredId = ''
  let pointerClient = { x: 0, y: 0 }
  let pressStart = { x: 0, y: 0 }
  let pressBookId = ''
  let grabOffset = { x: 0, y: 0 }
  let dragPos: Vec3 = { x: 0, y: 0, z: 0 }
  let dragTarget: PreviewSpot | null = null
  let suppressClick = false
  let contextBookId = ''
  let hoverNextFrame = false
  const edgeRequest = new EdgePageRequest()
  let pan = { startX: 0, startScroll: 0, startPage: 0, lastX: 0, lastAt: 0, velocity: 0, moved: false }
  const orbit = new OrbitCamera()
  let autoReportTimer: ReturnType<typeof setTimeout> | undefined
  let lastAutoReportAt = -Infinity
  let resizeLayoutTimer: ReturnType<typeof setTimeout> | undefined
  let restoreTimer: ReturnType<typeof setTimeout> | undefined
  let viewportSize = { w: 0, h: 0, dpr: 0 }

  const INPUT_EVENTS = [
    'pointerdown',
    'pointermove',
    'pointerup',
    'pointercancel',
    'pointerleave',
    'wheel',
    'scroll',
    'click',
    'contextmenu',
  ] as const
  const loop = new FrameLoop((time, elapsed) => frameStep(time, elapsed))
  const wake = loop.wake
  const scroll = new ShelfScroll({
    shell: () => shell.value,
    pageCount: () => pageCount.value,
    metrics: () => metrics,
    reducedMotion: () => reducedMotion.value,
    currentPage,
    wake,
  })
  const { bookAt, planeHit } = createShelfPicking({
    canvas: () => canvas.value,
    camera: () => look?.camera ?? null,
    group: () => shelfGroup,
    hasBook: (id) => books.has(id),
    offsetX: () => scroll.offset,
  })

  function showToast(text: string, ms: number, force = true): void {
    if (!force && toast.value) return
    toast.value = text
    clearTimeout(toastTimer)
    toastTimer = setTimeout(() => {
      toast.value = ''
    }, ms)
  }

  const now = () => performance.now()
  const shellWidth = () => shell.value?.clientWidth ?? 0
  const range = () => scrollRange(pageCount.value, shellWidth())

  // ---------------------------------------------------------------- scene set-up

  function setupScene(): void {
    if (!canvas.value || !shell.value) return
    try {
      look = createShelfLook(canvas.value, { theme: props.theme, view: view.value, light: light.value, wake })
    } catch (error) {
      // Without WebGL the page navigation still works; nothing is drawn.
      console.warn(TEXT.webglUnavailableWarn, error)
      look = null
      return
    }
    shelfGroup = new THREE.Group()
    look.scene.add(shelfGroup)
    syncViewport()
    lastGeometryKey = ''
    lastStructureKey = ''
    requestLayout(true)
    runLayoutIfDue(now())
  }

  function teardown(): void {
    clearTimeout(autoReportTimer)
    for (const st of books.values()) st.visual.dispose()
    books.clear()
    boards.clear()
    rows = []
    if (shelfGroup && look) look.scene.remove(shelfGroup)
    shelfGroup = null
    look?.dispose()
    look = null
  }

  /** Measures the shell; answers whether its size or pixel ratio changed. */
  function syncViewport(): boolean {
    if (!shell.value) return false
    const w = shell.value.clientWidth,
      h = shell.value.clientHeight
    const dpr = Math.min(window.devicePixelRatio || 1, 2)
    const changed = w !== viewportSize.w || h !== viewportSize.h || dpr !== viewportSize.dpr
    viewportSize = { w, h, dpr }
    shell.value.style.setProperty('--shelf3d-viewport-width', `${w}px`)
    shell.value.style.setProperty('--shelf3d-viewport-height', `${h}px`)
    if (changed && look && w > 0 && h > 0) look.setSize(w, h)
    return changed
  }

  // ---------------------------------------------------------------- layout

  function allCards(): { card: Card; page: number }[] {
    const out: { card: Card; page: number }[] = []
    props.columns.forEach((p, i) => p.sections.forEach((s) => s.books.forEach((card) => out.push({ card, page: i }))))
    return out
  }

  function requestLayout(force = false): void {
    wake()
    if (layoutRequestedAt === null) layoutRequestedAt = now()
    if (force) layoutForced = true
  }

  function runLayoutIfDue(t: number): void {
    if (layoutRequestedAt === null && !layoutPending) return
    const waited = layoutRequestedAt === null ? 0 : t - layoutRequestedAt
    const held = mode === 'pan' || mode === 'drag' || t < dropSettleUntil || scroll.motion.target !== null || glidingBooks(books)
    if (!layoutForced && held && waited < LAYOUT_HOLD_CAP_MS) return
    if (layoutShelfScene()) {
      layoutRequestedAt = null
      layoutForced = false
      layoutPending = false
    }
  }

  // A shell under 320 × 200 keeps the layout pending.
  const shellFits = () => shellWidth() >= 320 && (shell.value?.clientHeight ?? 0) >= 200

  /** Lays out boards, backdrops and books; answers false when postponed (shell too small or no scene). */
  function layoutShelfScene(options: { appended?: boolean } = {}): boolean {
    if (!look || !shelfGroup || !shell.value) return false
    if (!shellFits()) {
      layoutPending = true
      return false
    }
    const t = now()
    const H = VISIBLE_HEIGHT
    const W = H * look.camera.aspect
    const keys = layoutKeys(props.layout, view.value, compact.value, { W, H })
    if (keys.geometry !== lastGeometryKey) geometryChangedAt = t
    const keepMeshes = keys.structure === lastStructureKey
    const firstLayout = books.size === 0
    const oldTotal = metrics?.totalWidth ?? 0
    lastGeometryKey = keys.geometry
    lastStructureKey = keys.structure
    layoutVersion++

    const m = computeMetrics({
      viewWidth: W,
      viewHeight: H,
      pageCount: pageCount.value,
      layout: props.layout,
      view: view.value,
      compact: compact.value,
    })
    metrics = m
    if (m.rowCapacity !== reportedCapacity) {
      reportedCapacity = m.rowCapacity
      emit('row-capacity', m.rowCapacity)
    }
    if (m.maxRows !== reportedRows) {
      reportedRows = m.maxRows
      emit('row-count', m.maxRows)
    }
    rows = buildRows(m)

    // Backdrops and boards (rebuilt only when their shape or the theme changed).
    const bd = boards.sync(look, shelfGroup, m, rows, props.theme.id)

    // Default spots, then the placement on the rows.
    const X = m.columnsPerPage
    const entries: PlaceEntry[] = []
    const sizes = new Map<string, { card: Card; size: BookSize; page: number }>()
    props.columns.forEach((page, p) => {
      const list = page.sections.flatMap((s) => s.books)
      for (const spot of pageToColumns(list, pageIndexOf(page.id, p), m.rowCapacity, m.maxRows, X)) {
        const size = bookSize(spot.card, m)
        sizes.set(spot.card.id, { card: spot.card, size, page: p })
        entries.push({
          id: spot.card.id,
          width: size.width,
          height: size.height,
          depth: size.depth,
          defaultColumn: p * X + spot.columnInPage,
          defaultRow: spot.row,
          defaultX: spot.positionInRow,
          minRow: readingIndex(p, spot.row, spot.columnInPage, m.maxRows, X),
        })
      }
    })
    const placed = placeBooksOnRows(entries, rows, m.rowCapacity, { ropes: m.ropes, ropeClearance: m.ropeClearance })

    // In-place append: everything shifts left by half the added width without gliding.
    const shift = options.appended ? -(m.totalWidth - oldTotal) / 2 : 0
    if (shift) {
      for (const st of books.values()) {
        st.pos.x += shift
        if (st.tween) {
          st.tween.from.x += shift
          st.tween.to.x += shift
        }
      }
      if (mode === 'drag') dragPos.x += shift
      scroll.offset -= shift
      scroll.offsetGoal -= shift
      if (shelfGroup) shelfGroup.position.x = scroll.offset
    }

    const shown = new Map<string, string>()
    let moved: string | null = null
    const placing = {
      look,
      group: shelfGroup,
      books,
      draggedId: mode === 'drag' ? pressBookId : '',
      reducedMotion: reducedMotion.value,
      layoutVersion,
    }
    placed.forEach((pb, i) => {
      const info = sizes.get(pb.id)!
      if (!moved && pb.row.page !== info.page) moved = pb.id
      const base = { x: pb.x, y: pb.y, z: pb.z + 0.0006 * i }
      placeBook(placing, info.card, info.size, base, pb.row.key, keepMeshes)
      shown.set(pb.id, info.card.coverUrl ?? '')
    })
    for (const [id, st] of books) {
      if (shown.has(id)) continue
      shelfGroup.remove(st.visual.group)
      st.visual.dispose()
      books.delete(id)
    }
    look.layoutDone(
      {
        totalWidth: m.totalWidth,
        backdropHeight: bd.height,
        shadowHalfHeight: bd.shadowHalfHeight,
        backdropTop: bd.top,
        backdropBottom: bd.bottom,
      },
      shown,
    )
    lastPageCount = pageCount.value
    refreshHighlights()
    // The offset glides like the books do, so a relayout moves nothing abruptly.
    updateGroupGoal(firstLayout)

    if (snapToAddedPage && pageCount.value > addedPageFrom) {
      snapToAddedPage = false
      goToPage(pendingSnap ?? pageCount.value - 1)
      pendingSnap = null
      showToast(TEXT.pageAdded, PAGE_ADDED_TOAST_MS)
    } else if (pendingSnap !== null) {
      goToPage(pendingSnap)
      pendingSnap = null
    } else if (options.appended) {
      goToPage(pageCount.value - 1)
    }
    if (moved && mode === 'idle') scheduleAutoReport(moved, layoutVersion)
    if (mode === 'drag') updateDrag()
    return true
  }

  function placementsNow(): BookPlacement[] {
    if (!metrics) return []
    return collectPlacements(
      rows.map((row) => ({ row, books: row.books.map((b) => ({ id: b.bookId, x: b.x, width: b.width })) })),
      metrics.rowCapacity,
      metrics.maxRows,
      metrics.columnsPerPage,
    )
  }

  function scheduleAutoReport(anchor: string, version: number): void {
    clearTimeout(autoReportTimer)
    let tries = 0
    const attempt = () => {
      if (version !== layoutVersion || mode !== 'idle') return
      if (now() - geometryChangedAt < 800) {
        if (++tries <= 6) autoReportTimer = setTimeout(attempt, 800)
        return
      }
      const placements = placementsNow()
      if (placements.length !== books.size) return
      if (now() - lastAutoReportAt < 400) return
      lastAutoReportAt = now()
      emit('place-books', placements, anchor)
    }
    autoReportTimer = setTimeout(attempt, 0)
  }

  function refreshHighlights(): void {
    wake()
    for (const st of books.values()) {
      const h = highlightOf(st.id, props.selectedBookId, spotlightId, spotlightOn)
      st.targetScale = h.scale
      st.liftZ = h.liftZ
      st.visual.setGlow(h.glow)
    }
  }

  // ---------------------------------------------------------------- horizontal scrolling

  const updateGroupGoal = (jump = false) => scroll.updateGoal(jump)
  const goToPage = (index: number, jump = false) => scroll.goToPage(index, jump)
  const onShellScroll = () => scroll.onShellScroll(mode === 'pan' || mode === 'drag')
  const onWheel = (ev: WheelEvent) => scroll.onWheel(ev, now())

  // ---------------------------------------------------------------- pointer

  function localX(clientX: number): number {
    const r = canvas.value?.getBoundingClientRect()
    return r ? clientX - r.left : clientX
  }

  function onPointerDown(ev: PointerEvent): void {
    if (!canvas.value || mode !== 'idle') return
    pointerClient = { x: ev.clientX, y: ev.clientY }
    pressStart = { x: ev.clientX, y: ev.clientY }
    const id = bookAt(ev.clientX, ev.clientY)
    suppressClick = false
    if (ev.button === 0) {
      canvas.value.setPointerCapture?.(ev.pointerId)
      if (id) {
        const st = books.get(id)!
        mode = 'press'
        pressBookId = id
        st.tween = null
        const hit = planeHit(ev.clientX, ev.clientY, st.base.z)
        grabOffset = hit ? { x: hit.x - st.pos.x, y: hit.y - st.pos.y } : { x: 0, y: 0 }
        dragPos = { x: st.pos.x, y: st.pos.y, z: st.base.z + DRAG_LIFT }
        dragTarget = null
        edgeRequest.reset()
      } else {
        mode = 'pan'
        scroll.motion = { position: scroll.motion.position, velocity: 0, target: null }
        pan = {
          startX: ev.clientX,
          startScroll: scroll.motion.position,
          startPage: currentPage.value,
          lastX: ev.clientX,
          lastAt: now(),
          velocity: 0,
          moved: false,
        }
      }
    } else if (ev.button === 2) {
      contextBookId = id
      if (!id) {
        mode = 'orbit'
        orbiting.value = true
        canvas.value.setPointerCapture?.(ev.pointerId)
        orbit.start(ev.clientX, ev.clientY)
      }
    }
  }

  function onPointerMove(ev: PointerEvent): void {
    pointerClient = { x: ev.clientX, y: ev.clientY }
    const moved = Math.hypot(ev.clientX - pressStart.x, ev.clientY - pressStart.y)
    if (mode === 'press' && moved > DRAG_THRESHOLD_PX) {
      mode = 'drag'
      dragging.value = true
      suppressClick = true
      setHover('')
    }
    if (mode === 'drag') {
      updateDrag()
      return
    }
    if (mode === 'pan') {
      const t = now()
      const dx = ev.clientX - pan.lastX
      pan.velocity = panVelocity(pan.velocity, dx, Math.max(1, t - pan.lastAt))
      pan.lastX = ev.clientX
      pan.lastAt = t
      if (Math.abs(ev.clientX - pan.startX) > DRAG_THRESHOLD_PX) pan.moved = true
      scroll.motion = { position: pan.startScroll - (ev.clientX - pan.startX), velocity: 0, target: null }
      return
    }
    if (mode === 'orbit') {
      orbit.drag(ev.clientX, ev.clientY)
      return
    }
    if (mode === 'idle') setHover(bookAt(ev.clientX, ev.clientY))
  }

  function onPointerUp(ev: PointerEvent): void {
    canvas.value?.releasePointerCapture?.(ev.pointerId)
    if (mode === 'drag') drop()
    else if (mode === 'press') {
      // A press without a drag only lowers the book.
      const st = books.get(pressBookId)
      if (st) st.tween = startSettle(st.pos, st.base, reducedMotion.value)
    } else if (mode === 'pan') {
      const t = now()
      const release = panReleaseSpeed(pan.velocity, t - pan.lastAt)
      const swipe = ev.clientX - pan.startX
      if (pan.moved) suppressClick = true
      const step = pageStep(pageCount.value, shellWidth())
      const nearest = pageAt(clamp(scroll.motion.position, 0, range()), pageCount.value, shellWidth())
      goToPage(panSnapPage(pan.startPage, pan.moved ? swipe : 0, release, nearest, step, pageCount.value))
    } else if (mode === 'orbit') {
      orbit.release()
      orbiting.value = false
    }
    if (mode !== 'idle') hoverNextFrame = true
    mode = 'idle'
    pressBookId = ''
    dragging.value = false
  }

  // A capture taken away mid-gesture (window switch, touch cancel) ends it like a release.
  function onLostCapture(ev: PointerEvent): void {
    if (mode === 'drag' || mode === 'pan' || mode === 'orbit') onPointerUp(ev)
  }

  function onPointerLeave(): void {
    if (mode === 'idle') setHover('')
  }

  function setHover(id: string): void {
    if (id === hoveredId) return
    hoveredId = id
    hoverBook.value = !!id
    if (id && flashIds.includes(id)) flashIds = flashIds.filter((f) => f !== id)
    if (!id) tooltip.value = null
  }

  function positionTooltip(): void {
    const st = hoveredId ? books.get(hoveredId) : undefined
    if (!st || !look || !canvas.value || mode !== 'idle') {
      if (tooltip.value) tooltip.value = null
      return
    }
    tooltip.value = tooltipFor(st, look.camera, canvas.value, scroll.offset)
  }

  function onClick(ev: MouseEvent): void {
    if (suppressClick) {
      suppressClick = false
      return
    }
    const id = bookAt(ev.clientX, ev.clientY)
    if (!id) return
    flashIds = flashIds.filter((f) => f !== id)
    emit('select', id)
  }

  function onContextMenu(ev: MouseEvent): void {
    ev.preventDefault()
    const id = contextBookId || bookAt(ev.clientX, ev.clientY)
    contextBookId = ''
    if (id) emit('book-contextmenu', { bookId: id, clientX: ev.clientX, clientY: ev.clientY })
  }

  // ---------------------------------------------------------------- dragging

  function updateDrag(): void {
    const st = books.get(pressBookId)
    if (!st || !metrics || !rows.length) return
    const hit = planeHit(pointerClient.x, pointerClient.y, st.base.z)
    if (!hit) return
    const m = metrics
    const limitX = Math.max(m.viewWidth / 2 - 0.6, m.totalWidth / 2 - 0.6)
    const limitY = m.viewHeight / 2 - 0.5
    const x = clamp(hit.x - grabOffset.x, -limitX, limitX)
    const y = clamp(hit.y - grabOffset.y, -limitY, limitY)
    dragPos = { x, y, z: dragDepth(rows, x, y, st.size.height, st.size.depth, st.base.z) }
    const row = targetRow(rows, hit.x, hit.y)
    if (!row) return
    const at = insertionIndex(row, st.id, hit.x, m.ropes)
    const preview = previewReflow(rows, sizeMap(books), st.id, row, at, m.rowCapacity, { ropes: m.ropes, ropeClearance: m.ropeClearance })
    dragTarget = preview.get(st.id) ?? null
    for (const other of books.values()) {
      if (other.id === st.id) continue
      other.preview = preview.get(other.id) ?? null
      if (other.preview) other.tween = null
    }
  }

  function drop(): void {
    const st = books.get(pressBookId)
    if (!st || !metrics) return
    const t = now()
    if (!dragTarget) updateDrag()
    const spot = dragTarget
    if (spot) {
      st.base = { x: spot.x, y: spot.y, z: spot.z }
      st.rowKey = spot.row.key
    }
    st.tween = startSettle(st.pos, st.base, reducedMotion.value)
    if (!st.tween) st.pos = { ...st.base }
    st.hoverSuppressUntil = t + 700
    for (const other of books.values()) {
      if (other.id === st.id || !other.preview) continue
      other.base = { x: other.preview.x, y: other.preview.y, z: other.preview.z }
      other.rowKey = other.preview.row.key
      other.preview = null
    }
    if (spot) goToPage(spot.row.page)
    dragTarget = null
    registerRows(rows, books, false)
    dropSettleUntil = t + DROP_SETTLE_MS
    dropEchoUntil = t + DROP_ECHO_MS
    expectDropEcho = true
    const placements = placementsNow()
    if (placements.length) emit('place-books', placements, st.id)
  }

  // ---------------------------------------------------------------- frame loop

  // Anything still to come that needs frames; a layout that cannot run yet waits for the resize or scene.
  const waiting = () =>
    mode !== 'idle' ||
    hoverNextFrame ||
    scroll.wheel.pending ||
    ((layoutRequestedAt !== null || layoutPending) && !!look && !paused && shellFits()) ||
    flashIds.length > 0

  // One frame of the loop; answers whether nothing changed (undefined before mounting). A shelf without
  // size (hidden under a reader) stops the loop, hopping books too: showing it again is a resize.
  function frameStep(time: number, elapsed: number): boolean | undefined {
    const c = frameFactor(elapsed)
    const dt = Math.min(24, Math.max(0, elapsed))
    if (!shell.value) return undefined
    if (!shellWidth() || !shell.value.clientHeight) {
      loop.stop()
      return undefined
    }
    const before = {
      position: scroll.motion.position,
      velocity: scroll.motion.velocity,
      offset: scroll.offset,
      blend: spotlightBlend,
      yaw: orbit.yaw,
      pitch: orbit.pitch,
    }
    const moved = step(time, elapsed, c, dt)
    return (
      !moved &&
      !waiting() &&
      scroll.motion.target === null &&
      before.position === scroll.motion.position &&
      before.velocity === scroll.motion.velocity &&
      before.offset === scroll.offset &&
      before.blend === spotlightBlend &&
      before.yaw === orbit.yaw &&
      before.pitch === orbit.pitch
    )
  }

  // One frame; answers whether a book moved or the look still changes.
  function step(time: number, elapsed: number, c: number, dt: number): boolean {
    if (look && !paused) runLayoutIfDue(time)

    // Scrolling.
    const r = range()
    const step = scroll.wheel.due(time)
    if (step) goToPage(currentPage.value + step)
    let edgeScrolled = false
    if (mode === 'drag') {
      const edge = edgeScrollSpeed(localX(pointerClient.x), shellWidth())
      // A pending page target (e.g. the page just added) wins over edge scrolling.
      if (edge.speed && r > 0 && scroll.motion.target === null) {
        const position = clamp(scroll.motion.position + edge.speed * c, 0, r)
        edgeScrolled = position !== scroll.motion.position
        scroll.motion = { position, velocity: 0, target: null }
      }
      const atLast = r <= 0 || currentPage.value >= pageCount.value - 1
      if (edgeRequest.update(localX(pointerClient.x), shellWidth(), atLast)) requestAddedPage()
    }
    if (mode !== 'pan' && !edgeScrolled) scroll.motion = stepScroll(scroll.motion, r, elapsed, reducedMotion.value)
    scroll.write()
    if (mode !== 'pan' && scroll.motion.target === null)
      currentPage.value = pageAt(clamp(scroll.motion.position, 0, r), pageCount.value, shellWidth())
    updateGroupGoal()

    if (!look || paused || !shelfGroup) return false
    const previousOffset = scroll.offset
    scroll.offset = reducedMotion.value ? scroll.offsetGoal : scroll.offset + (scroll.offsetGoal - scroll.offset) * scaledRate(0.18, c)
    if (Math.abs(scroll.offset - scroll.offsetGoal) < 0.0005) scroll.offset = scroll.offsetGoal
    shelfGroup.position.x = scroll.offset
    // The shelf moved under a resting pointer: the dragged book and its preview follow.
    if (mode === 'drag' && scroll.offset !== previousOffset) updateDrag()

    if (hoverNextFrame && mode === 'idle') {
      hoverNextFrame = false
      setHover(bookAt(pointerClient.x, pointerClient.y))
    }
    spotlightBlend = stepSpotlightBlend(spotlightBlend, spotlightOn, c, reducedMotion.value)
    const booksMoved = stepBooks(books, {
      time,
      c,
      dt,
      reduced: reducedMotion.value,
      rowSpacing: view.value.rowSpacing,
      mode,
      pressBookId,
      dragPos,
      hoveredId,
      flashIds,
      flashStart,
      spotlightOn,
      spotlightId,
      spotlightBlend,
    })
    orbit.step(look.camera, c, orbiting.value)
    const lookBusy = look.frame({ elapsedMs: elapsed, spotlightBlend, pageOffsetX: scroll.offset, layoutVersion })
    positionTooltip()
    try {
      look.render()
    } catch {
      console.warn(TEXT.frameFailedWarn)
      paused = true
      showToast(TEXT.recovering, 6000)
    }
    return booksMoved || !!lookBusy
  }

  // ---------------------------------------------------------------- context loss

  function onContextLost(ev: Event): void {
    ev.preventDefault()
    paused = true
    console.warn(TEXT.contextLostWarn)
    showToast(TEXT.recovering, 6000, false)
  }
  function onContextRestored(): void {
    console.info(TEXT.contextRestoredNote)
    clearTimeout(restoreTimer)
    restoreTimer = setTimeout(() => {
      teardown()
      viewportSize = { w: 0, h: 0, dpr: 0 }
      setupScene()
      paused = false
      showToast(TEXT.recovered, 2600)
    }, 120)
  }

  // ---------------------------------------------------------------- exposed

  function focusBook(id: string, options: { spotlight?: boolean } | boolean = {}): void {
    const spotlight = typeof options === 'boolean' ? options : options.spotlight !== false
    const st = books.get(id)
    const row = st ? rows.find((r) => r.key === st.rowKey) : undefined
    if (row && range() > 0) goToPage(row.page, true)
    else if (!st) {
      const page = props.columns.findIndex((p) => p.sections.some((s) => s.books.some((b) => b.id === id)))
      if (page >= 0 && range() > 0) goToPage(page, true)
    }
    if (!spotlight) {
      spotlightOn = false
      spotlightBlend = 0
    } else {
      spotlightId = id
      spotlightOn = true
    }
    refreshHighlights()
  }
  function clearSpotlight(): void {
    spotlightOn = false
    refreshHighlights()
  }
  function flashNewBooks(ids: string[]): void {
    wake()
    if (!flashIds.length) flashStart = now()
    flashIds = addFlash(flashIds, ids)
  }
  function clearNewBookFlash(): void {
    flashIds = []
    wake()
  }
  function prepareHorizontalPageDeletion(index: number): void {
    pendingSnap = Math.max(0, Math.round(index) - 1)
  }
  function setHorizontalPageSnap(index: number): void {
    dropSettleUntil = 0
    expectDropEcho = false
    if (layoutRequestedAt !== null) layoutForced = true
    goToPage(index)
  }
  function isBookAt(x: number, y: number): boolean {
    return !!bookAt(x, y)
  }
  function resyncViewport(): boolean {
    if (!syncViewport()) return false // the size observer's first report and unchanged sizes wake nothing
    wake()
    if (look && !paused) {
      try {
        look.render()
      } catch {
        /* the frame loop reports render failures */
      }
    }
    clearTimeout(resizeLayoutTimer)
    resizeLayoutTimer = setTimeout(() => requestLayout(), 140)
    return true
  }

  /** Asks for a new last page; the layout that brings it scrolls there with the toast. */
  function requestAddedPage(): void {
    snapToAddedPage = true
    addedPageFrom = pageCount.value
    emit('create-horizontal-page')
  }

  // ---------------------------------------------------------------- watchers

  watch(
    () => columnsSignature(props.columns),
    () => {
      const t = now()
      const count = pageCount.value
      if (count === lastPageCount && (t < dropEchoUntil || (expectDropEcho && t < dropSettleUntil))) {
        // The caller echoing our own drop: positions already match, keep the cards current.
        expectDropEcho = false
        for (const { card } of allCards()) {
          const st = books.get(card.id)
          if (st) st.card = card
        }
        return
      }
      expectDropEcho = false
      const last = props.columns[props.columns.length - 1]
      if (look && count === lastPageCount + 1 && last && last.bookCount === 0 && lastPageCount > 0) {
        layoutShelfScene({ appended: true })
        return
      }
      requestLayout()
    },
  )
  // What changes the picture wakes the frame loop where it happens (a layout request, a highlight
  // refresh, the look taking new settings): a parent handing over equal copies costs no frames.
  watch(
    () => props.theme.id,
    () => look?.setTheme(props.theme),
  )
  // A string source, so unrelated setting changes (background, lights) do not count.
  watch(
    () => `${props.theme.id}#${layoutKeys(props.layout, view.value, compact.value, { W: 0, H: 0 }).structure}`,
    () => {
      dropSettleUntil = 0
      expectDropEcho = false
      requestLayout(true)
    },
  )
  watch(() => props.selectedBookId, refreshHighlights)
  watch(
    () => props.spotlightBookId,
    (id) => {
      if (id) focusBook(id, { spotlight: true })
      else clearSpotlight()
    },
  )
  // Compared as text: a parent handing over an equal copy repaints nothing.
  watch(
    () => JSON.stringify(view.value),
    () => look?.setViewSettings(view.value),
  )
  watch(
    () => JSON.stringify(light.value),
    () => look?.setLightSettings(light.value),
  )

  // ---------------------------------------------------------------- mount

  let observer: ResizeObserver | null = null
  let unregister = () => {}
  const mediaListeners: (() => void)[] = []
  function follow(query: string, target: { value: boolean }): void {
    if (typeof matchMedia !== 'function') return
    const mq = matchMedia(query)
    target.value = mq.matches
    const on = () => {
      target.value = mq.matches
    }
    mq.addEventListener?.('change', on)
    mediaListeners.push(() => mq.removeEventListener?.('change', on))
  }

  onMounted(() => {
    follow('(max-width: 760px)', compact)
    follow('(prefers-reduced-motion: reduce)', reducedMotion)
    setupScene()
    canvas.value?.addEventListener('webglcontextlost', onContextLost)
    canvas.value?.addEventListener('webglcontextrestored', onContextRestored)
    observer = new ResizeObserver(() => {
      resyncViewport()
    })
    if (shell.value) observer.observe(shell.value)
    unregister = registerNewBookFocus({ focusBook: (id, spotlight) => focusBook(id, { spotlight }), flashNewBooks, clearSpotlight })
    // Input on the shelf, and any change of what it shows, wakes the frame loop.
    for (const type of INPUT_EVENTS) shell.value?.addEventListener(type, wake, { capture: true, passive: true })
    document.addEventListener('visibilitychange', loop.onVisibilityChange)
    wake()
  })
  onBeforeUnmount(() => {
    unregister()
    loop.stop()
    for (const type of INPUT_EVENTS) shell.value?.removeEventListener(type, wake, { capture: true })
    document.removeEventListener('visibilitychange', loop.onVisibilityChange)
    observer?.disconnect()
    for (const off of mediaListeners) off()
    for (const timer of [toastTimer, autoReportTimer, resizeLayoutTimer, restoreTimer]) clearTimeout(timer)
    scroll.dispose()
    canvas.value?.removeEventListener('webglcontextlost', onContextLost)
    canvas.value?.removeEventListener('webglcontextrestored', onContextRestored)
    teardown()
  })

  return {
    shell,
    canvas,
    toast,
    currentPage,
    hoverBook,
    dragging,
    orbiting,
    tooltip,
    pageCount,
    onWheel,
    onShellScroll,
    onClick,
    onContextMenu,
    onPointerDown,
    onPointerMove,
    onPointerUp,
    onLostCapture,
    onPointerLeave,
    goToPage,
    requestAddedPage,
    exposed: {
      focusBook,
      clearSpotlight,
      flashNewBooks,
      clearNewBookFlash,
      prepareHorizontalPageDeletion,
      setHorizontalPageSnap,
      isBookAt,
      resyncViewport,
    },
  }
}
