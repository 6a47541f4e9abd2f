// Pure choice of what the room's walls and the scene background show.
import { mixColor, type ShelfTheme } from '../../shelves/themes'
import type { ViewSettings } from '../../shelves/viewSettings'

export type BackgroundPlan =
  | { kind: 'theme' }
  | { kind: 'solid'; color: string }
  | { kind: 'gradient'; start: string; end: string; angle: number }
  | { kind: 'image'; url: string }

type BackgroundFields = Pick<
  ViewSettings,
  | 'backgroundMode'
  | 'backgroundColor'
  | 'backgroundGradientStart'
  | 'backgroundGradientEnd'
  | 'backgroundGradientAngle'
  | 'backgroundImageDataUrl'
>

export function backgroundPlan(view: BackgroundFields): BackgroundPlan {
  switch (view.backgroundMode) {
    case 'solid':
      return { kind: 'solid', color: view.backgroundColor }
    case 'gradient':
      return { kind: 'gradient', start: view.backgroundGradientStart, end: view.backgroundGradientEnd, angle: view.backgroundGradientAngle }
    case 'image':
      // An image mode without an image is the theme's room.
      return view.backgroundImageDataUrl ? { kind: 'image', url: view.backgroundImageDataUrl } : { kind: 'theme' }
    default:
      return { kind: 'theme' }
  }
}

/** A key that changes whenever the painted background would. */
export function backgroundKey(plan: BackgroundPlan): string {
  switch (plan.kind) {
    case 'solid':
      return `solid:${plan.color}`
    case 'gradient':
      return `gradient:${plan.start}:${plan.end}:${plan.angle}`
    case 'image':
      return `image:${plan.url.length}:${plan.url.slice(0, 64)}:${plan.url.slice(-64)}`
    default:
      return 'theme'
  }
}

/** The scene background: a colour, or the gradient painted on a 1024 × 1024 canvas. */
export type SceneBackground = { color: string } | { gradient: { start: string; end: string; angle: number } }

export function sceneBackground(plan: BackgroundPlan, theme: Pick<ShelfTheme, 'canvasStart' | 'canvasEnd'>): SceneBackground {
  switch (plan.kind) {
    case 'solid':
      return { color: plan.color }
    case 'gradient':
      return { gradient: { start: plan.start, end: plan.end, angle: plan.angle } }
    case 'image':
      return { color: mixColor(theme.canvasStart, theme.canvasEnd, 0.5) }
    default:
      return { color: theme.canvasStart }
  }
}

/**
 * End points of a linear gradient at `angle` degrees (0 points up, 90 right, as
 * in CSS) whose length is the canvas diagonal, centred on the canvas.
 */
export function gradientLine(angle: number, width: number, height: number): [number, number, number, number] {
  const a = (angle * Math.PI) / 180
  const half = Math.hypot(width, height) / 2
  const dx = Math.sin(a) * half
  const dy = -Math.cos(a) * half
  const cx = width / 2
  const cy = height / 2
  return [cx - dx, cy - dy, cx + dx, cy + dy]
}
