// How books move between frames: the settle tween after a drop or relayout,
// per-frame approach rates, the new-book hop and the highlight goals.
import { clamp } from './metrics'
import { frameFactor, scaledRate } from './paging'

export interface Vec3 {
  x: number
  y: number
  z: number
}

export interface SettleTween {
  from: Vec3
  to: Vec3
  elapsed: number
  duration: number
}

const dist = (a: Vec3, b: Vec3) => Math.max(Math.abs(a.x - b.x), Math.abs(a.y - b.y), Math.abs(a.z - b.z))

/** A tween from the current position to the target, or null when the book should jump. */
export function startSettle(from: Vec3, to: Vec3, reducedMotion: boolean): SettleTween | null {
  const d = dist(from, to)
  if (reducedMotion || d < 0.002) return null
  return { from: { ...from }, to: { ...to }, elapsed: 0, duration: 190 + Math.min(90, d * 26) }
}

/** Re-aims a running tween at a new target from where the book is now. */
export function redirectSettle(t: SettleTween, current: Vec3, to: Vec3, reducedMotion: boolean): SettleTween | null {
  const d = dist(current, to)
  if (reducedMotion || d < 0.002) return null
  const remaining = Math.max(45, t.duration - t.elapsed)
  return { from: { ...current }, to: { ...to }, elapsed: 0, duration: Math.min(280, Math.max(remaining, 45 + Math.min(190, d * 58))) }
}

/** Position after advancing by dt ms; `done` once it has arrived (exactly at the target). */
export function advanceSettle(t: SettleTween, dtMs: number): { pos: Vec3; done: boolean } {
  t.elapsed = Math.min(t.duration, t.elapsed + Math.min(24, Math.max(0, dtMs)))
  const p = t.duration > 0 ? t.elapsed / t.duration : 1
  if (p >= 1) return { pos: { ...t.to }, done: true }
  const ex = 1 - Math.pow(1 - p, 3)
  const q = Math.max(0, (p - 0.16) / 0.84)
  const ey = 1 - (1 - q) * (1 - q)
  const ez = p * p
  return {
    pos: { x: t.from.x + (t.to.x - t.from.x) * ex, y: t.from.y + (t.to.y - t.from.y) * ey, z: t.from.z + (t.to.z - t.from.z) * ez },
    done: false,
  }
}

/** One coordinate toward its target at a per-frame rate; snaps within 0.002. */
export function approach(current: number, target: number, rate: number, c: number): number {
  const next = current + (target - current) * scaledRate(rate, c)
  return Math.abs(target - next) <= 0.002 ? target : next
}

/** Rates of a resting book per axis: faster when far, gentle near the goal. */
export function restRates(distance: { x: number; y: number; z: number }, previewing: boolean, hovered: boolean): Vec3 {
  if (previewing) return { x: 0.22, y: 0.22, z: 0.22 }
  return {
    x: Math.abs(distance.x) > 0.02 ? 0.32 : 0.12,
    y: Math.abs(distance.y) > 0.02 ? 0.32 : hovered ? 0.055 : 0.14,
    z: Math.abs(distance.z) > 0.02 ? 0.32 : 0.11,
  }
}

export const FLASH_LIMIT = 24

export function flashPhaseOffset(id: string): number {
  let h = 0
  for (let i = 0; i < id.length; i++) h = (h * 31 + id.charCodeAt(i)) % 997
  return h / 997
}

/** One bounce of the new-book hop, in ms. */
export const HOP_PERIOD_MS = 620

/** Height of the new-book hop t ms after the flash clock started. */
export function flashHop(tMs: number, offset: number, rowSpacing: number): number {
  const phase = (((tMs / HOP_PERIOD_MS + offset) % 1) + 1) % 1
  if (phase > 0.92) return 0
  const u = phase / 0.92
  return clamp(rowSpacing * 0.11, 0.06, 0.18) * 4 * u * (1 - u)
}

/** A hopping book at one moment of its bounce: height, scale over its rest scale, cover brightness. */
export interface HopPose {
  hop: number
  scale: number
  brightness: number
}

/**
 * One steady bounce of a hopping book, sampled `samples` times from phase 0: the
 * height, and the scale and cover brightness as the per-frame approach rates of
 * a display-rate frame loop let them trail the height (a book that has hopped
 * for a few bounces). `restBrightness` is its brightness when not hopping.
 */
export function hopCycle(rowSpacing: number, restBrightness: number, samples = 36): HopPose[] {
  const step = HOP_PERIOD_MS / samples
  const c = frameFactor(step)
  let scale = 1
  let brightness = restBrightness
  const poses: HopPose[] = []
  for (let i = 0; i < samples * 3; i++) {
    const hop = flashHop(i * step, 0, rowSpacing)
    scale = approach(scale, 1 + hop * 0.12, 0.11, c)
    brightness = approach(brightness, restBrightness + hop * 0.3, 0.35, c)
    if (i >= samples * 2) poses.push({ hop, scale, brightness })
  }
  return poses
}

/** Adds ids to the flash list, dropping the oldest beyond the limit. */
export function addFlash(list: string[], ids: string[]): string[] {
  const next = list.filter((id) => !ids.includes(id))
  for (const id of ids) if (id && !next.includes(id)) next.push(id)
  return next.slice(Math.max(0, next.length - FLASH_LIMIT))
}

export interface Highlight {
  scale: number
  liftZ: number
  glow: number
}

export function highlightOf(id: string, selectedId: string, spotlightId: string, spotlightOn: boolean): Highlight {
  if (spotlightOn && id === spotlightId) return { scale: 1.04, liftZ: 0.06, glow: 0.3 }
  return { scale: 1, liftZ: 0, glow: id && id === selectedId ? 0.16 : 0 }
}

/** Spotlight blend toward 1 while on (0.12), toward 0 otherwise (0.09). */
export function stepSpotlightBlend(blend: number, on: boolean, c: number, reducedMotion: boolean): number {
  if (reducedMotion) return on ? 1 : 0
  const next = blend + ((on ? 1 : 0) - blend) * scaledRate(on ? 0.12 : 0.09, c)
  return Math.abs(next - (on ? 1 : 0)) < 0.001 ? (on ? 1 : 0) : next
}

/** Cover brightness goal: the lit book rises to 118 %, the others sink to 6 % as the spotlight blends in. */
export function coverBrightnessGoal(isSpotlit: boolean, blend: number, hop: number): number {
  const base = 1 + ((isSpotlit ? 1.18 : 0.06) - 1) * blend
  return base + hop * 0.3
}
