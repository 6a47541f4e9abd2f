// Lights of the book scene, the floor and page shadow catchers, which cards
// cast shadows, and how often the shadow map may be refreshed. Page images
// are unlit: the lights only shade card edges and throw the cast shadows.
import * as THREE from '../shared/three.js'
import { drawFloorShadow } from './binding-textures.js'

export const AMBIENT_INTENSITY = 1.24
export const KEY_INTENSITY = 0.46
export const FILL_INTENSITY = 0.24
export const FILL_INTENSITY_SINGLE_FOCUS = 0.18
export const FILL_COLOR = 0xdce7f1

const PRESETS = { left: [-5.8, 4, 18], center: [0, 4, 18], right: [5.8, 4, 18] }

export function lightPreset(position) {
  const name = typeof position === 'string' ? position.trim().toLowerCase() : ''
  if (name === 'front' || name === 'center') return PRESETS.center
  if (name === 'left') return PRESETS.left
  return PRESETS.right
}

const coord = (v, fallback) => (v !== null && v !== undefined && v !== '' && Number.isFinite(Number(v)) ? Number(v) : fallback)

/** Key and fill positions for the lighting options and reading mode. */
export function lightRig({ lightPosition, lightX, lightY, lightZ, singleFocus = false }) {
  const preset = lightPreset(lightPosition)
  const x = coord(lightX, preset[0])
  const y = coord(lightY, preset[1])
  const z = coord(lightZ, preset[2])
  const f = singleFocus ? 0.82 : 1
  const lift = singleFocus ? 0.8 : 0
  return {
    base: [x, y, z],
    key: [x * f, y + lift, Math.max(1.5, z * f)],
    fill: [-0.58 * x * f, Math.max(2.8, 0.58 * y), Math.max(3.4, 0.78 * z)],
  }
}

/** Which page catcher receives the shadow: "left", "right", "both" or "none" (per side flags). */
export function activeCatchers({ mode, turning, direction, keyX, hover, hoverSides = {}, pinch, smallTouchMotion }) {
  const none = { left: false, right: false }
  if (pinch || smallTouchMotion) return none
  if (turning && mode === 'spread') {
    if (keyX > 0.35) return { left: true, right: false }
    if (keyX < -0.35) return { left: false, right: true }
    return direction === 'backward' ? { left: false, right: true } : { left: true, right: false }
  }
  if (turning) return none
  if (hover) {
    if (mode === 'single-focus') return { left: !!hoverSides.left, right: !!hoverSides.right }
    if (mode === 'spread' || mode === 'single-right' || mode === 'single-left')
      return { left: mode !== 'single-right', right: mode !== 'single-left' }
  }
  return none
}

/** Minimum interval between shadow-map refreshes in motion (ms), or Infinity when it must not refresh. */
export function shadowRefreshInterval({ viewportTransition, panDrag, manual, poolCount, motion }) {
  if (viewportTransition || panDrag) return Infinity
  if (manual === 'drag' || manual === 'settle-commit' || manual === 'settle-cancel') return 16
  if (manual) return 18
  if (poolCount === 1) return 20
  if (poolCount > 1) return 24
  if (motion) return 16
  return Infinity
}

/** The lights, floor planes and page catchers of one renderer. */
export class BookLighting {
  constructor({ scene, flipAxisRoot, pageWidth, pageHeight, safeGpu }) {
    this.safeGpu = safeGpu
    this.ambient = new THREE.AmbientLight(0xffffff, AMBIENT_INTENSITY)
    this.key = new THREE.DirectionalLight(0xffffff, KEY_INTENSITY)
    this.fill = new THREE.DirectionalLight(FILL_COLOR, FILL_INTENSITY)
    const size = safeGpu ? 512 : 1536
    this.key.shadow.mapSize.set(size, size)
    this.key.shadow.radius = 3.2
    this.key.shadow.bias = -0.00018
    this.key.shadow.normalBias = 0.015
    this.key.castShadow = !safeGpu
    scene.add(this.ambient, this.key, this.key.target, this.fill, this.fill.target)

    this.floorCanvas = drawFloorShadow()
    this.floorTexture = new THREE.CanvasTexture(this.floorCanvas)
    this.floorTexture.anisotropy = 2
    this.floorTexture.colorSpace = THREE.SRGBColorSpace
    this.softFloor = new THREE.Mesh(
      new THREE.PlaneGeometry(19.5, 8.4),
      new THREE.MeshBasicMaterial({ map: this.floorTexture, transparent: true, opacity: 0.26, depthWrite: false, toneMapped: false }),
    )
    this.softFloor.rotation.x = -Math.PI / 2
    this.floorCatcher = new THREE.Mesh(
      new THREE.PlaneGeometry(19.8, 8.8),
      new THREE.ShadowMaterial({
        color: 0x000000,
        opacity: 0.22,
        side: THREE.DoubleSide,
        depthWrite: false,
        polygonOffset: true,
        polygonOffsetFactor: 1,
        polygonOffsetUnits: 1,
      }),
    )
    this.floorCatcher.rotation.x = -Math.PI / 2
    this.floorCatcher.renderOrder = 4
    this.floorCatcher.receiveShadow = !safeGpu
    this.floorCatcher.visible = !safeGpu
    scene.add(this.softFloor, this.floorCatcher)
    this.placeFloor(pageHeight)

    const catcher = () => {
      const g = new THREE.PlaneGeometry(pageWidth, pageHeight)
      g.translate(pageWidth / 2, 0, 0)
      // Both sides: the left catcher is turned about y and shows its back to the camera.
      const m = new THREE.Mesh(g, new THREE.ShadowMaterial({ color: 0x000000, opacity: 0.15, depthWrite: false, side: THREE.DoubleSide }))
      m.renderOrder = 5
      m.position.z = 0.078
      m.receiveShadow = !safeGpu
      m.visible = false
      return m
    }
    this.rightCatcher = catcher()
    this.leftCatcher = catcher()
    this.leftCatcher.rotation.y = -Math.PI
    flipAxisRoot.add(this.leftCatcher, this.rightCatcher)
    this.signature = ''
    this.enabled = true
  }

  placeFloor(pageHeight) {
    this.softFloor.position.set(0, -0.56 * pageHeight, -0.55)
    this.floorCatcher.position.set(0, -0.56 * pageHeight, -0.48)
  }

  /** Recomputes the rig only when one of its inputs changed. */
  apply({ enabled, lightPosition, lightX, lightY, lightZ, singleFocus, mode, verticalAxis }) {
    const signature = JSON.stringify([enabled, lightPosition, lightX, lightY, lightZ, singleFocus, mode, verticalAxis])
    if (signature === this.signature) return false
    this.signature = signature
    this.enabled = enabled
    const rig = lightRig({ lightPosition, lightX, lightY, lightZ, singleFocus })
    this.key.position.set(...rig.key)
    this.fill.position.set(...rig.fill)
    this.key.intensity = enabled ? KEY_INTENSITY : 0
    this.fill.intensity = enabled ? (singleFocus ? FILL_INTENSITY_SINGLE_FOCUS : FILL_INTENSITY) : 0
    this.key.visible = enabled
    this.fill.visible = enabled
    this.key.castShadow = enabled && !this.safeGpu
    const cam = this.key.shadow.camera
    cam.near = 1
    cam.far = singleFocus ? 32 : 42
    cam.left = singleFocus ? -6.6 : -11
    cam.right = singleFocus ? 6.6 : 11
    cam.top = singleFocus ? 7.2 : 8
    cam.bottom = singleFocus ? -7.2 : -8
    cam.updateProjectionMatrix()
    if (verticalAxis && singleFocus) {
      this.softFloor.scale.set(0.42, 0.7, 1)
      this.softFloor.material.opacity = 0
      this.floorCatcher.visible = false
    } else {
      this.softFloor.scale.set(1, 1, 1)
      this.softFloor.material.opacity = 0.26
      this.floorCatcher.visible = !this.safeGpu
    }
    return true
  }

  get keyX() {
    return this.key.position.x
  }

  setCatchers({ left, right }) {
    const l = !!left && !this.safeGpu && this.enabled
    const r = !!right && !this.safeGpu && this.enabled
    const changed = this.leftCatcher.visible !== l || this.rightCatcher.visible !== r
    this.leftCatcher.visible = l
    this.rightCatcher.visible = r
    return changed
  }

  dispose() {
    for (const m of [this.softFloor, this.floorCatcher, this.leftCatcher, this.rightCatcher]) {
      m.geometry.dispose()
      m.material.dispose()
    }
    this.floorTexture.dispose()
    this.key.shadow.map?.dispose()
  }
}

/**
 * Which cards cast shadows and when the shadow map is refreshed: casters are
 * re-evaluated only when their signature changes, the map only on request
 * and at throttled intervals in motion.
 */
export class ShadowScheduler {
  constructor(renderer) {
    this.r = renderer
    this.casterSignature = ''
    this.castersDirty = true
    this.updateRequested = true
    this.lastUpdate = -Infinity
  }

  invalidateCasters() {
    this.castersDirty = true
  }

  requestUpdate() {
    this.updateRequested = true
  }

  /** Sets every card to cast nothing, then the few that lift or turn to cast fully. */
  evaluateCasters() {
    const r = this.r
    const t = r.turns
    const newest = t.pool.newest
    const signature = [
      r.currentMode,
      t.manual?.mode ?? '-',
      t.pool.running.length,
      t.hover.left.current > 0,
      t.hover.right.current > 0,
      r.slots.left.group.visible,
      r.slots.right.group.visible,
      newest?.id ?? 0,
      r.lighting.enabled,
    ].join('|')
    if (!this.castersDirty && signature === this.casterSignature) return false
    this.castersDirty = false
    if (signature === this.casterSignature) return false
    this.casterSignature = signature
    const all = [...Object.values(r.slots), ...r.pool]
    for (const card of all) card.setCastShadow(false)
    if (!r.safeGpu && r.lighting.enabled) {
      if (t.hover.left.current > 0) r.slots.left.setCastShadow(true)
      if (t.hover.right.current > 0) r.slots.right.setCastShadow(true)
      if (t.manual) r.slots.flip.setCastShadow(true)
      if (newest) newest.card.setCastShadow(true)
    }
    this.updateRequested = true
    return true
  }

  /** Whether the shadow map is refreshed this frame. */
  shouldUpdate(now, state) {
    const r = this.r
    if (!r.renderer.shadowMap.enabled) return false
    if (state.viewportTransition || state.panDrag) return false
    if (this.updateRequested) {
      this.updateRequested = false
      this.lastUpdate = now
      return true
    }
    const interval = shadowRefreshInterval(state)
    if (interval === Infinity || now - this.lastUpdate < interval) return false
    this.lastUpdate = now
    return true
  }
}
