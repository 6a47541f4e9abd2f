// The page source's load queues: the foreground queue (at most two loads at a
// time, for pages the reader waits for) and the background warm-up ticks.
// The queues themselves stay on the source.
const FOREGROUND_CONCURRENCY = 2
const BACKGROUND_TICK_PRIORITY_MS = 14
const BACKGROUND_TICK_NORMAL_MS = 72

/**
 * Queues one page load in the foreground; `first` puts it ahead of the loads already waiting (a jump's
 * target is what the reader waits for next), moving it up when it was queued already.
 */
export function foreground(src, page, quality, { first = false } = {}) {
  const variant = src.pageRecord(page).variants[quality]
  if (variant.status === 'ready' || variant.status === 'loading') return src.ensurePage(page, { quality })
  const key = `${page}:${quality}`
  const queued = src.foregroundKeys.get(key)
  if (queued) {
    const at = first ? src.foregroundQueue.findIndex((t) => t.page === page && t.quality === quality) : -1
    if (at > 0) src.foregroundQueue.unshift(...src.foregroundQueue.splice(at, 1))
    return queued
  }
  const promise = new Promise((resolve) => {
    const task = { page, quality, resolve }
    if (first) src.foregroundQueue.unshift(task)
    else src.foregroundQueue.push(task)
  })
  src.foregroundKeys.set(key, promise)
  pumpForeground(src)
  return promise
}

export function pumpForeground(src) {
  while (src.foregroundRunning < FOREGROUND_CONCURRENCY && src.foregroundQueue.length) {
    const task = src.foregroundQueue.shift()
    src.foregroundRunning += 1
    src.ensurePage(task.page, { quality: task.quality }).then((record) => {
      src.foregroundRunning -= 1
      src.foregroundKeys.delete(`${task.page}:${task.quality}`)
      task.resolve(record)
      pumpForeground(src)
    })
  }
}

export function scheduleBackground(src) {
  if (src.backgroundTimer || src.backgroundBusy || src.backgroundSuspended || src.destroyed) return
  if (!src.priorityQueue.length && !src.normalQueue.length) return
  const delay = src.priorityQueue.length ? BACKGROUND_TICK_PRIORITY_MS : BACKGROUND_TICK_NORMAL_MS
  src.backgroundTimer = setTimeout(() => backgroundTick(src), delay)
}

export function backgroundTick(src) {
  src.backgroundTimer = 0
  if (src.backgroundSuspended || src.destroyed) return
  let task = null
  while (!task && (src.priorityQueue.length || src.normalQueue.length)) {
    const next = src.priorityQueue.length ? src.priorityQueue.shift() : src.normalQueue.shift()
    // A task whose mark was removed (loaded meanwhile, or pruned) is skipped.
    if (src.backgroundKeys.delete(`${next.page}:${next.quality}`)) task = next
  }
  if (!task) return
  src.backgroundBusy = true
  src.ensurePage(task.page, { quality: task.quality }).finally(() => {
    src.backgroundBusy = false
    scheduleBackground(src)
  })
}
