// A PDF shown as a slide show, one page per slide: pdf.js draws each page at
// its fitted size for the device ratio and zoom, a few drawn slides are kept,
// and the next and previous slides are drawn at idle time so that page turns
// are immediate. Zoom and pan are CSS transforms of the stage; page changes
// run the chosen effect on a copy of the leaving slide.
import type { PdfDoc } from '../pdfreader/pdfTypes'
import * as R from './docReaderRules'
import { attachSwipe } from './slideSwipe'
import { EFFECT_RESET_AFTER, playPageEffect, prepareLayer, resetLayer, slideTransition } from './slideEffects'
import { createWheelZoomGather } from './wheelZoomGather'
import { PDF_SLIDE, SlideCache, pdfSlideLayout, prefetchPlan, renderWorthwhile, slideSignature, type PdfSlideLayout } from './pdfSlideRules'

type PdfPage = Awaited<ReturnType<PdfDoc['getPage']>>
export interface PdfSlideElements {
  viewport: HTMLElement
  stage: HTMLElement
  container: HTMLElement
  fx: HTMLElement
}
export interface PdfSlideHooks {
  slide: (index: number, count: number) => void
  zoom: (zoom: number) => void
}

const ZOOM_EASE = 'cubic-bezier(0.22, 1, 0.36, 1)'
const WHEEL_ZOOM_MS = 130
const releaseCanvas = (c: HTMLCanvasElement) => {
  c.width = 0
  c.height = 0
}

export function createPdfSlideShow(el: PdfSlideElements, hooks: PdfSlideHooks) {
  const { viewport, stage, container, fx } = el
  const shown = document.createElement('canvas')
  shown.className = 'pdf-slide-canvas'
  container.replaceChildren(shown)
  const cache = new SlideCache<HTMLCanvasElement>(releaseCanvas)
  const s = {
    doc: null as PdfDoc | null,
    count: 0,
    index: 0,
    natural: { w: 960, h: 540 },
    slideHeight: R.BASE_SLIDE_HEIGHT,
    fit: 1,
    zoom: 1,
    panX: 0,
    panY: 0,
    shownWidth: 0,
    effect: 'slide',
    token: 0,
    renderNo: 0,
    prefetchNo: 0,
    zoomAnimating: false,
    quietUntil: 0,
    lastWheelTurn: 0,
    /** Every page index drawn by pdf.js (the shown slide and the prefetched ones), oldest first. */
    drawn: [] as number[],
  }
  let task: { cancel(): void } | null = null
  let rerenderTimer: ReturnType<typeof setTimeout> | undefined
  let prefetchHandle: { cancel(): void } | null = null
  /** The pdf.js drawing of a prefetch under way: a newer render or a swipe stops it, not only what follows it. */
  let prefetchTask: { cancel(): void } | null = null
  let cleanupTimer: ReturnType<typeof setTimeout> | undefined

  const report = () => {
    viewport.dataset.slide = String(s.index)
    viewport.dataset.cached = cache.indexes().join(',')
    viewport.dataset.drawn = s.drawn.slice(-40).join(',')
  }

  // ---- geometry ----
  function applyStage(animateFrom?: string, ms = 230) {
    const to = `translate(${s.panX}px, ${s.panY}px) scale(${s.zoom})`
    stage.getAnimations().forEach((a) => a.cancel())
    stage.style.transform = to
    if (animateFrom && animateFrom !== 'none') {
      s.zoomAnimating = true
      const a = stage.animate([{ transform: animateFrom }, { transform: to }], { duration: ms, easing: ZOOM_EASE })
      const done = () => (s.zoomAnimating = false)
      a.onfinish = a.oncancel = done
    }
    hooks.zoom(s.zoom)
  }
  function sizeStage(layout: PdfSlideLayout) {
    stage.style.width = `${layout.cssWidth}px`
    stage.style.height = `${layout.cssHeight}px`
    stage.style.marginLeft = `${-layout.cssWidth / 2}px`
    stage.style.marginTop = `${-layout.cssHeight / 2}px`
  }
  function clampPans() {
    const w = R.BASE_SLIDE_WIDTH * s.fit * s.zoom
    const h = s.slideHeight * s.fit * s.zoom
    s.panX = s.zoom <= 1 ? 0 : R.clampPan(s.panX, w, viewport.clientWidth)
    s.panY = s.zoom <= 1 ? 0 : R.clampPan(s.panY, h, viewport.clientHeight)
  }
  const fitFor = (slideHeight: number) => R.fitFactor(viewport.clientWidth, viewport.clientHeight, R.BASE_SLIDE_WIDTH, slideHeight)
  const layoutFor = (w: number, h: number) =>
    pdfSlideLayout(w, h, fitFor(Math.round((h * R.BASE_SLIDE_WIDTH) / w)), s.zoom, window.devicePixelRatio || 1)

  // ---- drawing ----
  async function draw(page: PdfPage, layout: PdfSlideLayout, onTask: (t: { cancel(): void }) => void) {
    const c = document.createElement('canvas')
    c.width = layout.outputWidth
    c.height = layout.outputHeight
    const ctx = c.getContext('2d', { alpha: false })
    if (!ctx) throw new Error('无法创建 PDF 渲染画布。')
    ctx.fillStyle = '#ffffff'
    ctx.fillRect(0, 0, c.width, c.height)
    const viewportAtCss = page.getViewport({ scale: layout.cssWidth / page.getViewport({ scale: 1 }).width })
    const t = page.render({
      canvas: c,
      canvasContext: ctx,
      viewport: viewportAtCss,
      transform: [layout.outputScale, 0, 0, layout.outputScale, 0, 0],
    })
    onTask(t)
    try {
      await t.promise
    } catch (e) {
      releaseCanvas(c)
      throw e
    }
    return c
  }

  /** Shows slide i, drawn for the present fit and zoom (from the cache when it holds this size). */
  async function renderSlide(i: number, force = false): Promise<boolean> {
    const doc = s.doc
    if (!doc) return false
    const no = ++s.renderNo
    task?.cancel()
    task = null
    cancelPrefetch()
    try {
      const page = await doc.getPage(Math.min(doc.numPages, Math.max(1, i + 1)))
      if (no !== s.renderNo) return false
      const unit = page.getViewport({ scale: 1 })
      s.natural = { w: unit.width, h: unit.height }
      const layout = layoutFor(unit.width, unit.height)
      s.slideHeight = layout.slideHeight
      s.fit = fitFor(s.slideHeight)
      clampPans()
      const same = i === s.index && s.shownWidth > 0
      if (!force && same && !renderWorthwhile(s.shownWidth, layout.outputWidth)) {
        schedulePrefetch()
        return true
      }
      const sig = slideSignature(layout.outputWidth, layout.outputHeight)
      let canvas = cache.take(i, sig, performance.now())
      if (!canvas) {
        canvas = await draw(page, layout, (t) => (task = t))
        if (no !== s.renderNo) {
          releaseCanvas(canvas)
          return false
        }
        s.drawn.push(i)
        cache.put(i, canvas, layout.outputWidth, layout.outputHeight, performance.now(), i)
      }
      shown.width = layout.outputWidth
      shown.height = layout.outputHeight
      shown.getContext('2d', { alpha: false })?.drawImage(canvas, 0, 0)
      s.shownWidth = layout.outputWidth
      sizeStage(layout)
      // A swipe's paused animations on the stage keep running over the new slide.
      stage.style.transform = `translate(${s.panX}px, ${s.panY}px) scale(${s.zoom})`
      s.index = i
      hooks.slide(i, s.count)
      report()
      schedulePrefetch()
      return true
    } catch (e) {
      if (no !== s.renderNo) return false
      if (!s.shownWidth) throw new Error((e as Error)?.message || '这一页无法渲染。')
      return false
    } finally {
      if (no === s.renderNo) task = null
    }
  }

  // ---- idle prefetch of the neighbours ----
  function cancelPrefetch() {
    s.prefetchNo += 1
    prefetchHandle?.cancel()
    prefetchHandle = null
    prefetchTask?.cancel()
    prefetchTask = null
  }
  // Not while a swipe runs: drawing a page with pdf.js would hold up the frames that follow the finger
  // (the swipe's end schedules it again).
  function schedulePrefetch() {
    cancelPrefetch()
    if (swipe.moving()) return
    const no = s.prefetchNo
    const run = () => void prefetch(no)
    if (typeof window.requestIdleCallback === 'function') {
      const id = window.requestIdleCallback(run, { timeout: PDF_SLIDE.idleTimeout })
      prefetchHandle = { cancel: () => window.cancelIdleCallback(id) }
    } else {
      const id = setTimeout(run, PDF_SLIDE.timerDelay)
      prefetchHandle = { cancel: () => clearTimeout(id) }
    }
  }
  async function prefetch(no: number) {
    const doc = s.doc
    const token = s.token
    const stale = () => no !== s.prefetchNo || token !== s.token || s.doc !== doc || swipe.moving()
    const plan = prefetchPlan(s.index, s.count, s.zoomAnimating, (i) => cacheHolds(i))
    for (const i of plan) {
      if (!doc || stale()) return
      try {
        const page = await doc.getPage(i + 1)
        if (stale()) return
        const unit = page.getViewport({ scale: 1 })
        const layout = layoutFor(unit.width, unit.height)
        if (cache.has(i, slideSignature(layout.outputWidth, layout.outputHeight))) continue
        const c = await draw(page, layout, (t) => (prefetchTask = t))
        prefetchTask = null
        if (stale()) return releaseCanvas(c)
        s.drawn.push(i)
        cache.put(i, c, layout.outputWidth, layout.outputHeight, performance.now(), s.index)
        report()
      } catch {
        return
      }
    }
  }
  // A neighbour counts as drawn when the cache holds it at the present slide's size (pages of a deck share it).
  const cacheHolds = (i: number) => {
    const l = layoutFor(s.natural.w, s.natural.h)
    return cache.has(i, slideSignature(l.outputWidth, l.outputHeight))
  }

  // ---- page changes with the chosen effect ----
  const layer = { viewport, stage, fx }
  function snapshot(): HTMLElement | null {
    if (!s.shownWidth) return null
    const rect = stage.getBoundingClientRect()
    const vp = viewport.getBoundingClientRect()
    // The copy only lives for the effect: drawn at its on-screen size in device pixels (not at the
    // sharper drawing's size) it is far cheaper to filter and move under software rendering.
    const ratio = window.devicePixelRatio || 1
    const copy = document.createElement('canvas')
    copy.width = Math.max(1, Math.min(shown.width, Math.round(rect.width * ratio)))
    copy.height = Math.max(1, Math.min(shown.height, Math.round(rect.height * ratio)))
    copy.getContext('2d', { alpha: false })?.drawImage(shown, 0, 0, copy.width, copy.height)
    copy.style.cssText = `position:absolute;left:${rect.left - vp.left}px;top:${rect.top - vp.top}px;width:${rect.width}px;height:${rect.height}px`
    fx.appendChild(copy)
    return copy
  }
  function finishEffects() {
    s.token += 1
    clearTimeout(cleanupTimer)
    for (const c of fx.querySelectorAll('canvas')) releaseCanvas(c)
    resetLayer(layer)
    applyStage()
  }
  async function goTo(target: number, direction: 1 | -1) {
    if (!s.count) return
    finishEffects()
    target = R.wrapIndex(target, s.count)
    const t = slideTransition(s.effect, direction, stage)
    const snap = t && t.effect !== 'none' ? snapshot() : null
    const token = s.token
    const ok = await renderSlide(target, true).catch(() => false)
    if (token !== s.token) return
    if (!ok || !t || !snap) return finishEffects()
    if (!(await playPageEffect(layer, t, snap, () => token === s.token))) return
    cleanupTimer = setTimeout(() => token === s.token && finishEffects(), t.duration + EFFECT_RESET_AFTER)
  }

  // ---- zoom ----
  function setZoom(zoom: number, ms = 230, point?: { x: number; y: number }) {
    const from = getComputedStyle(stage).transform
    if (point) {
      s.panX = R.zoomAroundPoint(s.panX, s.zoom, zoom, point.x)
      s.panY = R.zoomAroundPoint(s.panY, s.zoom, zoom, point.y)
    }
    s.zoom = zoom
    clampPans()
    applyStage(from, ms)
    // A sharper (or smaller) drawing for the new scale once the zoom has settled.
    cache.clear()
    clearTimeout(rerenderTimer)
    rerenderTimer = setTimeout(() => void renderSlide(s.index).catch(() => {}), Math.max(PDF_SLIDE.rerenderDelay, ms))
  }
  // Below the snap threshold the slide returns to fit (pan 0), animated like any wheel zoom.
  const wheelZoom = createWheelZoomGather<{ x: number; y: number }>({
    zoom: () => s.zoom,
    apply(z, at) {
      if (!s.count) return
      if (z.snapped) {
        s.panX = s.panY = 0
        setZoom(1, WHEEL_ZOOM_MS)
      } else setZoom(z.zoom, WHEEL_ZOOM_MS, at)
    },
  })
  const centreOffset = (e: { clientX: number; clientY: number }) => {
    const vp = viewport.getBoundingClientRect()
    return { x: e.clientX - vp.left - vp.width / 2, y: e.clientY - vp.top - vp.height / 2 }
  }

  // ---- pointer input: click turns, double click zooms, wheel turns or zooms, drag pans ----
  let pan: { id: number; x0: number; y0: number; px: number; py: number; dragged: boolean } | null = null
  let clickTimer: ReturnType<typeof setTimeout> | undefined
  let lastClick: { t: number; x: number; y: number } | null = null
  let undo: { index: number; t: number } | null = null
  const listeners: [string, EventListener, AddEventListenerOptions?][] = [
    [
      'pointerdown',
      ((e: PointerEvent) => {
        if ((e.pointerType === 'mouse' && e.button !== 0) || s.zoom <= 1) return
        pan = { id: e.pointerId, x0: e.clientX, y0: e.clientY, px: s.panX, py: s.panY, dragged: false }
      }) as EventListener,
    ],
    [
      'pointermove',
      ((e: PointerEvent) => {
        if (pan?.id !== e.pointerId) return
        const dx = e.clientX - pan.x0
        const dy = e.clientY - pan.y0
        if (Math.abs(dx) > R.DRAG_DISTANCE || Math.abs(dy) > R.DRAG_DISTANCE) pan.dragged = true
        s.panX = pan.px + dx
        s.panY = pan.py + dy
        clampPans()
        applyStage()
      }) as EventListener,
    ],
    [
      'pointerup',
      ((e: PointerEvent) => {
        if (pan?.id !== e.pointerId) return
        if (pan.dragged) s.quietUntil = performance.now() + R.AFTER_DRAG_QUIET
        pan = null
      }) as EventListener,
    ],
    [
      'click',
      ((e: MouseEvent) => {
        if (performance.now() < s.quietUntil || !s.count) return
        const prev = lastClick
        const now = performance.now()
        lastClick = { t: now, x: e.clientX, y: e.clientY }
        if (
          prev &&
          now - prev.t <= R.CLICK_DELAY &&
          Math.abs(e.clientX - prev.x) <= R.DOUBLE_CLICK_DISTANCE &&
          Math.abs(e.clientY - prev.y) <= R.DOUBLE_CLICK_DISTANCE
        )
          return clearTimeout(clickTimer)
        if (s.zoom > 1) return
        const before = s.index
        clearTimeout(clickTimer)
        clickTimer = setTimeout(() => {
          undo = { index: before, t: performance.now() }
          void step(1)
        }, R.CLICK_DELAY)
      }) as EventListener,
    ],
    [
      'dblclick',
      ((e: MouseEvent) => {
        if (performance.now() < s.quietUntil || !s.count) return
        clearTimeout(clickTimer)
        if (undo && performance.now() - undo.t <= R.DOUBLE_CLICK_UNDO_WINDOW && undo.index !== s.index) {
          finishEffects()
          void renderSlide(undo.index, true).catch(() => {})
        }
        undo = null
        if (s.zoom > 1) setZoom(1)
        else setZoom(R.DOUBLE_CLICK_ZOOM, 230, centreOffset(e))
      }) as EventListener,
    ],
    [
      'wheel',
      ((e: WheelEvent) => {
        e.preventDefault()
        if (pan || swipe.active() || !s.count) return
        const amount = R.wheelAmount(e.deltaX, e.deltaY, e.deltaMode)
        if (s.zoom > 1) return wheelZoom.add(amount, centreOffset(e))
        const d = R.wheelTurn(amount, performance.now(), s.lastWheelTurn)
        if (d) {
          s.lastWheelTurn = performance.now()
          void step(d)
        }
      }) as EventListener,
      { passive: false },
    ],
  ]
  for (const [type, fn, opts] of listeners) viewport.addEventListener(type, fn, opts)
  let swipeStart = 0
  let swipeToken = 0
  const swipe = attachSwipe({
    viewport,
    stage,
    canSwipe: () => !!s.doc && s.count > 0 && s.zoom <= 1,
    begin(direction) {
      finishEffects()
      swipeStart = s.index
      swipeToken = s.token
      const transition = slideTransition(s.effect, direction, stage)
      const snap = transition && transition.effect !== 'none' ? snapshot() : null
      void renderSlide(R.wrapIndex(swipeStart + direction, s.count), true).catch(() => {})
      if (!transition || !snap) return { transition: null, snapshot: null }
      prepareLayer(layer, transition)
      return { transition, snapshot: snap }
    },
    settle(stands) {
      // A page change started meanwhile (a key, autoplay) has taken over.
      if (swipeToken !== s.token) return
      finishEffects()
      // Also when the neighbour is still being drawn: the newer render makes that one stale.
      if (!stands) void renderSlide(swipeStart, true).catch(() => {})
      else schedulePrefetch()
    },
    quiet: () => (s.quietUntil = performance.now() + R.AFTER_DRAG_QUIET),
  })
  // The stage takes the new fitted size at once (the shown drawing stretched), and a drawing for that
  // size follows when it is visibly sharper.
  function refit() {
    if (!s.doc) return
    s.fit = fitFor(s.slideHeight)
    clampPans()
    if (s.shownWidth) sizeStage(layoutFor(s.natural.w, s.natural.h))
    applyStage()
    viewport.dataset.size = `${viewport.clientWidth}x${viewport.clientHeight}`
    void renderSlide(s.index).catch(() => {})
  }
  const resizeWatch = new ResizeObserver(refit)

  const step = (d: 1 | -1) => goTo(s.index + d, d)

  return {
    /** Opens a loaded document at a slide; a failure of the first drawing is thrown. */
    async open(doc: PdfDoc, count: number, start: number) {
      s.doc = doc
      s.count = count
      s.index = start
      s.shownWidth = 0
      await renderSlide(start, true)
      resizeWatch.observe(viewport)
    },
    step,
    jump(target: number) {
      const d = R.jumpDirection(s.index, target, s.count)
      if (d) void goTo(target, d)
    },
    zoomBy(delta: number) {
      if (s.count) setZoom(R.buttonZoom(s.zoom, delta))
    },
    fit() {
      if (!s.count) return
      s.panX = s.panY = 0
      setZoom(1)
    },
    refit,
    setEffect(effect: string) {
      s.effect = effect
    },
    /** Stops everything and lets go of the document's drawings (the document itself is the caller's). */
    destroy() {
      s.doc = null
      s.count = 0
      s.renderNo += 1
      task?.cancel()
      cancelPrefetch()
      clearTimeout(rerenderTimer)
      clearTimeout(clickTimer)
      wheelZoom.cancel()
      finishEffects()
      cache.clear()
      releaseCanvas(shown)
      resizeWatch.disconnect()
      for (const [type, fn, opts] of listeners) viewport.removeEventListener(type, fn, opts)
      swipe.detach()
    },
  }
}
export type PdfSlideShow = ReturnType<typeof createPdfSlideShow>
