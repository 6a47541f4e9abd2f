// The 3D book's settings changed while it is shown: texts, tilt, the spine
// shadow, turning motion, the binding and the lights. Each takes effect on
// the next frame without reloading a page. Lent to PreviewBookRenderer with
// mixMethods; the ranges are those of book-options.js.
import * as THREE from '../shared/three.js'
import { resolveBindingStyle } from './binding-style.js'
import { clampFlipSpeed } from './flip-motion.js'
import { clamp, num } from './book-options.js'

export class BookSettings {
  setLocalizedText(texts = {}) {
    Object.assign(this.texts, Object.fromEntries(Object.entries(texts).filter(([, v]) => typeof v === 'string')))
    this.faceTextures.setLoadFailedText(this.texts.loadFailedText)
    this.hud?.setTexts(this.texts)
    this.markSceneDirty()
  }

  setRenderTilt(degrees) {
    this.renderTilt = clamp(num(degrees, 0), -35, 0)
    this.bookRoot.rotation.x = THREE.MathUtils.degToRad(this.renderTilt)
    this.viewport.applyTransform({})
    this.markSceneDirty()
  }

  setSpineShadow(percent) {
    this.spineShadow = clamp(num(percent, 100), 0, 500)
    for (const slot of [...Object.values(this.slots), ...this.pool]) slot.shadowSignature = ''
    if (!this.turns.active) this.layoutStatic({ preserveViewportTransition: true, suppressViewportTransition: true })
    this.markSceneDirty()
  }

  setFlipMotionOptions({ flipSpeed, flexibility } = {}) {
    if (flipSpeed !== undefined) this.flipSpeed = clampFlipSpeed(flipSpeed)
    if (flexibility !== undefined) this.flexibility = clamp(num(flexibility, 8), 0, 20)
  }

  /** Switches the binding at run time; at rest the static state is laid out again (no page reloads). */
  setBindingOptions({ bookBindingStyle, showSaddleStaples } = {}) {
    if (bookBindingStyle !== undefined) this.binding = resolveBindingStyle(bookBindingStyle)
    if (showSaddleStaples !== undefined) this.showSaddleStaples = showSaddleStaples !== false
    this.bookLayout.applyBindingGeometry()
    this.viewport.fitSignature = ''
    if (!this.turns.active) this.layoutStatic({ preserveViewportTransition: true, suppressViewportTransition: true })
    this.shadows.invalidateCasters()
    this.markSceneDirty()
  }

  setLightingOptions({ bookGlobalLightingEnabled, lightPosition, lightX, lightY, lightZ } = {}) {
    const o = this.lightingOptions
    if (bookGlobalLightingEnabled !== undefined) o.enabled = bookGlobalLightingEnabled !== false
    if (lightPosition !== undefined) o.lightPosition = lightPosition
    if (lightX !== undefined) o.lightX = lightX
    if (lightY !== undefined) o.lightY = lightY
    if (lightZ !== undefined) o.lightZ = lightZ
    this.bookLayout.applyLighting()
    this.markSceneDirty()
  }
}
