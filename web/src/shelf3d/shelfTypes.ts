// The shelf view's inputs and events: the cards it shows and what it reports back.
import type { BookPlacement, HorizontalPage } from '../shelves/pagedLayout'
import type { ShelfTheme } from '../shelves/themes'
import type { LightSettings, ViewSettings } from '../shelves/viewSettings'

export interface Card {
  id: string
  title: string
  order: number
  author?: string
  description?: string
  pageCount?: number
  category?: string
  coverUrl?: string
  coverWidth?: number
  coverHeight?: number
  coverScale?: number
  manualLayout?: unknown
  manualColumnIndex?: unknown
  manualRowIndex?: unknown
  manualXRatio?: unknown
}

export interface Shelf3DProps {
  columns: HorizontalPage<Card>[]
  theme: ShelfTheme
  selectedBookId: string
  spotlightBookId: string
  layout: 'single' | 'double'
  viewSettings?: Partial<ViewSettings>
  lightSettings?: Partial<LightSettings>
}

export interface Shelf3DEmit {
  (e: 'select', id: string): void
  (e: 'book-contextmenu', p: { bookId: string; clientX: number; clientY: number }): void
  (e: 'place-books', placements: BookPlacement[], anchorBookId: string): void
  (e: 'create-horizontal-page'): void
  (e: 'delete-horizontal-page', index: number): void
  (e: 'row-capacity', n: number): void
  (e: 'row-count', n: number): void
}
