// The contract between the shelf view and its look (meshes, lights, textures).
import type * as THREE from 'three'
import type { ShelfTheme } from '../../shelves/themes'
import type { LightSettings, ViewSettings } from '../../shelves/viewSettings'

export interface BookLookCard {
  id: string
  title: string
  author?: string
  description?: string
  pageCount?: number
  category?: string
  coverUrl?: string
  coverWidth?: number
  coverHeight?: number
  order?: number
}

export interface BookVisual {
  /** Body + cover plane; userData.bookId on the group, body and cover. */
  readonly group: THREE.Group
  /** The address this visual was built for. */
  readonly coverUrl: string
  /** Emissive accent on the front face: 0 none, 0.16 selected, 0.3 spotlight. */
  setGlow(strength: number): void
  /** 1 normal (spotlight: 1.18 for the lit book, 0.06 others; flash pulse adds). */
  setCoverBrightness(v: number): void
  /** Re-target sizes of a kept mesh. */
  resize(width: number, height: number, depth: number): void
  /** What this book alone owns (cached textures stay in the caches). */
  dispose(): void
}

export interface BoardSpec {
  width: number
  thickness: number
  rowSpacing: number
  compact: boolean
  ropes: boolean
  ropeRadius: number
  ropeClearance: number
}
/** Scene units, plane edges. */
export interface BackdropSpec {
  width: number
  top: number
  bottom: number
}
export interface LayoutLightSpec {
  totalWidth: number
  backdropHeight: number
  shadowHalfHeight: number
  backdropTop: number
  backdropBottom: number
}
export interface FrameState {
  elapsedMs: number
  spotlightBlend: number
  pageOffsetX: number
  layoutVersion: number
}

export interface ShelfLook {
  readonly renderer: THREE.WebGLRenderer
  readonly scene: THREE.Scene
  readonly camera: THREE.PerspectiveCamera
  /** 2·tan(21°)·18.5 */
  readonly visibleHeight: number
  /** Pixel ratio min(devicePixelRatio, 2), camera aspect. */
  setSize(cssWidth: number, cssHeight: number): void
  /** Background/fog/env at once, light crossfade, re-theme drawn covers. */
  setTheme(theme: ShelfTheme): void
  setLightSettings(light: LightSettings): void
  /** Background repaint on the next frame, no layout. */
  setViewSettings(view: ViewSettings): void
  /** Board (+ ropes when spec.ropes), centred at origin; the caller positions and caches by position. */
  board(spec: BoardSpec): THREE.Object3D
  /** Backboard z -0.56, wall z -0.61, vignette; the caller positions x. */
  backdrops(spec: BackdropSpec): THREE.Object3D
  book(card: BookLookCard, width: number, height: number, depth: number, layoutVersion: number): BookVisual
  /** Area light, shadow box, cache pruning. */
  layoutDone(spec: LayoutLightSpec, shownBooks: Map<string, string>): void
  /** Lights lerp/crossfade/spotlight dimming, cover queue (3 ms), re-theming (3.5 ms); answers whether more frames are needed. */
  frame(state: FrameState): boolean
  /** Draws the scene (lifted books left out). */
  render(): void
  /**
   * Books drawn apart from the scene: `render` leaves these groups out of the
   * picture (they still cast their shadows) and `capture` draws them alone. An
   * empty list puts every book back.
   */
  lift(groups: THREE.Object3D[]): void
  /**
   * Draws the lifted books alone into a cleared, transparent region of the
   * canvas and answers its pixels (null when it could not read them). The
   * picture must be drawn again afterwards.
   */
  capture(region: ScreenRegion): ImageData | null
  dispose(): void
}

/** A region of the drawing buffer: device pixels, origin bottom-left. */
export interface ScreenRegion {
  x: number
  y: number
  width: number
  height: number
}
