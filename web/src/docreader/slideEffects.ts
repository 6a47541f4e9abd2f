// The page-change effect of a slide show: a snapshot of the leaving slide
// sits in the effect layer above (or below) the stage, and both run the
// chosen transition as CSS transitions. Used by the PDF slide show in the
// studio page and, bundled into it at build time, by the sandboxed Office
// frame, so both turn pages alike.
import { documentPageTransition, type PageTransition, type TransitionStyle } from '../shared/pageTransitions'

/** The elements an effect works on: the viewport, the transformed slide stage and the effect layer. */
export interface EffectLayer {
  viewport: HTMLElement
  stage: HTMLElement
  fx: HTMLElement
}

/** How long after the change starts its styles are reset (the transition's duration plus this). */
export const EFFECT_RESET_AFTER = 40

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()))

/** The transition for a change in `direction`, sized to the slide's present on-screen width. */
export function slideTransition(effect: string, direction: 1 | -1, stage: HTMLElement): PageTransition | null {
  return documentPageTransition(effect, direction, { pageWidth: stage.getBoundingClientRect().width })
}

export function styleOf(el: HTMLElement, st: TransitionStyle) {
  el.style.transform = st.transform
  el.style.opacity = st.opacity ?? ''
  el.style.filter = st.filter ?? ''
  el.style.clipPath = st.clipPath ?? ''
}

/** Perspective for 3D effects; "slide" moves the new slide in over the old one. */
export function prepareLayer(layer: EffectLayer, t: PageTransition) {
  if (t.perspective > 0) layer.fx.style.perspective = layer.viewport.style.perspective = `${t.perspective}px`
  if (t.effect === 'slide') layer.stage.style.zIndex = '1'
}

/** Empties the effect layer and takes the effect's styles off the stage (its own transform is the caller's). */
export function resetLayer(layer: EffectLayer) {
  const { viewport, stage, fx } = layer
  fx.replaceChildren()
  fx.style.perspective = viewport.style.perspective = ''
  stage.getAnimations().forEach((a) => a.cancel())
  stage.style.transition = stage.style.opacity = stage.style.filter = stage.style.clipPath = stage.style.zIndex = ''
}

/**
 * Runs `t` with the snapshot leaving and the stage (already showing the new slide) coming in, on top of
 * the stage's present transform. Resolves false when `current` says a newer change took over meanwhile.
 */
export async function playPageEffect(layer: EffectLayer, t: PageTransition, snap: HTMLElement, current: () => boolean): Promise<boolean> {
  const { stage } = layer
  prepareLayer(layer, t)
  const base = stage.style.transform
  const withBase = (st: TransitionStyle) => ({ ...st, transform: `${base} ${st.transform === 'none' ? '' : st.transform}` })
  styleOf(snap, t.fromLeaving)
  styleOf(stage, withBase(t.fromIncoming))
  // Two frames so that the "from" styles are laid out before the transition starts.
  await nextFrame()
  await nextFrame()
  if (!current()) return false
  const tr = `transform ${t.duration}ms ${t.easing}, opacity ${t.duration}ms ease, filter ${t.duration}ms ${t.easing}, clip-path ${t.duration}ms ${t.easing}`
  snap.style.transition = stage.style.transition = tr
  styleOf(snap, t.toLeaving)
  styleOf(stage, withBase(t.toIncoming))
  return true
}
