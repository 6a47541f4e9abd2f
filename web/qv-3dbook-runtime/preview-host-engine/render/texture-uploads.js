// Getting page images onto the GPU ahead of need: the faces of a newly shown
// spread are uploaded a few times shortly after it appears (so a page shows
// without waiting for input), and the neighbours a drag may reveal are
// uploaded one by one while the browser is idle.
import { configurePageTexture, isDrawableSource } from './page-textures.js'
import { faceTextureKey, payloadSource, payloadVersion, requestUpload } from './face-textures.js'

const READY_COMMIT_DELAYS = [0, 48, 180]

export class TextureUploads {
  constructor(renderer) {
    this.r = renderer
    this.readyCommitTimers = []
    this.idleTasks = []
    this.idleHandle = 0
  }

  scheduleReadyCommit() {
    for (const t of this.readyCommitTimers) clearTimeout(t)
    this.readyCommitTimers = READY_COMMIT_DELAYS.map((delay) => setTimeout(() => this.#readyCommit(), delay))
  }

  /** Uploads the textures of ready visible faces so a page shows without waiting for input. */
  #readyCommit() {
    const r = this.r
    if (r.destroyed) return
    let committed = false
    for (const slot of [r.slots.left, r.slots.right]) {
      if (!slot.group.visible) continue
      for (const name of ['front', 'back']) {
        const face = slot.faces[name]
        if (!face.pending || !face.entry || face.payload?.status !== 'ready') continue
        const version = payloadVersion(face.payload)
        if (face.entry.uploadedVersion === version) {
          // Already on the GPU (drawn or pre-uploaded): nothing to upload again.
          face.pending = false
          continue
        }
        try {
          requestUpload(face.entry.texture, version)
          r.renderer.initTexture(face.entry.texture)
          face.entry.uploadedVersion = version
          committed = true
        } catch {
          /* the next run retries */
        }
        face.attempts = (face.attempts ?? 0) + 1
        if (face.attempts >= 3 || face.entry.uploadedVersion === payloadVersion(face.payload)) face.pending = false
      }
    }
    if (committed) {
      r.renderFrame()
      r.renderer.getContext().flush()
    }
  }

  /**
   * Queues for idle uploads the pages a turn would bring: the faces the
   * current spread's cards hide, then for each neighbouring spread every face
   * its cards carry (the left card shows its page on its back face and hides
   * the page before it on its front face; the right card the reverse), so
   * that neither the start nor the landing of a turn uploads a page.
   */
  preloadNeighbours({ prev = null, next = null } = {}) {
    const r = this.r
    this.cancelIdleTasks()
    const tasks = []
    const seen = new Set()
    const add = (payload, face) => {
      const source = payloadSource(payload)
      if (!payload || payload.status !== 'ready' || !isDrawableSource(source)) return
      const key = faceTextureKey(face, payload, source, r.faceTextures.anisotropy(payload))
      const id = `${key}`
      if (seen.has(id + '|' + (payload.actualPage ?? ''))) return
      seen.add(id + '|' + (payload.actualPage ?? ''))
      tasks.push({ source, key, back: face === 'back', version: payloadVersion(payload) })
    }
    const spreadFaces = (p) => {
      add(p?.left, 'back')
      add(p?.right, 'front')
      add(p?.leftBack, 'front')
      add(p?.rightBack, 'back')
    }
    add(r.payloads?.leftBack, 'front')
    add(r.payloads?.rightBack, 'back')
    if (next) spreadFaces(next.payloads)
    if (prev) spreadFaces(prev.payloads)
    this.idleTasks = tasks
    this.#scheduleIdle()
  }

  cancelIdleTasks() {
    this.idleTasks = []
    if (this.idleHandle) {
      if (typeof cancelIdleCallback === 'function') cancelIdleCallback(this.idleHandle)
      clearTimeout(this.idleHandle)
      this.idleHandle = 0
    }
  }

  #scheduleIdle() {
    const r = this.r
    if (this.idleHandle || !this.idleTasks.length || r.destroyed) return
    const run = () => {
      this.idleHandle = 0
      if (r.isAnimating || r.flipState) return
      const task = this.idleTasks.shift()
      if (!task) return
      const cache = r.faceTextures.textureCache
      const entry = cache.acquire(task.source, task.key)
      configurePageTexture(entry.texture, { back: task.back, rotate: r.faceTextures.rotatePages(), anisotropy: r.pageAnisotropy })
      if (entry.uploadedVersion !== task.version) {
        try {
          requestUpload(entry.texture, task.version)
          r.renderer.initTexture(entry.texture)
          entry.uploadedVersion = task.version
          r.renderer.getContext().flush()
        } catch {
          /* uploaded later when shown */
        }
      }
      cache.release(entry)
      this.#scheduleIdle()
    }
    this.idleHandle = typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: 140 }) : setTimeout(run, 24)
  }

  destroy() {
    for (const t of this.readyCommitTimers) clearTimeout(t)
    this.cancelIdleTasks()
  }
}
