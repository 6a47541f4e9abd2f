// The room's lights: colours from the theme (crossfaded after a change),
// strengths from the user's light settings and the theme's brightness class,
// dimmed by the spotlight, eased toward their goals every frame.
import * as THREE from 'three'
import { RectAreaLightUniformsLib } from 'three/examples/jsm/lights/RectAreaLightUniformsLib.js'
import { mixColor, type ShelfTheme } from '../../shelves/themes'
import type { LightSettings } from '../../shelves/viewSettings'
import {
  SPOTLIGHT_DIM,
  brightnessFactors,
  dimmed,
  frameRate,
  highlightTint,
  sceneExposure,
  smoothstep,
  themeBrightness,
  type BrightnessFactors,
} from './lightMath'
import type { LayoutLightSpec } from './lookTypes'

type Palette = Pick<ShelfTheme, 'accent' | 'shelfHighlight' | 'wallTop' | 'wallBottom' | 'shelfEdge'>
type Tinted = Palette & { factors: BrightnessFactors }

const Y = 0.15
const CROSSFADE_PER_FRAME = 0.035

function paletteOf(theme: ShelfTheme): Tinted {
  const { accent, shelfHighlight, wallTop, wallBottom, shelfEdge } = theme
  return { accent, shelfHighlight, wallTop, wallBottom, shelfEdge, factors: brightnessFactors(themeBrightness(theme)) }
}

function blendPalette(a: Tinted, b: Tinted, t: number): Tinted {
  const f = {} as BrightnessFactors
  for (const k of Object.keys(a.factors) as (keyof BrightnessFactors)[]) f[k] = a.factors[k] + (b.factors[k] - a.factors[k]) * t
  return {
    accent: mixColor(a.accent, b.accent, t),
    shelfHighlight: mixColor(a.shelfHighlight, b.shelfHighlight, t),
    wallTop: mixColor(a.wallTop, b.wallTop, t),
    wallBottom: mixColor(a.wallBottom, b.wallBottom, t),
    shelfEdge: mixColor(a.shelfEdge, b.shelfEdge, t),
    factors: f,
  }
}

let areaLightsReady = false

export interface LightFrameResult {
  exposure: number
  sceneEnvironment: number
  settled: boolean
}

export class ShelfLights {
  readonly ambient = new THREE.AmbientLight(0xffffff, 0)
  readonly hemisphere = new THREE.HemisphereLight(0xffffff, 0xffffff, 0)
  readonly area = new THREE.RectAreaLight(0xffffff, 0, 12, 9)
  readonly fill = new THREE.DirectionalLight(0xffffff, 0)
  readonly accent = new THREE.DirectionalLight(0xffffff, 0)
  readonly back = new THREE.DirectionalLight(0xffffff, 0)
  readonly key = new THREE.DirectionalLight(0xffffff, 0)

  private from: Tinted
  private to: Tinted
  private progress = 1
  private light: LightSettings
  private readonly goals = new Map<THREE.Object3D, THREE.Vector3>()
  private pageOffset = 0
  private first = true

  constructor(
    scene: THREE.Scene,
    theme: ShelfTheme,
    light: LightSettings,
    private readonly visibleHeight: number,
  ) {
    if (!areaLightsReady) {
      RectAreaLightUniformsLib.init()
      areaLightsReady = true
    }
    this.from = this.to = paletteOf(theme)
    this.light = light
    const H = visibleHeight
    this.aim(this.area, [-5.8, Y + H * 0.16, 12.2])
    this.aim(this.fill, [-13.5, Y + H * 0.18, 20], [0, Y, -0.56])
    this.aim(this.accent, [10.5, Y + H * 0.34, -9.5], [0, Y, 0.02])
    this.aim(this.back, [0, Y + H * 0.72, -4.8], [0, Y, -0.96])
    this.aim(this.key, this.keyPosition(), [0, Y, -0.08])

    const k = this.key
    k.castShadow = true
    k.shadow.mapSize.set(2048, 2048)
    k.shadow.bias = -0.00004
    k.shadow.normalBias = 0.045
    k.shadow.radius = 2.35
    k.shadow.blurSamples = 12
    const cam = k.shadow.camera
    cam.near = 1
    cam.far = Math.max(120, k.position.distanceTo(k.target.position) + H + 24)
    cam.left = cam.bottom = -10
    cam.right = cam.top = 10
    cam.updateProjectionMatrix()

    scene.add(
      this.ambient,
      this.hemisphere,
      this.area,
      this.fill,
      this.fill.target,
      this.accent,
      this.accent.target,
      this.back,
      this.back.target,
      this.key,
      this.key.target,
    )
    this.applyColors(this.to)
  }

  private keyPosition(): [number, number, number] {
    const l = this.light
    return [l.keyPositionX * 1.35, l.keyPositionY * 1.28, l.keyPositionZ * 1.35]
  }

  private aim(
    obj: THREE.DirectionalLight | THREE.RectAreaLight,
    pos: [number, number, number],
    target: [number, number, number] = [0, Y, -0.08],
  ): void {
    obj.position.set(...pos)
    this.goals.set(obj, new THREE.Vector3(...pos))
    if (obj instanceof THREE.DirectionalLight) {
      obj.target.position.set(...target)
      this.goals.set(obj.target, new THREE.Vector3(...target))
    } else {
      obj.lookAt(...target)
      obj.userData.aim = new THREE.Vector3(...target)
    }
  }

  setTheme(theme: ShelfTheme): void {
    const current = blendPalette(this.from, this.to, smoothstep(this.progress))
    this.from = current
    this.to = paletteOf(theme)
    this.progress = 0
  }

  setLightSettings(light: LightSettings): void {
    this.light = light
    this.goals.get(this.key)!.set(...this.keyPosition())
  }

  /** Fits the area light and the key light's shadow box to a new layout. */
  layout(spec: LayoutLightSpec): void {
    this.area.width = Math.max(8, spec.totalWidth * 1.08)
    this.area.height = Math.max(7, Math.min(spec.backdropHeight * 0.34, 14))
    const cam = this.key.shadow.camera
    const across = Math.max(10, spec.totalWidth * 0.95)
    cam.left = -across
    cam.right = across
    cam.top = spec.shadowHalfHeight
    cam.bottom = -spec.shadowHalfHeight
    const distance = this.goals.get(this.key)!.distanceTo(this.goals.get(this.key.target)!)
    cam.far = Math.max(80, distance + spec.backdropHeight + 24)
    cam.updateProjectionMatrix()
  }

  private applyColors(p: Tinted): void {
    this.hemisphere.color.set(highlightTint(p, 0.1))
    this.hemisphere.groundColor.set(mixColor(p.wallBottom, p.shelfEdge, 0.44))
    this.area.color.set(highlightTint(p, 0.2))
    this.fill.color.set(mixColor(p.wallTop, '#dce8ff', 0.72))
    this.accent.color.set(mixColor(p.accent, '#ffffff', 0.66))
    this.back.color.set(mixColor(p.wallTop, p.shelfEdge, 0.34))
    this.key.color.set(highlightTint(p, 0.14))
  }

  /** Advances one frame; answers the exposure and scene environment intensity to use. */
  frame(elapsedMs: number, spotlightBlend: number, pageOffsetX: number): LightFrameResult {
    if (this.progress < 1) {
      // A linear step per frame (scaled to the elapsed time), eased by smoothstep below.
      this.progress = Math.min(1, this.progress + CROSSFADE_PER_FRAME * Math.min(3, Math.max(0.4, elapsedMs / 16.67)))
    }
    const p = this.progress < 1 ? blendPalette(this.from, this.to, smoothstep(this.progress)) : this.to
    this.applyColors(p)
    const f = p.factors
    const l = this.light
    const s = spotlightBlend
    const ease = this.first ? 1 : frameRate(0.11, elapsedMs)
    let settled = this.progress >= 1
    // Close enough is exact, so the lights come to rest and the view can stop drawing.
    const approach = (light: THREE.Light, goal: number) => {
      const next = light.intensity + (goal - light.intensity) * ease
      if (Math.abs(goal - next) <= 1e-4) light.intensity = goal
      else {
        light.intensity = next
        settled = false
      }
    }
    approach(this.ambient, dimmed(l.ambientIntensity * f.fill, SPOTLIGHT_DIM.ambient, s))
    approach(this.hemisphere, dimmed(l.hemisphereIntensity * f.fill, SPOTLIGHT_DIM.hemisphere, s))
    approach(this.fill, dimmed(0.22 * f.fill, SPOTLIGHT_DIM.fill, s))
    approach(this.area, dimmed(0.98 * f.key, SPOTLIGHT_DIM.area, s))
    approach(this.accent, dimmed(0.58 * f.key, SPOTLIGHT_DIM.accent, s))
    approach(this.back, dimmed(0.045 * f.key, SPOTLIGHT_DIM.back, s))
    approach(this.key, dimmed(l.keyIntensity * f.key, SPOTLIGHT_DIM.key, s))

    // The key light and its target travel with the shelf so its shadow box stays on the books.
    const shift = pageOffsetX - this.pageOffset
    this.pageOffset = pageOffsetX
    if (shift !== 0) {
      const [kx, ky, kz] = this.keyPosition()
      this.goals.get(this.key)!.set(kx + pageOffsetX, ky, kz)
      this.goals.get(this.key.target)!.x = pageOffsetX
      this.key.position.x += shift
      this.key.target.position.x += shift
    } else {
      const [kx, ky, kz] = this.keyPosition()
      this.goals.get(this.key)!.set(kx + pageOffsetX, ky, kz)
    }
    const keyRate = this.first ? 1 : frameRate(0.11, elapsedMs)
    const otherRate = this.first ? 1 : frameRate(0.08, elapsedMs)
    for (const [obj, goal] of this.goals) {
      const r = obj === this.key || obj === this.key.target ? keyRate : otherRate
      obj.position.lerp(goal, r)
      if (obj.position.distanceToSquared(goal) < 1e-8) obj.position.copy(goal)
      else settled = false
    }
    this.area.lookAt(this.area.userData.aim as THREE.Vector3)
    this.first = false
    return {
      exposure: dimmed(sceneExposure(l.exposure, f.exposure), SPOTLIGHT_DIM.exposure, s),
      sceneEnvironment: dimmed(f.sceneEnv, SPOTLIGHT_DIM.sceneEnv, s),
      settled,
    }
  }

  /** The environment reflection factor of materials for the current theme. */
  get envFactor(): number {
    return this.to.factors.env
  }

  dispose(): void {
    for (const l of [this.ambient, this.hemisphere, this.area, this.fill, this.accent, this.back, this.key]) {
      l.removeFromParent()
      l.dispose()
    }
  }
}
