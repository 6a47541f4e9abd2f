// Drawing the current page: layout against the stage, the render queue (one
// animation frame, re-renders merged), off-screen drawing into the canvas cache,
// the text layer, the neighbour prefetch and the zoom settle.
import { watch, type Ref, type ShallowRef } from 'vue'
import { loadPdfViewer } from '../shared/pdfLoaders'
import { CanvasCache } from './canvasCache'
import { drawReduced, shownPixelSize } from './canvasDownsample'
import { pdfLog } from './diagnostics'
import { isCancel, messageOf, type PdfDoc, type PdfPage, type PdfViewport } from './pdfTypes'
import { STAGE_INSET, clampPage, clampPan, computePageLayout, normalizeRotation, type PageLayout, type StageSize } from './readerMath'

export type RenderReason = 'load' | 'page-change' | 'viewport-change' | 'zoom-settle' | 'window-resize' | 'sidebar-resize' | 'rerender'

const QUICK_ZOOM_SETTLE = 240

export interface PageRenderDeps {
  doc: ShallowRef<PdfDoc | null>
  page: Ref<number>
  total: Ref<number>
  fit: Ref<boolean>
  manualScale: Ref<number>
  rotation: Ref<number>
  effectiveScale: Ref<number>
  painted: Ref<boolean>
  busy: Ref<boolean>
  error: Ref<string>
  surface: { left: number; top: number; width: number; height: number }
  stage: () => HTMLElement | null
  canvas: () => HTMLCanvasElement | null
  textHost: () => HTMLElement | null
  /** Before a render: the drag ends, the text layer and the selection are cleared. */
  beforeRender: () => void
  /** The text layer of the current render is in place. */
  textLayerReady: () => void
  /** A page was committed to the visible canvas. */
  committed: () => void
  /** A zoom or rotation change drops the selection. */
  clearSelection: () => void
}

export function usePageRender(d: PageRenderDeps) {
  let renderNo = 0
  let renderTask: { cancel(): void } | null = null
  let prefetchTask: { cancel(): void } | null = null
  let prefetchHandle: { cancel(): void } | null = null
  let textLayerBuilder: { cancel(): void } | null = null
  let queuedFrame = 0
  let lastReason: RenderReason = 'load'
  let pendingRerender = false
  let measured: StageSize | null = null
  let currentLayout: PageLayout | null = null
  let lastUncached: HTMLCanvasElement | null = null
  let zoomTimer = 0
  // The page's offset from the stage centre; it only moves a page larger than the stage.
  const pan = { x: 0, y: Number.MAX_SAFE_INTEGER }
  const unitSizes = new Map<string, { width: number; height: number }>()
  const cache = new CanvasCache<HTMLCanvasElement>(undefined, (c) => {
    c.width = 0
    c.height = 0
  })
  const dpr = () => Math.max(1, window.devicePixelRatio || 1)

  function measureStage() {
    const el = d.stage()
    if (!el || !el.clientWidth) return
    measured = { width: el.clientWidth - 2 * STAGE_INSET, height: el.clientHeight - 2 * STAGE_INSET }
  }

  function layoutFor(p: PdfPage, pageNo = d.page.value): { layout: PageLayout; viewport: PdfViewport } {
    const effectiveRotation = normalizeRotation((p.rotate || 0) + d.rotation.value)
    const unit = p.getViewport({ scale: 1, rotation: effectiveRotation })
    unitSizes.set(`${pageNo}:${effectiveRotation}`, { width: unit.width, height: unit.height })
    if (d.painted.value) measureStage()
    const layout = computePageLayout({
      page: pageNo,
      unitWidth: unit.width,
      unitHeight: unit.height,
      effectiveRotation,
      fit: d.fit.value,
      manualScale: d.manualScale.value,
      stage: measured,
      devicePixelRatio: dpr(),
    })
    return { layout, viewport: p.getViewport({ scale: layout.scale, rotation: effectiveRotation }) }
  }

  function placeSurface(cssWidth: number, cssHeight: number) {
    const el = d.stage()
    const innerW = el ? el.clientWidth - 2 * STAGE_INSET : (measured?.width ?? 0)
    const innerH = el ? el.clientHeight - 2 * STAGE_INSET : (measured?.height ?? 0)
    const snap = (v: number) => Math.round(v * dpr()) / dpr()
    d.surface.width = cssWidth
    d.surface.height = cssHeight
    pan.x = clampPan(pan.x, cssWidth, innerW)
    pan.y = clampPan(pan.y, cssHeight, innerH)
    d.surface.left = snap(STAGE_INSET + (innerW - cssWidth) / 2 + pan.x)
    d.surface.top = snap(STAGE_INSET + (innerH - cssHeight) / 2 + pan.y)
  }

  /** Moves a page larger than the stage by (dx, dy); false when it cannot move that way. */
  function panBy(dx: number, dy: number): boolean {
    if (!d.painted.value || !d.surface.width) return false
    const before = { left: d.surface.left, top: d.surface.top }
    pan.x += dx
    pan.y += dy
    placeSurface(d.surface.width, d.surface.height)
    return Math.abs(d.surface.left - before.left) >= 0.5 || Math.abs(d.surface.top - before.top) >= 0.5
  }

  /** A new page starts at its top edge, centred across. */
  function resetPan() {
    pan.x = 0
    pan.y = Number.MAX_SAFE_INTEGER
  }

  function sizeLayers(layout: { cssWidth: number; cssHeight: number; scale: number }) {
    placeSurface(layout.cssWidth, layout.cssHeight)
    d.textHost()?.style.setProperty('--scale-factor', String(layout.scale))
    const c = d.canvas()
    if (c) {
      c.style.width = `${layout.cssWidth}px`
      c.style.height = `${layout.cssHeight}px`
    }
  }

  function scheduleRender(reason: RenderReason) {
    if (!d.doc.value || !d.canvas()) return
    lastReason = reason
    if (queuedFrame) {
      pdfLog('render-merge', reason)
      return
    }
    if (d.busy.value) {
      pendingRerender = true
      renderTask?.cancel()
      return
    }
    pdfLog('render-queue', reason)
    queuedFrame = requestAnimationFrame(() => {
      queuedFrame = 0
      void renderCurrentPage(lastReason)
    })
  }

  async function drawOffscreen(p: PdfPage, layout: PageLayout, viewport: PdfViewport, onTask: (t: { cancel(): void }) => void) {
    const c = document.createElement('canvas')
    c.width = layout.outputWidth
    c.height = layout.outputHeight
    const ctx = c.getContext('2d', { alpha: false })
    if (!ctx) throw new Error('PDF 页面渲染失败。')
    ctx.fillStyle = '#ffffff'
    ctx.fillRect(0, 0, c.width, c.height)
    const task = p.render({
      canvas: c,
      canvasContext: ctx,
      viewport,
      transform: layout.outputScale !== 1 ? [layout.outputScale, 0, 0, layout.outputScale, 0, 0] : undefined,
    })
    onTask(task)
    try {
      await task.promise
    } catch (e) {
      c.width = 0
      c.height = 0
      throw e
    }
    return c
  }

  async function renderCurrentPage(reason: RenderReason) {
    const no = ++renderNo
    cancelPrefetch()
    textLayerBuilder?.cancel()
    textLayerBuilder = null
    d.beforeRender()
    d.busy.value = true
    d.error.value = ''
    const doc = d.doc.value
    let p: PdfPage | null = null
    try {
      if (!doc) return
      p = await doc.getPage(d.page.value)
      if (no !== renderNo) {
        pdfLog('render-stale', no)
        return
      }
      const { layout, viewport } = layoutFor(p)
      pdfLog(
        'render-start',
        reason,
        no,
        d.page.value,
        layout.scale,
        `${layout.cssWidth}x${layout.cssHeight}`,
        `${layout.outputWidth}x${layout.outputHeight}`,
        layout.outputScale,
      )
      let drawn = cache.get(layout.cacheKey)
      if (drawn) pdfLog('render-cache-hit', layout.cacheKey)
      else {
        drawn = await drawOffscreen(p, layout, viewport, (t) => {
          renderTask = t
        })
        renderTask = null
        if (no !== renderNo) {
          drawn.width = 0
          drawn.height = 0
          return
        }
        if (!cache.insert(layout.cacheKey, drawn)) lastUncached = drawn
      }
      const visible = d.canvas()
      if (!visible) return
      const shown = shownPixelSize(layout.cssWidth, layout.cssHeight, dpr())
      visible.width = shown.width
      visible.height = shown.height
      visible.style.width = `${layout.cssWidth}px`
      visible.style.height = `${layout.cssHeight}px`
      // The drawing's own size (the output scale) stays readable for checks and diagnostics.
      visible.dataset.outputWidth = String(drawn.width)
      visible.dataset.outputHeight = String(drawn.height)
      drawReduced(drawn, visible)
      if (drawn === lastUncached) {
        lastUncached = null
        drawn.width = 0
        drawn.height = 0
      }
      currentLayout = layout
      sizeLayers(layout)
      d.effectiveScale.value = layout.scale
      d.painted.value = true
      pdfLog('render-commit', no, layout.cacheKey)
      d.committed()
      try {
        const viewer = await loadPdfViewer()
        if (no !== renderNo) return
        const host = d.textHost()
        const builder = new viewer.TextLayerBuilder({
          pdfPage: p,
          onAppend: (div: HTMLElement) => {
            host?.replaceChildren(div)
          },
        })
        textLayerBuilder = builder
        await builder.render({ viewport, images: null as never })
        if (no === renderNo) d.textLayerReady()
      } catch (e) {
        if (!isCancel(e)) console.warn('PDF text layer render failed', e)
      }
    } catch (e) {
      if (!isCancel(e) && no === renderNo) {
        d.error.value = messageOf(e) || 'PDF 页面渲染失败。'
        console.warn('PDF page render failed', e)
      }
    } finally {
      p?.cleanup()
      if (no === renderNo) {
        d.busy.value = false
        if (pendingRerender) {
          pendingRerender = false
          scheduleRender(lastReason)
        } else schedulePrefetch()
      }
    }
  }

  function cancelPrefetch() {
    prefetchHandle?.cancel()
    prefetchHandle = null
    prefetchTask?.cancel()
    prefetchTask = null
  }

  function schedulePrefetch() {
    if (prefetchHandle) return
    const run = () => {
      prefetchHandle = null
      void prefetchNeighbourPages()
    }
    const w = window as unknown as {
      requestIdleCallback?: (cb: () => void, o: { timeout: number }) => number
      cancelIdleCallback?: (h: number) => void
    }
    if (w.requestIdleCallback) {
      const h = w.requestIdleCallback(run, { timeout: 1500 })
      prefetchHandle = { cancel: () => w.cancelIdleCallback?.(h) }
    } else {
      const h = window.setTimeout(run, 160)
      prefetchHandle = { cancel: () => clearTimeout(h) }
    }
  }

  async function prefetchNeighbourPages() {
    const blocked = () => d.busy.value || !!queuedFrame || document.hidden
    const doc = d.doc.value
    if (!doc || blocked()) return
    const no = renderNo
    const page = d.page.value
    for (const n of [clampPage(page + 1, d.total.value), clampPage(page - 1, d.total.value)]) {
      if (n === page) continue
      if (blocked() || no !== renderNo) return
      let p: PdfPage | null = null
      try {
        p = await doc.getPage(n)
        if (blocked() || no !== renderNo) return
        const { layout, viewport } = layoutFor(p, n)
        if (cache.has(layout.cacheKey)) continue
        pdfLog('prefetch-page', n, layout.cacheKey)
        const drawn = await drawOffscreen(p, layout, viewport, (t) => {
          prefetchTask = t
        })
        prefetchTask = null
        if (no !== renderNo) {
          drawn.width = 0
          drawn.height = 0
          return
        }
        if (!cache.insert(layout.cacheKey, drawn)) {
          drawn.width = 0
          drawn.height = 0
        }
      } catch (e) {
        if (!isCancel(e)) console.warn('PDF 相邻页预取失败', e)
        return
      } finally {
        p?.cleanup()
      }
    }
  }

  /** Everything of the previous document goes: renders, queued frames, timers, the cache. */
  function reset() {
    renderNo++
    if (queuedFrame) cancelAnimationFrame(queuedFrame)
    queuedFrame = 0
    pendingRerender = false
    clearTimeout(zoomTimer)
    cancelPrefetch()
    renderTask?.cancel()
    renderTask = null
    textLayerBuilder?.cancel()
    textLayerBuilder = null
    cache.clear()
    unitSizes.clear()
    currentLayout = null
    resetPan()
  }

  // A zoom change resizes the page at once (CSS) and draws it sharp once the zoom settles.
  watch([d.fit, d.manualScale], () => {
    const p = d.page.value
    const size = currentLayout ? unitSizes.get(`${p}:${currentLayout.effectiveRotation}`) : undefined
    if (d.painted.value && size && currentLayout) {
      const layout = computePageLayout({
        page: p,
        unitWidth: size.width,
        unitHeight: size.height,
        effectiveRotation: currentLayout.effectiveRotation,
        fit: d.fit.value,
        manualScale: d.manualScale.value,
        stage: measured,
        devicePixelRatio: dpr(),
      })
      sizeLayers(layout)
      d.effectiveScale.value = layout.scale
      d.clearSelection()
      clearTimeout(zoomTimer)
      zoomTimer = window.setTimeout(() => scheduleRender('zoom-settle'), QUICK_ZOOM_SETTLE)
    } else {
      scheduleRender('viewport-change')
    }
  })
  watch(d.rotation, () => scheduleRender('viewport-change'))
  watch(d.page, resetPan)

  return { cache, measureStage, scheduleRender, reset, panBy, resetPan }
}
