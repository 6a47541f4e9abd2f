// The page source: owns every page image. Reads the page-image manifest (or
// renders a PDF with pdf.js), loads each page in up to three resolutions,
// keeps and releases them, and answers text and resampling requests.
import { codedError } from '../shared/coded-error.js'
import { adjustLegacyAssetPath, getRuntimeBaseUrl, resolveRuntimeUrl } from '../shared/runtime-url.js'
import { decodeImage } from './image-decode.js'
import { buildTextLayerBoxes, normalizeImageManifest, normalizeOutline } from './page-manifest.js'
import { readPdfPageText } from './pdf-text.js'
import { clampSearchLimit, searchPages } from '../text/text-search.js'
import { resampleCanvas } from './resample.js'
import { THUMB_BUDGET, releaseCanvas, thumbsToDrop } from './thumb-retention.js'

export const QUALITIES = Object.freeze(['thumb', 'base', 'detail'])
const PDF_LIMITS = {
  detail: { cap: 5.25, budget: 12_500_000 },
  base: { cap: 4, budget: 6_200_000 },
  thumb: { cap: 1.6, budget: 1_100_000 },
}
const FOREGROUND_CONCURRENCY = 2
const BACKGROUND_TICK_PRIORITY_MS = 14
const BACKGROUND_TICK_NORMAL_MS = 72
const THUMB_LONG_EDGE = 420

export function resolveRenderQualityName(quality) {
  return quality === 'detail' || quality === 'thumb' ? quality : 'base'
}

function newVariant(quality) {
  return {
    quality,
    status: 'idle',
    image: null,
    canvas: null,
    runtimeCanvases: new Map(),
    viewportWidth: 0,
    viewportHeight: 0,
    promise: null,
    error: null,
    lastAccessSequence: 0,
  }
}

function resetVariant(v) {
  v.status = 'idle'
  v.image = null
  v.canvas = null
  v.runtimeCanvases = new Map()
  v.viewportWidth = 0
  v.viewportHeight = 0
  v.promise = null
  v.error = null
}

function sourceOf(variant) {
  return variant.canvas ?? variant.image
}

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
    for (let p = 1; p <= this.pageCount; p += 1) this.#record(p)
    this.opened = true
    this.emit({ type: 'opened', pageCount: this.pageCount })
    this.#scheduleOpeningWarmUp()
    return this.pageCount
  }

  async #openPdf(pdfBase64, pdfUrl) {
    const base = getRuntimeBaseUrl()
    const libUrl = resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/pdf.min.mjs', base)
    let pdfjs
    try {
      pdfjs = await import(/* @vite-ignore */ libUrl)
    } catch (cause) {
      const error = codedError('pageSourceUnavailable', {}, `pdf.js could not be loaded: ${cause?.message ?? cause}`)
      error.cause = cause
      throw error
    }
    pdfjs.GlobalWorkerOptions.workerSrc = resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/pdf.worker.min.js', base)
    const params = {
      cMapUrl: resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/cmaps/', base),
      cMapPacked: true,
      standardFontDataUrl: resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/standard_fonts/', base),
      wasmUrl: resolveRuntimeUrl('../preview-host-engine/libs/pdfjs/wasm/', base),
    }
    if (pdfBase64) {
      const b64 = pdfBase64.replace(/^data:application\/pdf;base64,/i, '')
      const binary = atob(b64)
      const data = new Uint8Array(binary.length)
      for (let i = 0; i < binary.length; i += 1) data[i] = binary.charCodeAt(i)
      params.data = data
    } else {
      params.url = resolveRuntimeUrl(adjustLegacyAssetPath(pdfUrl), base)
    }
    let doc
    try {
      doc = await pdfjs.getDocument(params).promise
    } catch (cause) {
      const error = codedError('pageSourceUnavailable', {}, cause?.message ?? String(cause))
      error.cause = cause
      throw error
    }
    if (!doc.numPages) throw codedError('pdfNoPages')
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

  #entry(page) {
    return this.imageManifest?.pages.get(page) ?? null
  }

  #record(page) {
    let record = this.records.get(page)
    if (record) return record
    const entry = this.#entry(page)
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

  #stamp(variant) {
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

  #hasShownCanvas(record) {
    return QUALITIES.some((q) => record.variants[q].status === 'ready')
  }

  getRecord(page) {
    return this.syncRecordView(this.#record(this.clampPage(page)))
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
    const record = this.#record(p)
    const variant = record.variants[q]
    if (variant.status === 'ready') {
      this.#stamp(variant)
      return Promise.resolve(this.syncRecordView(record))
    }
    if (variant.status === 'loading' && variant.promise) return variant.promise
    variant.status = 'loading'
    variant.error = null
    const shownBefore = this.#hasShownCanvas(record)
    this.syncRecordView(record)
    if (!shownBefore) this.emit({ type: 'page-state', pageNumber: p, status: 'loading', quality: q, error: null, record })
    variant.promise = (this.renderMode === 'pdf' ? this.#loadPdfVariant(p, variant) : this.#loadImageVariant(p, record, variant))
      .then(() => {
        variant.status = 'ready'
        variant.promise = null
        this.#stamp(variant)
        this.#enforceRetention(variant)
        if (q === 'thumb') this.#enforceThumbBudget(p)
        this.syncRecordView(record)
        this.emit({ type: 'page-ready', pageNumber: p, record, quality: q, thumbnailOnly: false })
        if (this.renderMode === 'pdf') this.#makePdfThumbnail(p, record, variant)
        return record
      })
      .catch((error) => {
        if (variant.status !== 'loading') return this.syncRecordView(record)
        variant.status = 'error'
        variant.error = error
        variant.promise = null
        this.syncRecordView(record)
        if (!this.#hasShownCanvas(record)) this.emit({ type: 'page-state', pageNumber: p, status: 'error', quality: q, error, record })
        return record
      })
    this.syncRecordView(record)
    return variant.promise
  }

  async #loadImageVariant(page, record, variant) {
    const entry = this.#entry(page)
    if (!entry) throw codedError('pageImageMissing', { page })
    const raw = variant.quality === 'detail' ? entry.detail : entry.base
    const url = resolveRuntimeUrl(adjustLegacyAssetPath(raw), getRuntimeBaseUrl())
    const image = await decodeImage(url)
    if (variant.status !== 'loading') return
    variant.image = image
    const manifestW = variant.quality === 'detail' ? entry.detailWidth : entry.baseWidth
    const manifestH = variant.quality === 'detail' ? entry.detailHeight : entry.baseHeight
    variant.viewportWidth = image.naturalWidth || manifestW || entry.width
    variant.viewportHeight = image.naturalHeight || manifestH || entry.height
    if (variant.quality === 'thumb') variant.canvas = this.#canvasFromImage(image, variant.viewportWidth, variant.viewportHeight)
    if (!record.thumbUrl || variant.quality === 'thumb' || variant.quality === 'base') {
      record.thumbUrl = resolveRuntimeUrl(adjustLegacyAssetPath(entry.base || entry.detail), getRuntimeBaseUrl())
    }
  }

  #canvasFromImage(image, width, height) {
    const canvas = document.createElement('canvas')
    canvas.width = Math.max(1, Math.round(width))
    canvas.height = Math.max(1, Math.round(height))
    const ctx = canvas.getContext('2d')
    if (!ctx) throw codedError('canvasContextUnavailable')
    ctx.drawImage(image, 0, 0, canvas.width, canvas.height)
    return canvas
  }

  /** Render scale of a PDF page for a quality (page sizes at scale 1). */
  static pdfRenderScale(quality, longEdgeTarget, pageWidth, pageHeight) {
    const limits = PDF_LIMITS[resolveRenderQualityName(quality)]
    const target = Math.max(640, longEdgeTarget)
    const longEdge = Math.max(pageWidth, pageHeight)
    return Math.max(0.65, Math.min(limits.cap, target / longEdge, Math.sqrt(limits.budget / (pageWidth * pageHeight))))
  }

  async #loadPdfVariant(page, variant) {
    // Text and links first, so that the page's payload carries its links.
    await this.ensurePageText(page)
    const pdfPage = await this.pdfDocument.getPage(page)
    const unit = pdfPage.getViewport({ scale: 1 })
    if (!(unit.width > 0) || !(unit.height > 0)) throw codedError('pageViewportInvalid')
    const scale = ImagePageSource.pdfRenderScale(variant.quality, this.getRenderLongEdge(variant.quality), unit.width, unit.height)
    const viewport = pdfPage.getViewport({ scale })
    const canvas = document.createElement('canvas')
    canvas.width = Math.max(1, Math.round(viewport.width))
    canvas.height = Math.max(1, Math.round(viewport.height))
    const ctx = canvas.getContext('2d', { alpha: false })
    if (!ctx) throw codedError('canvasContextUnavailable')
    ctx.fillStyle = '#ffffff'
    ctx.fillRect(0, 0, canvas.width, canvas.height)
    await pdfPage.render({ canvasContext: ctx, canvas, viewport }).promise
    if (variant.status !== 'loading') return
    variant.canvas = canvas
    variant.viewportWidth = canvas.width
    variant.viewportHeight = canvas.height
  }

  #makePdfThumbnail(page, record, variant) {
    if (record.thumbUrl || record.thumbPending || !variant.canvas) return
    record.thumbPending = true
    const src = variant.canvas
    const scale = Math.min(1, THUMB_LONG_EDGE / Math.max(src.width, src.height))
    const thumb = document.createElement('canvas')
    thumb.width = Math.max(1, Math.round(src.width * scale))
    thumb.height = Math.max(1, Math.round(src.height * scale))
    const ctx = thumb.getContext('2d')
    ctx.fillStyle = '#ffffff'
    ctx.fillRect(0, 0, thumb.width, thumb.height)
    ctx.drawImage(src, 0, 0, thumb.width, thumb.height)
    const store = (url) => {
      record.thumbPending = false
      if (!url || record.thumbUrl) return
      record.thumbUrl = url
      this.emit({ type: 'page-ready', pageNumber: page, record, quality: variant.quality, thumbnailOnly: true })
    }
    if (typeof thumb.toBlob === 'function') {
      thumb.toBlob(
        (blob) => {
          if (!blob) return store(thumb.toDataURL('image/jpeg', 0.3))
          const reader = new FileReader()
          reader.onload = () => store(String(reader.result))
          reader.onerror = () => store('')
          reader.readAsDataURL(blob)
        },
        'image/jpeg',
        0.3,
      )
    } else {
      store(thumb.toDataURL('image/jpeg', 0.3))
    }
  }

  // ---- queues ----------------------------------------------------------------------

  /** Loads pages through the foreground queue (at most two at a time). */
  primePages(pages, { quality = this.activeQuality, onProgress } = {}) {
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
    return Promise.all(unique.map((p) => this.#foreground(p, q).then(report)))
  }

  #foreground(page, quality) {
    const variant = this.#record(page).variants[quality]
    if (variant.status === 'ready' || variant.status === 'loading') return this.ensurePage(page, { quality })
    const key = `${page}:${quality}`
    const queued = this.foregroundKeys.get(key)
    if (queued) return queued
    const promise = new Promise((resolve) => this.foregroundQueue.push({ page, quality, resolve }))
    this.foregroundKeys.set(key, promise)
    this.#pumpForeground()
    return promise
  }

  #pumpForeground() {
    while (this.foregroundRunning < FOREGROUND_CONCURRENCY && this.foregroundQueue.length) {
      const task = this.foregroundQueue.shift()
      this.foregroundRunning += 1
      this.ensurePage(task.page, { quality: task.quality }).then((record) => {
        this.foregroundRunning -= 1
        this.foregroundKeys.delete(`${task.page}:${task.quality}`)
        task.resolve(record)
        this.#pumpForeground()
      })
    }
  }

  warmPages(pages, { quality = this.activeQuality, priority = 'normal' } = {}) {
    const q = resolveRenderQualityName(quality)
    for (const raw of pages ?? []) {
      const p = this.clampPage(raw)
      const key = `${p}:${q}`
      const variant = this.#record(p).variants[q]
      if (variant.status === 'ready' || variant.status === 'loading' || this.backgroundKeys.has(key)) continue
      this.backgroundKeys.add(key)
      ;(priority === 'high' ? this.priorityQueue : this.normalQueue).push({ page: p, quality: q })
    }
    this.#scheduleBackground()
  }

  #scheduleBackground() {
    if (this.backgroundTimer || this.backgroundBusy || this.backgroundSuspended || this.destroyed) return
    if (!this.priorityQueue.length && !this.normalQueue.length) return
    const delay = this.priorityQueue.length ? BACKGROUND_TICK_PRIORITY_MS : BACKGROUND_TICK_NORMAL_MS
    this.backgroundTimer = setTimeout(() => this.#backgroundTick(), delay)
  }

  #backgroundTick() {
    this.backgroundTimer = 0
    if (this.backgroundSuspended || this.destroyed) return
    let task = null
    while (!task && (this.priorityQueue.length || this.normalQueue.length)) {
      const next = this.priorityQueue.length ? this.priorityQueue.shift() : this.normalQueue.shift()
      // A task whose mark was removed (loaded meanwhile, or pruned) is skipped.
      if (this.backgroundKeys.delete(`${next.page}:${next.quality}`)) task = next
    }
    if (!task) return
    this.backgroundBusy = true
    this.ensurePage(task.page, { quality: task.quality }).finally(() => {
      this.backgroundBusy = false
      this.#scheduleBackground()
    })
  }

  setBackgroundSuspended(flag) {
    this.backgroundSuspended = !!flag
    if (this.backgroundSuspended) {
      clearTimeout(this.backgroundTimer)
      this.backgroundTimer = 0
    } else {
      this.#scheduleBackground()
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

  #enforceRetention(justReady) {
    if (!this.retention) return
    let limits
    let kept
    try {
      limits = this.retention.limits() ?? {}
      kept = new Set(this.retention.keptPages() ?? [])
    } catch (error) {
      console.warn('[qv-preview-engine] retention budget unavailable', error)
      return
    }
    for (const q of ['base', 'detail']) {
      const limit = Number(limits[q])
      if (!(limit > 0)) continue
      const ready = []
      for (const record of this.records.values()) if (record.variants[q].status === 'ready') ready.push(record)
      let excess = ready.length - limit
      if (excess <= 0) continue
      // Least recently used first; pages around the reader's spread and the page just loaded stay.
      const evictable = ready
        .filter((r) => !kept.has(r.pageNumber) && r.variants[q] !== justReady)
        .sort((a, b) => a.variants[q].lastAccessSequence - b.variants[q].lastAccessSequence)
      for (const record of evictable) {
        if (excess <= 0) break
        resetVariant(record.variants[q])
        this.syncRecordView(record)
        excess -= 1
      }
    }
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

  #enforceThumbBudget(justReady) {
    const ready = []
    for (const record of this.records.values()) {
      const v = record.variants.thumb
      if (v.status === 'ready') ready.push({ page: record.pageNumber, lastUsed: v.lastAccessSequence })
    }
    if (ready.length <= this.thumbRetention.limit) return
    let inUse
    try {
      inUse = this.thumbRetention.inUse() ?? []
    } catch (error) {
      console.warn('[qv-preview-engine] thumbnails in use unavailable', error)
      return
    }
    for (const page of thumbsToDrop(ready, { budget: this.thumbRetention.limit, inUse, justReady })) {
      const record = this.records.get(page)
      // The thumbnail's own canvas is dropped for good (no card shows it); a new one is made on demand.
      releaseCanvas(record.variants.thumb.canvas)
      resetVariant(record.variants.thumb)
      this.syncRecordView(record)
    }
  }

  /** Releases variants of pages outside `keptPages`; answers how many were released. */
  trimLoadedVariants(keptPages, { qualities = ['detail'], pruneQueued = false, retainedReadyImageLimits = {} } = {}) {
    const kept = new Set((keptPages ?? []).map((p) => this.clampPage(p)))
    const qs = qualities.map(resolveRenderQualityName)
    const retained = new Set()
    for (const q of qs) {
      const limit = Number(retainedReadyImageLimits[q])
      if (!(limit > 0)) continue
      const ready = [...this.records.values()].map((r) => r.variants[q]).filter((v) => v.status === 'ready')
      const onKept = ready.filter((v) => [...kept].some((p) => this.records.get(p)?.variants[q] === v))
      let room = Math.max(0, limit - onKept.length)
      const others = ready.filter((v) => !onKept.includes(v)).sort((a, b) => b.lastAccessSequence - a.lastAccessSequence)
      for (const v of others) {
        if (room <= 0) break
        retained.add(v)
        room -= 1
      }
    }
    if (pruneQueued) {
      const keep = (t) => !qs.includes(t.quality) || kept.has(t.page)
      for (const queue of [this.priorityQueue, this.normalQueue]) {
        const rest = queue.filter((t) => {
          if (keep(t)) return true
          this.backgroundKeys.delete(`${t.page}:${t.quality}`)
          return false
        })
        queue.splice(0, queue.length, ...rest)
      }
    }
    let released = 0
    for (const [page, record] of this.records) {
      if (kept.has(page)) continue
      for (const q of qs) {
        const v = record.variants[q]
        if (v.status === 'loading') continue
        if (v.status === 'idle' && !v.image && !v.canvas) continue
        if (retained.has(v)) {
          if (this.renderMode === 'image') {
            if (v.canvas && v.quality !== 'thumb') v.canvas = null
            v.runtimeCanvases = new Map()
          } else {
            v.runtimeCanvases = new Map()
          }
          continue
        }
        resetVariant(v)
        released += 1
      }
      this.syncRecordView(record)
    }
    return released
  }

  releaseUndersizedBaseCanvases(minimum, maximum = 0) {
    let count = 0
    for (const record of this.records.values()) {
      const v = record.variants.base
      if (v.status !== 'ready') continue
      const edge = Math.max(v.viewportWidth, v.viewportHeight)
      if (edge < 0.92 * minimum || (maximum > 0 && edge > maximum)) {
        resetVariant(v)
        this.syncRecordView(record)
        count += 1
      }
    }
    return count
  }

  // ---- canvases --------------------------------------------------------------------

  ensurePageCanvas(page, quality) {
    const record = this.#record(this.clampPage(page))
    const q = resolveRenderQualityName(quality)
    let v = record.variants[q]
    if (v.status !== 'ready' && q !== 'base' && record.variants.base.status === 'ready') v = record.variants.base
    if (v.status !== 'ready') return null
    if (!v.canvas && v.image) v.canvas = this.#canvasFromImage(v.image, v.viewportWidth, v.viewportHeight)
    this.#stamp(v)
    return v.canvas
  }

  getBestSourceVariant(page, width, height) {
    const record = this.#record(this.clampPage(page))
    const ready = QUALITIES.map((q) => record.variants[q]).filter((v) => v.status === 'ready')
    if (!ready.length) return null
    const target = Math.max(width, height)
    const covering = ready
      .filter((v) => Math.max(v.viewportWidth, v.viewportHeight) >= target)
      .sort((a, b) => Math.max(a.viewportWidth, a.viewportHeight) - Math.max(b.viewportWidth, b.viewportHeight))
    return covering[0] ?? ready.sort((a, b) => Math.max(b.viewportWidth, b.viewportHeight) - Math.max(a.viewportWidth, a.viewportHeight))[0]
  }

  #variantCanvas(v) {
    if (!v.canvas && v.image) v.canvas = this.#canvasFromImage(v.image, v.viewportWidth, v.viewportHeight)
    return v.canvas
  }

  #resampledFor(v, width, height, key, limit) {
    const w = Math.max(1, Math.round(width))
    const h = Math.max(1, Math.round(height))
    if (w > v.viewportWidth * 1.02 || h > v.viewportHeight * 1.02) return this.#variantCanvas(v)
    const cached = v.runtimeCanvases.get(key)
    if (cached) return cached
    const source = sourceOf(v)
    const canvas = resampleCanvas(source, w, h)
    v.runtimeCanvases.set(key, canvas)
    while (v.runtimeCanvases.size > limit) {
      const oldest = v.runtimeCanvases.keys().next().value
      if (oldest === key) break
      v.runtimeCanvases.delete(oldest)
    }
    this.#stamp(v)
    return canvas
  }

  getRuntimeResampledCanvas(page, width, height) {
    const v = this.getBestSourceVariant(page, width, height)
    if (!v) return null
    return this.#resampledFor(v, width, height, `${Math.round(width)}x${Math.round(height)}`, 6)
  }

  getRuntimeResampledCanvasForQuality(page, quality, width, height) {
    const v = this.#record(this.clampPage(page)).variants[resolveRenderQualityName(quality)]
    if (v.status !== 'ready') return null
    return this.#resampledFor(v, width, height, `${Math.round(width)}x${Math.round(height)}`, 6)
  }

  getScaledVariantCanvasForQuality(page, quality, scale) {
    const q = resolveRenderQualityName(quality)
    if (q === 'thumb') return null
    const v = this.#record(this.clampPage(page)).variants[q]
    if (v.status !== 'ready') return null
    let s = Number(scale)
    if (!Number.isFinite(s) || s <= 0) s = 1
    if (s > 1.5) s /= 100
    s = Math.min(1, Math.max(0.25, s))
    if (s >= 0.995) return this.#variantCanvas(v)
    const w = Math.round(v.viewportWidth * s)
    const h = Math.round(v.viewportHeight * s)
    return this.#resampledFor(v, w, h, `scale:${Math.round(s * 1000)}:${w}x${h}`, 8)
  }

  getVariantDimensions(page, quality) {
    const record = this.#record(this.clampPage(page))
    const q = resolveRenderQualityName(quality)
    const v = record.variants[q]
    if (v.viewportWidth > 0 && v.viewportHeight > 0)
      return { width: v.viewportWidth, height: v.viewportHeight, longEdge: Math.max(v.viewportWidth, v.viewportHeight) }
    const entry = this.#entry(record.pageNumber)
    const width = (q === 'detail' ? entry?.detailWidth : entry?.baseWidth) || record.metadataViewportWidth
    const height = (q === 'detail' ? entry?.detailHeight : entry?.baseHeight) || record.metadataViewportHeight
    return { width, height, longEdge: Math.max(width, height) }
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
          const record = this.#record(p)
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
