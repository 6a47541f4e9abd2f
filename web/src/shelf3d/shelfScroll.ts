// Horizontal scrolling of the shelf: the scroll motion between pages, the
// wheel pager, the shell's own scroll position kept in step (and adopted when
// someone else scrolls it), and the shelf group's offset that follows.
import type { Ref } from 'vue'
import { WheelPager, pageAt, pageStep, rubberBand, scrollRange, type ScrollMotion } from './paging'
import { clamp, type ShelfMetrics } from './metrics'

export interface ScrollHost {
  shell: () => HTMLElement | null
  pageCount: () => number
  metrics: () => ShelfMetrics | null
  reducedMotion: () => boolean
  currentPage: Ref<number>
  wake: () => void
}

export class ShelfScroll {
  motion: ScrollMotion = { position: 0, velocity: 0, target: null }
  /** The shelf group's horizontal offset, and the offset it glides to. */
  offset = 0
  offsetGoal = 0
  readonly wheel = new WheelPager()
  private lastWritten = 0
  private adoptTimer: ReturnType<typeof setTimeout> | undefined

  constructor(private readonly host: ScrollHost) {}

  private width(): number {
    return this.host.shell()?.clientWidth ?? 0
  }

  private range(): number {
    return scrollRange(this.host.pageCount(), this.width())
  }

  /** The offset that shows the current scroll position (rubber-banded past either end). */
  updateGoal(jump = false): void {
    const metrics = this.host.metrics()
    if (!metrics) return
    const r = this.range()
    const e = Math.max(0, metrics.totalWidth - metrics.horizontalPageWidth)
    const clamped = clamp(this.motion.position, 0, r)
    const over = this.motion.position - clamped
    const shown = clamped + (over ? rubberBand(over, this.width()) : 0)
    this.offsetGoal = r > 0 ? e / 2 - e * (shown / r) : -(shown / 120) * 0.42
    if (jump || this.host.reducedMotion()) this.offset = this.offsetGoal
  }

  goToPage(index: number, jump = false): void {
    this.host.wake()
    const count = this.host.pageCount()
    const p = clamp(Math.round(index), 0, count - 1)
    const target = p * pageStep(count, this.width())
    this.motion =
      jump || this.host.reducedMotion()
        ? { position: target, velocity: 0, target: null }
        : { position: this.motion.position, velocity: 0, target }
    this.host.currentPage.value = p
  }

  /** Puts the shell's scroll position where the motion is. */
  write(): void {
    const shell = this.host.shell()
    if (!shell) return
    const value = clamp(this.motion.position, 0, this.range())
    if (Math.abs(shell.scrollLeft - value) > 0.5) {
      shell.scrollLeft = value
      this.lastWritten = shell.scrollLeft
    }
  }

  /** The shell scrolled; ignored during a pan or drag, which own the position. */
  onShellScroll(gesture: boolean): void {
    const shell = this.host.shell()
    if (!shell || gesture) return
    const s = shell.scrollLeft
    if (Math.abs(s - this.lastWritten) <= 1 || Math.abs(s - clamp(this.motion.position, 0, this.range())) <= 1) return
    // Someone else scrolled (keyboard, scroll bar, find): adopt it, snap once it rests.
    this.motion = { position: s, velocity: 0, target: null }
    this.lastWritten = s
    clearTimeout(this.adoptTimer)
    this.adoptTimer = setTimeout(() => this.goToPage(pageAt(this.motion.position, this.host.pageCount(), this.width())), 120)
  }

  onWheel(ev: WheelEvent, time: number): void {
    ev.preventDefault()
    const dir = this.wheel.feed(ev.deltaX, ev.deltaY, time)
    if (dir) this.goToPage(this.host.currentPage.value + dir)
  }

  dispose(): void {
    clearTimeout(this.adoptTimer)
  }
}
