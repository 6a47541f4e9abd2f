// Releasing page variants: the ready-variant and thumbnail budgets enforced as
// pages arrive, trims to the pages the reader keeps, and undersized bases.
import { resolveRenderQualityName, resetVariant } from './page-variants.js'
import { releaseCanvas, thumbsToDrop } from './thumb-retention.js'

export function enforceRetention(src, justReady) {
  if (!src.retention) return
  let limits
  let kept
  try {
    limits = src.retention.limits() ?? {}
    kept = new Set(src.retention.keptPages() ?? [])
  } catch (error) {
    console.warn('[qv-preview-engine] retention budget unavailable', error)
    return
  }
  for (const q of ['base', 'detail']) {
    const limit = Number(limits[q])
    if (!(limit > 0)) continue
    const ready = []
    for (const record of src.records.values()) if (record.variants[q].status === 'ready') ready.push(record)
    let excess = ready.length - limit
    if (excess <= 0) continue
    // Least recently used first; pages around the reader's spread and the page just loaded stay.
    const evictable = ready
      .filter((r) => !kept.has(r.pageNumber) && r.variants[q] !== justReady)
      .sort((a, b) => a.variants[q].lastAccessSequence - b.variants[q].lastAccessSequence)
    for (const record of evictable) {
      if (excess <= 0) break
      resetVariant(record.variants[q])
      src.syncRecordView(record)
      excess -= 1
    }
  }
}

export function enforceThumbBudget(src, justReady) {
  const ready = []
  for (const record of src.records.values()) {
    const v = record.variants.thumb
    if (v.status === 'ready') ready.push({ page: record.pageNumber, lastUsed: v.lastAccessSequence })
  }
  if (ready.length <= src.thumbRetention.limit) return
  let inUse
  try {
    inUse = src.thumbRetention.inUse() ?? []
  } catch (error) {
    console.warn('[qv-preview-engine] thumbnails in use unavailable', error)
    return
  }
  for (const page of thumbsToDrop(ready, { budget: src.thumbRetention.limit, inUse, justReady })) {
    const record = src.records.get(page)
    // The thumbnail's own canvas is dropped for good (no card shows it); a new one is made on demand.
    releaseCanvas(record.variants.thumb.canvas)
    resetVariant(record.variants.thumb)
    src.syncRecordView(record)
  }
}

/** Releases variants of pages outside `keptPages`; answers how many were released. */
export function trimLoadedVariants(src, keptPages, { qualities = ['detail'], pruneQueued = false, retainedReadyImageLimits = {} } = {}) {
  const kept = new Set((keptPages ?? []).map((p) => src.clampPage(p)))
  const qs = qualities.map(resolveRenderQualityName)
  const retained = new Set()
  for (const q of qs) {
    const limit = Number(retainedReadyImageLimits[q])
    if (!(limit > 0)) continue
    const ready = [...src.records.values()].map((r) => r.variants[q]).filter((v) => v.status === 'ready')
    const onKept = ready.filter((v) => [...kept].some((p) => src.records.get(p)?.variants[q] === v))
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
    for (const queue of [src.priorityQueue, src.normalQueue]) {
      const rest = queue.filter((t) => {
        if (keep(t)) return true
        src.backgroundKeys.delete(`${t.page}:${t.quality}`)
        return false
      })
      queue.splice(0, queue.length, ...rest)
    }
  }
  let released = 0
  for (const [page, record] of src.records) {
    if (kept.has(page)) continue
    for (const q of qs) {
      const v = record.variants[q]
      if (v.status === 'loading') continue
      if (v.status === 'idle' && !v.image && !v.canvas) continue
      if (retained.has(v)) {
        if (src.renderMode === 'image') {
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
    src.syncRecordView(record)
  }
  return released
}

export function releaseUndersizedBaseCanvases(src, minimum, maximum = 0) {
  let count = 0
  for (const record of src.records.values()) {
    const v = record.variants.base
    if (v.status !== 'ready') continue
    const edge = Math.max(v.viewportWidth, v.viewportHeight)
    if (edge < 0.92 * minimum || (maximum > 0 && edge > maximum)) {
      resetVariant(v)
      src.syncRecordView(record)
      count += 1
    }
  }
  return count
}
