// Book meshes (six-material rounded box + cover plane) and their covers:
// loaded images delivered through the per-frame cover queue, drawn covers
// re-themed a few per frame, spines cut from the cover's left strip.
import * as THREE from 'three'
import { RoundedBoxGeometry } from 'three/examples/jsm/geometries/RoundedBoxGeometry.js'
import { CoverQueue } from '../coverBudget'
import { currentLanguage } from '../../i18n'
import { COVER_TEXT, isLoadableCover } from './coverRules'
import { coverToneMapped } from './lightMath'
import { canvasTexture, drawCover, drawLoadingCover, drawPaperStripes, drawSpine, shade, spineFraction } from './canvasTextures'
import type { LookResources } from './lookResources'
import type { BookLookCard, BookVisual } from './lookTypes'

const r3 = (n: number) => Math.round(n * 1000) / 1000
const RETHEME_BUDGET_MS = 3.5

/** Per-frame costs of the cover work (read by the benchmark). */
export const coverWorkStats = { frames: 0, queueMs: 0, queueMaxMs: 0, queueJobs: 0, jobMaxMs: 0, rethemeMs: 0 }

function textKey(card: BookLookCard): string {
  const parts = [
    card.title,
    card.author ?? '',
    card.description ?? '',
    String(card.pageCount ?? ''),
    card.category ?? '',
    currentLanguage.value,
  ]
  let h = 2166136261
  for (const ch of parts.join('\u0001')) h = Math.imul(h ^ ch.charCodeAt(0), 16777619)
  return (h >>> 0).toString(36)
}

interface LoadedCover {
  url: string
  texture: THREE.Texture | null
  image: HTMLImageElement | null
  failed: boolean
  waiting: Set<BookMesh>
}

export class BookCovers {
  /** Loaded covers per book, with the address they came from. */
  private readonly loaded = new Map<string, LoadedCover>()
  private readonly queue = new CoverQueue(3)
  private readonly retheme: BookMesh[] = []
  readonly live = new Set<BookMesh>()
  private version = 0

  // `wake` asks the view for frames when work arrives between them (a cover image loaded).
  constructor(
    private readonly res: LookResources,
    private readonly wake: () => void = () => {},
  ) {}

  /** Work left for the coming frames. */
  get busy(): boolean {
    return this.queue.size > 0 || this.retheme.length > 0
  }

  // ---- shared book materials (per theme and environment factor)

  edgeMaterial(): THREE.Material {
    const env = this.res.factors.env
    return this.res.material(
      `book-edge|${env}`,
      () =>
        new THREE.MeshStandardMaterial({
          color: '#eadfcb',
          roughness: 0.8,
          envMapIntensity: 0.12 * env,
          bumpMap: this.res.canvasTexture('paper-stripes', drawPaperStripes, true),
          bumpScale: 0.018,
        }),
    )
  }

  backMaterial(): THREE.Material {
    const t = this.res.theme
    const env = this.res.factors.env
    return this.res.material(
      `book-back|${t.id}|${env}`,
      () =>
        new THREE.MeshStandardMaterial({
          color: shade(t.shelfEdge, 0.82),
          roughness: 0.68,
          envMapIntensity: 0.2 * env,
        }),
    )
  }

  loadingTexture(): THREE.Texture {
    const t = this.res.theme
    return this.res.textures.get(`loading|${t.id}`, () => canvasTexture(drawLoadingCover(t), { anisotropy: 1, mipmaps: false }))
  }

  drawnTexture(card: BookLookCard): THREE.Texture {
    const t = this.res.theme
    return this.res.textures.get(`drawn|${card.id}|${t.id}|${textKey(card)}`, () =>
      canvasTexture(drawCover(card, t), { anisotropy: 1, mipmaps: false }),
    )
  }

  /** The spine texture of a cover; cached per book and cover (and strip width). */
  spineTexture(bookId: string, coverKey: string, cover: THREE.Texture, fraction: number): THREE.Texture {
    const key = `spine|${bookId}|${coverKey}|${r3(fraction)}`
    return this.res.textures.get(key, () => {
      const canvas = drawSpine(cover.image as HTMLCanvasElement | HTMLImageElement, fraction)
      if (canvas) return canvasTexture(canvas, { anisotropy: this.res.anisotropy })
      // Tiny images: the cover itself, repeated by the strip's fraction.
      const t = cover.clone()
      t.repeat.set(fraction, 1)
      t.needsUpdate = true
      return t
    })
  }

  /** The loaded cover of a book at an address: ready, failed or on its way. */
  private loadCover(bookId: string, url: string): LoadedCover {
    const known = this.loaded.get(bookId)
    if (known && known.url === url) return known
    if (known) this.dropLoaded(bookId)
    const entry: LoadedCover = { url, texture: null, image: null, failed: false, waiting: new Set() }
    this.loaded.set(bookId, entry)
    const img = new Image()
    img.crossOrigin = 'anonymous'
    img.referrerPolicy = 'no-referrer'
    img.decoding = 'async'
    img.onload = async () => {
      // Decoding off the frame keeps the queued delivery (spine cut included) short.
      await img.decode().catch(() => undefined)
      if (this.loaded.get(bookId) !== entry) return
      const tex = new THREE.Texture(img)
      tex.colorSpace = THREE.SRGBColorSpace
      tex.generateMipmaps = false
      tex.minFilter = THREE.LinearFilter
      tex.needsUpdate = true
      entry.texture = tex
      entry.image = img
      for (const mesh of entry.waiting) this.deliver(mesh, entry)
      entry.waiting.clear()
    }
    // A cover that cannot be loaded keeps its loading texture.
    img.onerror = () => {
      entry.failed = true
      entry.waiting.clear()
    }
    img.src = url
    return entry
  }

  private deliver(mesh: BookMesh, entry: LoadedCover): void {
    this.wake()
    this.queue.push({
      key: mesh.card.id,
      version: this.version,
      apply: () => {
        if (mesh.disposed || !entry.texture) return
        const start = performance.now()
        try {
          mesh.showCover(entry.texture)
        } catch (error) {
          console.warn(COVER_TEXT.publishFailed, error)
        }
        coverWorkStats.jobMaxMs = Math.max(coverWorkStats.jobMaxMs, performance.now() - start)
      },
    })
  }

  build(card: BookLookCard, width: number, height: number, depth: number, layoutVersion: number): BookMesh {
    this.version = Math.max(this.version, layoutVersion)
    const mesh = new BookMesh(this, this.res, card, width, height, depth)
    this.live.add(mesh)
    const url = (card.coverUrl ?? '').trim()
    if (isLoadableCover(url)) {
      const entry = this.loadCover(card.id, url)
      if (entry.texture) mesh.showCover(entry.texture)
      else {
        mesh.showLoading()
        if (!entry.failed) entry.waiting.add(mesh)
      }
    } else {
      mesh.showDrawn()
    }
    return mesh
  }

  forget(mesh: BookMesh): void {
    this.live.delete(mesh)
    for (const entry of this.loaded.values()) entry.waiting.delete(mesh)
  }

  /** A theme change: materials at once, drawn covers redrawn a few per frame. */
  themeChanged(): void {
    this.retheme.length = 0
    for (const mesh of this.live) {
      mesh.applyTheme()
      if (mesh.coverKind === 'drawn') this.retheme.push(mesh)
      if (mesh.coverKind === 'loading') mesh.showLoading()
    }
  }

  frame(layoutVersion: number): void {
    this.version = Math.max(this.version, layoutVersion)
    const start = performance.now()
    const before = this.queue.size
    this.queue.run(layoutVersion)
    const mid = performance.now()
    const queueMs = mid - start
    while (this.retheme.length > 0 && performance.now() - mid < RETHEME_BUDGET_MS) {
      const mesh = this.retheme.shift()!
      if (!mesh.disposed) mesh.showDrawn()
    }
    const s = coverWorkStats
    s.frames++
    s.queueMs += queueMs
    s.queueMaxMs = Math.max(s.queueMaxMs, queueMs)
    s.queueJobs += Math.max(0, before - this.queue.size)
    s.rethemeMs += performance.now() - mid
  }

  /**
   * After a layout: re-sends covers whose delivery a newer layout dropped,
   * and releases loaded covers of books no longer shown or moved to another address.
   */
  layoutDone(layoutVersion: number, shown: Map<string, string>): void {
    this.version = Math.max(this.version, layoutVersion)
    for (const mesh of this.live) {
      if (mesh.coverKind !== 'loading') continue
      const entry = this.loaded.get(mesh.card.id)
      if (entry?.texture && entry.url === mesh.coverUrl) this.deliver(mesh, entry)
    }
    for (const [bookId, entry] of [...this.loaded]) {
      const inUse = [...this.live].some((m) => m.card.id === bookId && m.coverUrl === entry.url)
      if (inUse) continue
      if (shown.get(bookId) !== entry.url) this.dropLoaded(bookId)
    }
  }

  private dropLoaded(bookId: string): void {
    const entry = this.loaded.get(bookId)
    if (!entry) return
    this.loaded.delete(bookId)
    entry.texture?.dispose()
    if (entry.image) {
      entry.image.onload = entry.image.onerror = null
    }
  }

  /** Texture cache keys worth keeping although unused this instant. */
  isLoadedTexture(t: THREE.Texture): boolean {
    for (const e of this.loaded.values()) if (e.texture === t) return true
    return false
  }

  dispose(): void {
    this.queue.clear()
    this.retheme.length = 0
    for (const id of [...this.loaded.keys()]) this.dropLoaded(id)
    for (const mesh of [...this.live]) mesh.dispose()
  }
}

type CoverKind = 'drawn' | 'loading' | 'loaded'

export class BookMesh implements BookVisual {
  readonly group = new THREE.Group()
  readonly coverUrl: string
  disposed = false
  coverKind: CoverKind = 'drawn'
  private readonly body: THREE.Mesh<THREE.BufferGeometry, THREE.Material[]>
  private readonly cover: THREE.Mesh<THREE.PlaneGeometry, THREE.MeshBasicMaterial>
  private readonly front: THREE.MeshStandardMaterial
  private readonly spine: THREE.MeshStandardMaterial
  private coverTexture: THREE.Texture | null = null
  private coverKey = ''
  private size: [number, number, number]
  private glow = 0

  constructor(
    private readonly covers: BookCovers,
    private readonly res: LookResources,
    readonly card: BookLookCard,
    width: number,
    height: number,
    depth: number,
  ) {
    this.coverUrl = card.coverUrl ?? ''
    this.size = [width, height, depth]
    const env = res.factors.env
    this.spine = new THREE.MeshStandardMaterial({ color: '#ffffff', roughness: 0.5, envMapIntensity: 0.08 * env })
    this.front = new THREE.MeshStandardMaterial({ color: '#f4efe6', roughness: 0.46, fog: false, envMapIntensity: 0.08 * env })
    const edge = covers.edgeMaterial()
    // Box faces: right, left (spine), top, bottom, front, back.
    this.body = new THREE.Mesh(this.boxGeometry(width, height, depth), [edge, this.spine, edge, edge, this.front, covers.backMaterial()])
    this.body.castShadow = this.body.receiveShadow = true
    this.cover = new THREE.Mesh(
      res.geometry('cover-plane', () => new THREE.PlaneGeometry(1, 1)),
      new THREE.MeshBasicMaterial({
        color: '#ffffff',
        fog: false,
        depthWrite: false,
        toneMapped: coverToneMapped(res.brightness),
      }),
    )
    this.cover.renderOrder = 1
    this.group.userData.bookId = this.body.userData.bookId = this.cover.userData.bookId = card.id
    this.group.add(this.body, this.cover)
    this.placeCover()
  }

  private boxGeometry(w: number, h: number, d: number): THREE.BufferGeometry {
    const radius = Math.min(0.035, w * 0.12, d * 0.1)
    return this.res.geometry(`book|${r3(w)}|${r3(h)}|${r3(d)}`, () => new RoundedBoxGeometry(w, h, d, 2, radius))
  }

  private placeCover(): void {
    const [w, h, d] = this.size
    this.cover.scale.set(w, h, 1)
    this.cover.position.set(0, 0, d / 2 + 0.0015)
  }

  showCover(texture: THREE.Texture): void {
    this.coverKind = 'loaded'
    this.setCoverTexture(texture, texture.uuid)
  }

  showLoading(): void {
    this.coverKind = 'loading'
    this.setCoverTexture(this.covers.loadingTexture(), '')
  }

  showDrawn(): void {
    this.coverKind = 'drawn'
    const t = this.covers.drawnTexture(this.card)
    this.setCoverTexture(t, t.uuid)
  }

  private setCoverTexture(texture: THREE.Texture, key: string): void {
    this.coverTexture = texture
    this.coverKey = key
    const mat = this.cover.material
    mat.map = texture
    mat.needsUpdate = true
    this.updateSpine()
  }

  private updateSpine(): void {
    const t = this.coverTexture
    const next =
      t && this.coverKey ? this.covers.spineTexture(this.card.id, this.coverKey, t, spineFraction(this.size[0], this.size[2])) : null
    if (this.spine.map !== next) {
      this.spine.map = next
      this.spine.needsUpdate = true
    }
  }

  applyTheme(): void {
    const env = this.res.factors.env
    this.front.envMapIntensity = 0.08 * env
    this.spine.envMapIntensity = 0.08 * env
    this.body.material[0] = this.body.material[2] = this.body.material[3] = this.covers.edgeMaterial()
    this.body.material[5] = this.covers.backMaterial()
    this.cover.material.toneMapped = coverToneMapped(this.res.brightness)
    this.cover.material.needsUpdate = true
    this.setGlow(this.glow)
  }

  setGlow(strength: number): void {
    this.glow = Math.max(0, strength)
    this.front.emissive.set(this.res.theme.accent)
    this.front.emissiveIntensity = this.glow
  }

  /** The view eases the brightness (spotlight, flash pulse); the cover shows it as given. */
  setCoverBrightness(v: number): void {
    this.cover.material.color.setScalar(Math.max(0, v))
  }

  resize(width: number, height: number, depth: number): void {
    const [w, h, d] = this.size
    if (r3(w) === r3(width) && r3(h) === r3(height) && r3(d) === r3(depth)) return
    this.size = [width, height, depth]
    this.body.geometry = this.boxGeometry(width, height, depth)
    this.placeCover()
    this.updateSpine()
  }

  dispose(): void {
    if (this.disposed) return
    this.disposed = true
    this.covers.forget(this)
    this.group.removeFromParent()
    this.front.dispose()
    this.spine.dispose()
    this.cover.material.dispose()
  }
}
