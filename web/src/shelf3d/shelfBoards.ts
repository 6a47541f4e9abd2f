// The boards and the backdrop behind them, cached: rebuilt only when their
// shape or the theme changed, otherwise just moved to their row.
import type * as THREE from 'three'
import { BOARD_Z, backdropExtents, type ShelfMetrics } from './metrics'
import type { ShelfRow } from './rowPlacement'
import type { ShelfLook } from './look/shelfLook'

export class ShelfBoards {
  private readonly boards = new Map<string, { sig: string; obj: THREE.Object3D }>()
  private backdropObject: THREE.Object3D | null = null
  private backdropKey = ''

  /** Brings the group's boards and backdrop in line with the rows; answers the backdrop's extents. */
  sync(look: ShelfLook, group: THREE.Group, m: ShelfMetrics, rows: ShelfRow[], themeId: string) {
    const bd = backdropExtents(m)
    const bdKey = [bd.width, bd.top, bd.bottom, themeId].map(String).join('|')
    if (bdKey !== this.backdropKey) {
      if (this.backdropObject) group.remove(this.backdropObject)
      this.backdropObject = look.backdrops({ width: bd.width, top: bd.top, bottom: bd.bottom })
      group.add(this.backdropObject)
      this.backdropKey = bdKey
    }

    const spec = {
      width: m.columnWidth,
      thickness: m.boardThickness,
      rowSpacing: m.rowSpacing,
      compact: m.compact,
      ropes: m.ropes,
      ropeRadius: m.ropeRadius,
      ropeClearance: m.ropeClearance,
    }
    const sig = JSON.stringify(spec) + themeId
    const seen = new Set<string>()
    for (const row of rows) {
      seen.add(row.key)
      let entry = this.boards.get(row.key)
      if (!entry || entry.sig !== sig) {
        if (entry) group.remove(entry.obj)
        entry = { sig, obj: look.board(spec) }
        this.boards.set(row.key, entry)
        group.add(entry.obj)
      }
      entry.obj.position.set(row.centerX, (row.boardTopY + row.boardBottomY) / 2, BOARD_Z)
    }
    for (const [key, entry] of this.boards)
      if (!seen.has(key)) {
        group.remove(entry.obj)
        this.boards.delete(key)
      }
    return bd
  }

  /** Forgets everything (the look that drew them is going away). */
  clear(): void {
    this.boards.clear()
    this.backdropObject = null
    this.backdropKey = ''
  }
}
