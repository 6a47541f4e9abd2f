// Change keys: text signatures that tell a relayout that matters from an equal
// copy handed over again.
import type { HorizontalPage } from '../shelves/pagedLayout'
import type { ViewSettings } from '../shelves/viewSettings'
import type { Card } from './shelfTypes'

/**
 * `structure` changes when boards and books must be rebuilt; `geometry` when
 * the scene's size or spacing changed (the auto-report waits for it to rest).
 */
export function layoutKeys(
  layout: 'single' | 'double',
  v: ViewSettings,
  compact: boolean,
  m: { W: number; H: number },
): { structure: string; geometry: string } {
  const structure = [
    layout,
    v.bookSizePreset,
    v.rowSpacing,
    v.topMargin,
    v.bottomMargin,
    v.sideMargin,
    v.boardThickness,
    v.singleVisibleRows,
    v.showSupportRopes || compact,
    compact,
  ].join('|')
  const geometry = [
    v.bookSizePreset,
    v.rowSpacing,
    v.topMargin,
    v.bottomMargin,
    v.boardThickness,
    v.singleVisibleRows,
    m.W.toFixed(4),
    m.H.toFixed(4),
    42,
  ].join('|')
  return { structure, geometry }
}

/** Everything of the pages that moves a book: ids, order, covers and manual spots. */
export function columnsSignature(columns: HorizontalPage<Card>[]): string {
  return columns
    .map((p) =>
      [
        p.id,
        ...p.sections.map((s) =>
          [
            s.id,
            ...s.books.map((b) =>
              [
                b.id,
                b.order,
                b.coverUrl ?? '',
                b.coverWidth ?? '',
                b.coverHeight ?? '',
                b.coverScale ?? '',
                String(b.manualLayout ?? ''),
                String(b.manualColumnIndex ?? ''),
                String(b.manualRowIndex ?? ''),
                String(b.manualXRatio ?? ''),
              ].join(','),
            ),
          ].join(';'),
        ),
      ].join('|'),
    )
    .join('#')
}
