// The page source: owns every page image. Reads the page-image manifest (or
// renders a PDF with pdf.js), loads each page in up to three resolutions,
// keeps and releases them, and answers text and resampling requests.
import { codedError } from '../shared/coded-error.js'
import { markCanvasDrawn } from '../shared/drawn-canvases.js'
import { foreground, scheduleBackground } from './load-queues.js'
import { buildTextLayerBoxes, normalizeImageManifest, normalizeOutline } from './page-manifest.js'
import { QUALITIES, THUMB_LONG_EDGE, newVariant, resolveRenderQualityName, sourceOf } from './page-variants.js'
import { openPdfDocument } from './pdf-open.js'
import { readPdfPageText } from './pdf-text.js'
import { clampSearchLimit, searchPages } from '../text/text-search.js'
import { THUMB_BUDGET } from './thumb-retention.js'
import * as canvases from './variant-canvases.js'
import { loadImageVariant, loadPdfVariant, makePdfThumbnail, pdfRenderScale } from './variant-loaders.js'
import * as retention from './variant-retention.js'

export { QUALITIES, resolveRenderQualityName }

export class ImagePageSource {
  constructor(config = {}) {
    this.config = config
    this.renderProfiles = { thumb: THUMB_LONG_EDGE, base: 1100, detail: 1800 }
    this.activeQuality = 'base'
    this.imageManifest = null
    this.pageCount = 0
    this.renderMode = 'image'
    this.hasRealtimePdfPages = false
    this.pdfDocument = null
    this.records = new Map()
    this.outlineTree = []
    this.listeners = new Set()
    this.accessSequence = 0
    this.opened = false
    this.foregroundQueue = []
    this.foregroundRunning = 0
    this.foregroundKeys = new Map()
    this.priorityQueue = []
    this.normalQueue = []
    this.backgroundKeys = new Set()
    this.backgroundSuspended = false
    this.backgroundTimer = 0
    this.backgroundBusy = false
    this.textLayerCache = new Map()
    this.pdfTextPromises = new Map()
    this.thumbRetention = { limit: THUMB_BUDGET, inUse: () => [] }
    this.destroyed = false
  }

  // ---- events ----------------------------------------------------------------------

  subscribe(listener) {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  emit(event) {
    for (const listener of [...this.listeners]) {
      try {
        listener(event)
      } catch (error) {
        console.warn('[qv-preview-engine] page source listener failed', error)
      }
    }
  }

  // ---- opening ---------------------------------------------------------------------

  async open() {
    const manifest = normalizeImageManifest(this.config.pdfImageManifest)
    if (manifest) {
      this.imageManifest = manifest
      this.pageCount = Math.max(1, manifest.pageCount)
      this.outlineTree = normalizeOutline(manifest.outlineTree)
    } else {
      const pdfBase64 = typeof this.config.pdfBase64 === 'string' ? this.config.pdfBase64.trim() : ''
      const pdfUrl = String(this.config.pdfUrl ?? this.config.pdf_url ?? '').trim()
      if (!pdfBase64 && !pdfUrl) {
        const keys = Object.keys(this.config).slice(0, 24).join(', ')
        throw codedError('pageSourceUnavailable', {}, `no page images and no PDF (configuration keys: ${keys})`)
      }
      await this.#openPdf(pdfBase64, pdfUrl)
    }
    for (let p = 1; p <= this.pageCount; p += 1) this.pageRecord(p)
    this.opened = true
    this.emit({ type: 'opened', pageCount: this.pageCount })
    this.#scheduleOpeningWarmUp()
    return this.pageCount
  }

  async #openPdf(pdfBase64, pdfUrl) {
    const doc = await openPdfDocument(pdfBase64, pdfUrl)
    this.pdfDocument = doc
    this.renderMode = 'pdf'
    this.hasRealtimePdfPages = true
    this.pageCount = doc.numPages
  }

  #scheduleOpeningWarmUp() {
    if (this.renderMode !== 'image' || this.config.readingMode === 'document' || this.config.deferNonCriticalPageLoading !== false) return
    setTimeout(() => {
      if (this.destroyed) return
      const pages = Array.from({ length: Math.min(8, this.pageCount) }, (_, i) => i + 1)
      this.warmPages(pages, { quality: 'base', priority: 'normal' })
    }, 80)
  }

  // ---- records ---------------------------------------------------------------------

  clampPage(page) {
    const n = Math.round(Number(page))
    return Math.min(Math.max(1, this.pageCount), Math.max(1, Number.isFinite(n) ? n : 1))
  }

  manifestEntry(page) {
    return this.imageManifest?.pages.get(page) ?? null
  }

  pageRecord(page) {
    let record = this.records.get(page)
    if (record) return record
    const entry = this.manifestEntry(page)
    record = {
      pageNumber: page,
      status: 'idle',
      canvas: null,
      thumbUrl: '',
      annotations: entry?.annotations ?? [],
      textContent: entry?.textContent ?? '',
      textItems: entry?.textItems ?? [],
      metadataViewportWidth: entry?.width ?? 0,
      metadataViewportHeight: entry?.height ?? 0,
      viewportWidth: entry?.width ?? 0,
      viewportHeight: entry?.height ?? 0,
      promise: null,
      error: null,
      quality: null,
      pendingQuality: null,
      variants: Object.fromEntries(QUALITIES.map((q) => [q, newVariant(q)])),
      thumbPending: false,
    }
    this.records.set(page, record)
    return record
  }

  stamp(variant) {
    this.accessSequence += 1
    variant.lastAccessSequence = this.accessSequence
  }

  /** The record's view follows the active quality, falling back to a ready base variant. */
  syncRecordView(record) {
    const preferred = record.variants[this.activeQuality]
    const base = record.variants.base
    const shown = preferred.status === 'ready' ? preferred : this.activeQuality !== 'base' && base.status === 'ready' ? base : null
    record.canvas = shown ? sourceOf(shown) : null
    if (shown) {
      record.viewportWidth = shown.viewportWidth
      record.viewportHeight = shown.viewportHeight
    } else {
      record.viewportWidth = record.metadataViewportWidth || record.viewportWidth
      record.viewportHeight = record.metadataViewportHeight || record.viewportHeight
    }
    record.quality = shown ? shown.quality : null
    record.pendingQuality = preferred.status === 'loading' ? preferred.quality : null
    record.promise = preferred.promise
    record.error = preferred.error
    record.status = shown ? 'ready' : preferred.status === 'error' ? 'error' : preferred.status === 'loading' ? 'loading' : 'idle'
    return record
  }

  hasShownCanvas(record) {
    return QUALITIES.some((q) => record.variants[q].status === 'ready')
  }

  getRecord(page) {
    return this.syncRecordView(this.pageRecord(this.clampPage(page)))
  }

  getActiveQuality() {
    return this.activeQuality
  }

  setActiveQuality(quality) {
    const q = resolveRenderQualityName(quality)
    if (q === this.activeQuality) return false
    this.activeQuality = q
    return true
  }

  getRenderLongEdge(quality) {
    return this.renderProfiles[resolveRenderQualityName(quality)]
  }

  resolveRenderQualityName(quality) {
    return resolveRenderQualityName(quality)
  }

  // ---- loading ---------------------------------------------------------------------

  /** Loads one variant; never rejects (failures end in the record's error state). */
  ensurePage(page, { quality = this.activeQuality } = {}) {
    if (!this.opened) return Promise.reject(codedError('pageSourceNotOpen'))
    const p = this.clampPage(page)
    const q = resolveRenderQualityName(quality)
    this.backgroundKeys.delete(`${p}:${q}`)
    const record = this.pageRecord(p)
    const variant = record.variants[q]
    if (variant.status === 'ready') {
      this.stamp(variant)
      return Promise.resolve(this.syncRecordView(record))
    }
    if (variant.status === 'loading' && variant.promise) return variant.promise
    variant.status = 'loading'
    variant.error = null
    const shownBefore = this.hasShownCanvas(record)
    this.syncRecordView(record)
    if (!shownBefore) this.emit({ type: 'page-state', pageNumber: p, status: 'loading', quality: q, error: null, record })
    variant.promise = (this.renderMode === 'pdf' ? loadPdfVariant(this, p, variant) : loadImageVariant(this, p, record, variant))
      .then(() => {
        variant.status = 'ready'
        variant.promise = null
        this.stamp(variant)
        retention.enforceRetention(this, variant)
        if (q === 'thumb') retention.enforceThumbBudget(this, p)
        this.syncRecordView(record)
        this.emit({ type: 'page-ready', pageNumber: p, record, quality: q, thumbnailOnly: false })
        if (this.renderMode === 'pdf') makePdfThumbnail(this, p, record, variant)
        return record
      })
      .catch((error) => {
        if (variant.status !== 'loading') return this.syncRecordView(record)
        variant.status = 'error'
        variant.error = error
        variant.promise = null
        this.syncRecordView(record)
        if (!this.hasShownCanvas(record)) this.emit({ type: 'page-state', pageNumber: p, status: 'error', quality: q, error, record })
        return record
      })
    this.syncRecordView(record)
    return variant.promise
  }

  canvasFromImage(image, width, height) {
    const canvas = document.createElement('canvas')
    canvas.width = Math.max(1, Math.round(width))
    canvas.height = Math.max(1, Math.round(height))
    const ctx = canvas.getContext('2d')
    if (!ctx) throw codedError('canvasContextUnavailable')
    ctx.drawImage(image, 0, 0, canvas.width, canvas.height)
    return markCanvasDrawn(canvas)
  }

  /** Render scale of a PDF page for a quality (page sizes at scale 1). */
  static pdfRenderScale(quality, longEdgeTarget, pageWidth, pageHeight) {
    return pdfRenderScale(quality, longEdgeTarget, pageWidth, pageHeight)
  }

  // ---- queues ----------------------------------------------------------------------

  /** Loads pages through the foreground queue (at most two at a time); `first`: ahead of the loads waiting, in the order given. */
  primePages(pages, { quality = this.activeQuality, onProgress, first = false } = {}) {
    const q = resolveRenderQualityName(quality)
    const unique = [...new Set((pages ?? []).map((p) => this.clampPage(p)))]
    let completed = 0
    const report = (record) => {
      completed += 1
      try {
        onProgress?.({ pageNumber: record.pageNumber, completed, total: unique.length, quality: q, record })
      } catch (error) {
        console.warn('[qv-preview-engine] progress listener failed', error)
      }
      return record
    }
    // Queued first in reverse, so that the first page given is the first to load.
    const order = first ? [...unique].reverse() : unique
    const loads = new Map(order.map((p) => [p, foreground(this, p, q, { first })]))
    return Promise.all(unique.map((p) => loads.get(p).then(report)))
  }

  warmPages(pages, { quality = this.activeQuality, priority = 'normal' } = {}) {
    const q = resolveRenderQualityName(quality)
    for (const raw of pages ?? []) {
      const p = this.clampPage(raw)
      const key = `${p}:${q}`
      const variant = this.pageRecord(p).variants[q]
      if (variant.status === 'ready' || variant.status === 'loading' || this.backgroundKeys.has(key)) continue
      this.backgroundKeys.add(key)
      ;(priority === 'high' ? this.priorityQueue : this.normalQueue).push({ page: p, quality: q })
    }
    scheduleBackground(this)
  }

  setBackgroundSuspended(flag) {
    this.backgroundSuspended = !!flag
    if (this.backgroundSuspended) {
      clearTimeout(this.backgroundTimer)
      this.backgroundTimer = 0
    } else {
      scheduleBackground(this)
    }
  }

  // ---- releasing -------------------------------------------------------------------

  /**
   * Keeps the ready variants within a budget as they arrive: `limits()` answers
   * { base, detail } counts, `keptPages()` the pages never released for it.
   */
  setRetentionBudget({ limits, keptPages } = {}) {
    this.retention = typeof limits === 'function' ? { limits, keptPages: typeof keptPages === 'function' ? keptPages : () => [] } : null
  }

  /**
   * Keeps the ready thumbnails within `limit` as they arrive; `inUse()` answers
   * the pages whose thumbnails cards show, which are never dropped.
   */
  setThumbnailBudget({ limit = THUMB_BUDGET, inUse } = {}) {
    this.thumbRetention = { limit: Number(limit), inUse: typeof inUse === 'function' ? inUse : () => [] }
  }

  /** How many thumbnails are held now. */
  retainedThumbnailCount() {
    let n = 0
    for (const record of this.records.values()) if (record.variants.thumb.status === 'ready') n += 1
    return n
  }

  /** Releases variants of pages outside `keptPages`; answers how many were released. */
  trimLoadedVariants(keptPages, options = {}) {
    return retention.trimLoadedVariants(this, keptPages, options)
  }

  releaseUndersizedBaseCanvases(minimum, maximum = 0) {
    return retention.releaseUndersizedBaseCanvases(this, minimum, maximum)
  }

  // ---- canvases --------------------------------------------------------------------

  ensurePageCanvas(page, quality) {
    return canvases.ensurePageCanvas(this, page, quality)
  }

  getBestSourceVariant(page, width, height) {
    return canvases.getBestSourceVariant(this, page, width, height)
  }

  getRuntimeResampledCanvas(page, width, height) {
    return canvases.getRuntimeResampledCanvas(this, page, width, height)
  }

  getRuntimeResampledCanvasForQuality(page, quality, width, height) {
    return canvases.getRuntimeResampledCanvasForQuality(this, page, quality, width, height)
  }

  getScaledVariantCanvasForQuality(page, quality, scale) {
    return canvases.getScaledVariantCanvasForQuality(this, page, quality, scale)
  }

  getVariantDimensions(page, quality) {
    return canvases.getVariantDimensions(this, page, quality)
  }

  // ---- text and outline ------------------------------------------------------------

  getOutlineTree() {
    return this.outlineTree
  }

  setOutlineTree(items) {
    this.outlineTree = normalizeOutline(items)
    return this.outlineTree
  }

  getPageTextInfo(page) {
    const record = this.getRecord(page)
    return {
      pageNumber: record.pageNumber,
      text: record.textContent,
      items: record.textItems,
      viewportWidth: record.viewportWidth,
      viewportHeight: record.viewportHeight,
    }
  }

  getPageTextLayerInfo(page) {
    const record = this.getRecord(page)
    const width = record.metadataViewportWidth || record.viewportWidth
    const height = record.metadataViewportHeight || record.viewportHeight
    const key = `${record.pageNumber}:${width}x${height}`
    let info = this.textLayerCache.get(key)
    if (!info) {
      info = { pageNumber: record.pageNumber, width, height, boxes: buildTextLayerBoxes(record.textItems, width, height) }
      this.textLayerCache.set(key, info)
    }
    return info
  }

  /** Makes the page's text and links available: at once from a manifest, read once through pdf.js for a PDF. */
  ensurePageText(page) {
    const p = this.clampPage(page)
    if (this.renderMode !== 'pdf' || !this.pdfDocument) return Promise.resolve(this.getRecord(p))
    let promise = this.pdfTextPromises.get(p)
    if (!promise) {
      promise = readPdfPageText(this.pdfDocument, p)
        .catch((error) => {
          console.warn('[qv-preview-engine] page text unavailable', p, error)
          return { textContent: '', textItems: [], annotations: [] }
        })
        .then((text) => {
          const record = this.pageRecord(p)
          Object.assign(record, text)
          for (const key of this.textLayerCache.keys()) if (key.startsWith(`${p}:`)) this.textLayerCache.delete(key)
          return this.getRecord(p)
        })
      this.pdfTextPromises.set(p, promise)
    }
    return promise
  }

  /** Searches every page's text in page order (the limit 1..500, default 200). */
  async searchText(query, { limit } = {}) {
    const max = clampSearchLimit(limit)
    const pages = []
    for (let p = 1; p <= this.pageCount; p += 1) {
      await this.ensurePageText(p)
      pages.push({ page: p, text: this.getRecord(p).textContent })
    }
    return searchPages(pages, query, { limit: max })
  }

  async applySearchHighlight(page) {
    const record = await this.ensurePage(page, { quality: this.activeQuality })
    this.emit({ type: 'page-ready', pageNumber: record.pageNumber, record, quality: this.activeQuality, thumbnailOnly: false })
    return record
  }

  destroy() {
    this.destroyed = true
    clearTimeout(this.backgroundTimer)
    this.listeners.clear()
    this.priorityQueue.length = 0
    this.normalQueue.length = 0
    this.backgroundKeys.clear()
  }
}
