// Rendered page canvases by layout key, least recently used first, within a
// pixel budget. A canvas larger than the whole budget is drawn but not kept,
// and the cache never drops its only canvas.
import { CANVAS_BUDGET } from './readerMath'

export interface SizedCanvas {
  width: number
  height: number
}

export class CanvasCache<C extends SizedCanvas = HTMLCanvasElement> {
  private readonly map = new Map<string, C>()
  private pixels = 0
  /** The most pixels held at once after an insertion (for measurements). */
  peakPixels = 0

  constructor(
    readonly budget = CANVAS_BUDGET,
    private readonly release: (c: C) => void = () => {},
  ) {}

  get size() {
    return this.map.size
  }
  get totalPixels() {
    return this.pixels
  }
  has(key: string) {
    return this.map.has(key)
  }
  keys() {
    return [...this.map.keys()]
  }

  /** The canvas of a key, made the most recent. */
  get(key: string): C | undefined {
    const c = this.map.get(key)
    if (c) {
      this.map.delete(key)
      this.map.set(key, c)
    }
    return c
  }

  /** Stores a canvas; answers whether it was kept. */
  insert(key: string, canvas: C): boolean {
    if (this.map.has(key)) return false
    const area = canvas.width * canvas.height
    if (area <= 0 || area > this.budget) return false
    this.map.set(key, canvas)
    this.pixels += area
    while (this.pixels > this.budget && this.map.size > 1) {
      const [oldKey, old] = this.map.entries().next().value as [string, C]
      this.map.delete(oldKey)
      this.pixels -= old.width * old.height
      this.release(old)
    }
    this.peakPixels = Math.max(this.peakPixels, this.pixels)
    return true
  }

  clear(): void {
    for (const c of this.map.values()) this.release(c)
    this.map.clear()
    this.pixels = 0
  }
}
