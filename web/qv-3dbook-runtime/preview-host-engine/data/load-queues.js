// The page source's load queues: the foreground queue (at most two loads at a
// time, for pages the reader waits for) and the background warm-up ticks.
// The queues themselves stay on the source.
const FOREGROUND_CONCURRENCY = 2
const BACKGROUND_TICK_PRIORITY_MS = 14
const BACKGROUND_TICK_NORMAL_MS = 72

export function foreground(src, page, quality) {
  const variant = src.pageRecord(page).variants[quality]
  if (variant.status === 'ready' || variant.status === 'loading') return src.ensurePage(page, { quality })
  const key = `${page}:${quality}`
  const queued = src.foregroundKeys.get(key)
  if (queued) return queued
  const promise = new Promise((resolve) => src.foregroundQueue.push({ page, quality, resolve }))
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
