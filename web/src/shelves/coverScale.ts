// Cover scale stops a book may take, bounded by the row height of the shelf.
import { BOOK_SIZE_PRESETS, normalizeViewSettings, type ViewSettings } from './viewSettings'

export const COVER_SCALE_STOPS = [0.72, 0.84, 0.92, 1, 1.08, 1.16] as const
const MIN_SCALE = 0.72
const EPS = 0.0001

export function maxCoverScale(settings: Partial<ViewSettings>): number {
  const v = normalizeViewSettings(settings)
  return Math.max(MIN_SCALE, (v.rowSpacing - v.boardThickness - 0.42) / (2.22 * BOOK_SIZE_PRESETS[v.bookSizePreset].bookScale))
}

export function allowedCoverScales(settings: Partial<ViewSettings>): number[] {
  const max = maxCoverScale(settings)
  return COVER_SCALE_STOPS.filter((s) => s >= MIN_SCALE - EPS && s <= max + EPS)
}

export function steppedCoverScale(current: unknown, direction: 1 | -1, settings: Partial<ViewSettings>): number {
  const n = typeof current === 'number' && Number.isFinite(current) && current !== 0 ? current : 1
  const stops = allowedCoverScales(settings)
  if (!stops.length) return Math.min(maxCoverScale(settings), Math.max(MIN_SCALE, n))
  let nearest = 0
  for (let i = 1; i < stops.length; i++) {
    if (Math.abs(stops[i] - n) < Math.abs(stops[nearest] - n)) nearest = i
  }
  return stops[Math.min(stops.length - 1, Math.max(0, nearest + direction))]
}

export function canStepCoverScale(current: unknown, direction: 1 | -1, settings: Partial<ViewSettings>): boolean {
  const n = typeof current === 'number' && Number.isFinite(current) && current !== 0 ? current : 1
  return Math.abs(steppedCoverScale(current, direction, settings) - n) >= EPS
}
