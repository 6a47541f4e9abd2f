// What every builder of the look shares: the current theme and its
// brightness class, and the keyed texture / geometry / material caches.
import * as THREE from 'three'
import type { ShelfTheme } from '../../shelves/themes'
import { brightnessFactors, themeBrightness, type BrightnessFactors } from './lightMath'
import { canvasTexture } from './canvasTextures'
import { ResourceCache } from './resourceCache'

export class LookResources {
  theme: ShelfTheme
  brightness: number
  factors: BrightnessFactors
  readonly textures = new ResourceCache<THREE.Texture>()
  readonly geometries = new ResourceCache<THREE.BufferGeometry>()
  readonly materials = new ResourceCache<THREE.Material>()

  constructor(
    theme: ShelfTheme,
    readonly anisotropy: number,
  ) {
    this.theme = theme
    this.brightness = themeBrightness(theme)
    this.factors = brightnessFactors(this.brightness)
  }

  setTheme(theme: ShelfTheme): void {
    this.theme = theme
    this.brightness = themeBrightness(theme)
    this.factors = brightnessFactors(this.brightness)
  }

  /** A cached canvas texture (sRGB, mipmaps, anisotropy) painted on first use. */
  canvasTexture(key: string, draw: () => HTMLCanvasElement, repeat = false): THREE.Texture {
    return this.textures.get(key, () => canvasTexture(draw(), { anisotropy: this.anisotropy, repeat }))
  }

  geometry<G extends THREE.BufferGeometry>(key: string, make: () => G): G {
    return this.geometries.get(key, make) as G
  }

  material<M extends THREE.Material>(key: string, make: () => M): M {
    return this.materials.get(key, make) as M
  }

  /** Releases cached resources no object in `used` refers to (`keepTexture` may spare some). */
  pruneUnused(used: UsedResources, keepTexture: (key: string) => boolean = () => false): void {
    this.materials.prune((_, m) => used.materials.has(m))
    this.geometries.prune((_, g) => used.geometries.has(g))
    this.textures.prune((k, t) => used.textures.has(t) || keepTexture(k))
  }

  dispose(): void {
    this.materials.dispose()
    this.geometries.dispose()
    this.textures.dispose()
  }
}

export interface UsedResources {
  geometries: Set<THREE.BufferGeometry>
  materials: Set<THREE.Material>
  textures: Set<THREE.Texture>
}

const TEXTURE_SLOTS = ['map', 'bumpMap', 'emissiveMap', 'alphaMap', 'roughnessMap', 'normalMap'] as const

export function collectUsed(roots: Iterable<THREE.Object3D>, extra: Iterable<THREE.Material> = []): UsedResources {
  const used: UsedResources = { geometries: new Set(), materials: new Set(), textures: new Set() }
  const addMaterial = (m: THREE.Material) => {
    used.materials.add(m)
    const slots = m as unknown as Record<string, unknown>
    for (const slot of TEXTURE_SLOTS) {
      const t = slots[slot]
      if (t instanceof THREE.Texture) used.textures.add(t)
    }
  }
  for (const root of roots) {
    root.traverse((o) => {
      const mesh = o as THREE.Mesh
      if (mesh.geometry) used.geometries.add(mesh.geometry)
      const mats = Array.isArray(mesh.material) ? mesh.material : mesh.material ? [mesh.material] : []
      mats.forEach(addMaterial)
    })
  }
  for (const m of extra) addMaterial(m)
  return used
}
