// How a slide show sizes and moves its slide stage: the slide is fitted to
// the viewport at the base width, zoomed around a point and panned within
// bounds, all as a CSS transform of the stage. Used by the PDF slide show in
// the studio page and, bundled into it at build time, by the sandboxed Office
// frame, so both fit, zoom and pan alike.
import { BASE_SLIDE_WIDTH, clampPan, fitFactor, zoomAroundPoint } from './docReaderRules'

const ZOOM_EASE = 'cubic-bezier(0.22, 1, 0.36, 1)'

/** The view state the stage follows; it stays in the caller's state object. */
export interface SlideStageState {
  /** The slide height at the base width of 960. */
  slideHeight: number
  fit: number
  zoom: number
  panX: number
  panY: number
}

export interface SlideStageOptions {
  viewport: HTMLElement
  stage: HTMLElement
  /**
   * Whether the stage element already has its fitted size (a drawn page), so
   * that the transform scales by the zoom only; otherwise the stage stays at
   * the base width and the transform applies the fit as well.
   */
  sizedToFit: boolean
  /** Told the zoom each time the stage is placed. */
  onZoom: (zoom: number) => void
}

export function createSlideStage(s: SlideStageState, o: SlideStageOptions) {
  const { viewport, stage } = o
  let animating = false
  const scale = () => (o.sizedToFit ? s.zoom : s.fit * s.zoom)
  const transform = () => `translate(${s.panX}px, ${s.panY}px) scale(${scale()})`

  /** The fit factor of a slide of this height (at the base width) in the viewport. */
  const fitFor = (slideHeight: number) => fitFactor(viewport.clientWidth, viewport.clientHeight, BASE_SLIDE_WIDTH, slideHeight)

  function clampPans() {
    const k = s.fit * s.zoom
    s.panX = s.zoom <= 1 ? 0 : clampPan(s.panX, BASE_SLIDE_WIDTH * k, viewport.clientWidth)
    s.panY = s.zoom <= 1 ? 0 : clampPan(s.panY, s.slideHeight * k, viewport.clientHeight)
  }

  /** Places the stage; from a previous transform it animates there over `ms`. */
  function apply(animateFrom?: string, ms = 230) {
    const to = transform()
    stage.getAnimations().forEach((a) => a.cancel())
    stage.style.transform = to
    if (animateFrom && animateFrom !== 'none') {
      animating = true
      const a = stage.animate([{ transform: animateFrom }, { transform: to }], { duration: ms, easing: ZOOM_EASE })
      a.onfinish = a.oncancel = () => (animating = false)
    }
    o.onZoom(s.zoom)
  }

  /** Fits the present slide height anew, keeping the pan in bounds. */
  function refit() {
    s.fit = fitFor(s.slideHeight)
    clampPans()
  }

  /** Zooms to `zoom` (around a point given from the viewport's centre), animated from where the stage is. */
  function setZoom(zoom: number, ms = 230, point?: { x: number; y: number }) {
    const from = getComputedStyle(stage).transform
    if (point) {
      s.panX = zoomAroundPoint(s.panX, s.zoom, zoom, point.x)
      s.panY = zoomAroundPoint(s.panY, s.zoom, zoom, point.y)
    }
    s.zoom = zoom
    clampPans()
    apply(from, ms)
  }

  /** A pointer's place measured from the viewport's centre. */
  function centreOffset(e: { clientX: number; clientY: number }) {
    const vp = viewport.getBoundingClientRect()
    return { x: e.clientX - vp.left - vp.width / 2, y: e.clientY - vp.top - vp.height / 2 }
  }

  /** Gives the stage element a size centred in the viewport. */
  function size(width: number, height: number) {
    stage.style.width = `${width}px`
    stage.style.height = `${height}px`
    stage.style.marginLeft = `${-width / 2}px`
    stage.style.marginTop = `${-height / 2}px`
  }

  return {
    transform,
    fitFor,
    clampPans,
    apply,
    refit,
    setZoom,
    centreOffset,
    size,
    /** Whether a zoom animation of the stage is running. */
    animating: () => animating,
  }
}
export type SlideStage = ReturnType<typeof createSlideStage>
