// A PDF shown as a slide show, one page per slide: pdf.js draws each page at
// its fitted size for the device ratio and zoom, a few drawn slides are kept,
// and the next and previous slides are drawn at idle time so that page turns
// are immediate. Zoom and pan are CSS transforms of the stage; page changes
// run the chosen effect on a copy of the leaving slide.
import type { PdfDoc } from '../pdfreader/pdfTypes'
import * as R from './docReaderRules'
import { attachPdfSlidePointer } from './pdfSlidePointer'
import { createSlideStage } from './slideStage'
import { attachSwipe } from './slideSwipe'
import { EFFECT_RESET_AFTER, playPageEffect, prepareLayer, resetLayer, slideTransition } from './slideEffects'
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

  // ---- geometry: the stage is sized to the fitted drawing, so its transform only zooms ----
  const view = createSlideStage(s, { viewport, stage, sizedToFit: true, onZoom: hooks.zoom })
  const sizeStage = (layout: PdfSlideLayout) => view.size(layout.cssWidth, layout.cssHeight)
  const layoutFor = (w: number, h: number) =>
    pdfSlideLayout(w, h, view.fitFor(Math.round((h * R.BASE_SLIDE_WIDTH) / w)), s.zoom, window.devicePixelRatio || 1)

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
      view.refit()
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
      stage.style.transform = view.transform()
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
    const plan = prefetchPlan(s.index, s.count, view.animating(), (i) => cacheHolds(i))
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
    view.apply()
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
    cleanupTimer = setTimeout(() => {
      if (token !== s.token) return
      // Ending the effect makes a neighbour's drawing still under way stale (on a slow machine the effect
      // ends first): draw ahead again, or the next slide is never drawn ahead.
      finishEffects()
      schedulePrefetch()
    }, t.duration + EFFECT_RESET_AFTER)
  }

  // ---- zoom ----
  function setZoom(zoom: number, ms = 230, point?: { x: number; y: number }) {
    view.setZoom(zoom, ms, point)
    // A sharper (or smaller) drawing for the new scale once the zoom has settled.
    cache.clear()
    clearTimeout(rerenderTimer)
    rerenderTimer = setTimeout(() => void renderSlide(s.index).catch(() => {}), Math.max(PDF_SLIDE.rerenderDelay, ms))
  }
  const pointer = attachPdfSlidePointer(s, {
    viewport,
    view,
    swipeActive: () => swipe.active(),
    step: (d) => step(d),
    setZoom,
    undoTurn(index) {
      finishEffects()
      void renderSlide(index, true).catch(() => {})
    },
  })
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
    view.refit()
    if (s.shownWidth) sizeStage(layoutFor(s.natural.w, s.natural.h))
    view.apply()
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
      pointer.detach()
      finishEffects()
      cache.clear()
      releaseCanvas(shown)
      resizeWatch.disconnect()
      swipe.detach()
    },
  }
}
export type PdfSlideShow = ReturnType<typeof createPdfSlideShow>
