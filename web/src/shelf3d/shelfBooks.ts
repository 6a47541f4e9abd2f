// The books on the shelf: each one's state, placing it at a new rest spot
// (reusing its meshes when only the spot changed), and the row lists built
// from the books' rest or preview positions.
import type * as THREE from 'three'
import type { BookVisual, ShelfLook } from './look/shelfLook'
import type { BookSize } from './metrics'
import type { ShelfRow } from './rowPlacement'
import type { PreviewSpot } from './dragModel'
import { flashPhaseOffset, redirectSettle, startSettle, type SettleTween, type Vec3 } from './bookMotion'
import type { Card } from './shelfTypes'

export interface BookState {
  id: string
  card: Card
  visual: BookVisual
  size: BookSize
  pos: Vec3
  base: Vec3
  preview: PreviewSpot | null
  rowKey: string
  scale: number
  targetScale: number
  liftZ: number
  tween: SettleTween | null
  hoverSuppressUntil: number
  hop: number
  brightness: number
  flashOffset: number
}

export interface PlaceContext {
  look: ShelfLook
  group: THREE.Group
  books: Map<string, BookState>
  /** The book being dragged, whose rest spot changes without moving it; '' when none. */
  draggedId: string
  reducedMotion: boolean
  layoutVersion: number
}

/** Puts a card's book at its rest spot: glides an existing one there, builds a new one in place. */
export function placeBook(ctx: PlaceContext, card: Card, size: BookSize, base: Vec3, rowKey: string, keepMeshes: boolean): void {
  const { look, group, books, reducedMotion } = ctx
  const old = books.get(card.id)
  const url = card.coverUrl ?? ''
  if (old && keepMeshes && old.visual.coverUrl === url) {
    old.card = card
    old.size = size
    old.rowKey = rowKey
    old.visual.resize(size.width, size.height, size.depth)
    old.visual.group.rotation.y = size.tilt
    old.preview = null
    if (old.id === ctx.draggedId) {
      old.base = base
      return
    }
    old.tween = old.tween ? redirectSettle(old.tween, old.pos, base, reducedMotion) : startSettle(old.pos, base, reducedMotion)
    if (!old.tween && reducedMotion) old.pos = { ...base }
    old.base = base
    return
  }
  const visual = look.book(
    {
      id: card.id,
      title: card.title,
      author: card.author,
      description: card.description,
      pageCount: card.pageCount,
      category: card.category,
      coverUrl: card.coverUrl,
      coverWidth: card.coverWidth,
      coverHeight: card.coverHeight,
      order: card.order,
    },
    size.width,
    size.height,
    size.depth,
    ctx.layoutVersion,
  )
  visual.group.rotation.y = size.tilt
  const from = old ? { ...old.pos } : { ...base }
  let tween: SettleTween | null = null
  if (
    old?.tween &&
    Math.max(Math.abs(old.tween.to.x - base.x), Math.abs(old.tween.to.y - base.y), Math.abs(old.tween.to.z - base.z)) < 0.15
  ) {
    tween = { ...old.tween, to: { ...base } }
  } else if (old) {
    tween = startSettle(from, base, reducedMotion)
  }
  if (old) {
    group.remove(old.visual.group)
    old.visual.dispose()
  }
  const st: BookState = {
    id: card.id,
    card,
    visual,
    size,
    pos: tween || !old ? from : { ...base },
    base,
    preview: null,
    rowKey,
    scale: old?.scale ?? 1,
    targetScale: 1,
    liftZ: 0,
    tween,
    hoverSuppressUntil: old?.hoverSuppressUntil ?? 0,
    hop: 0,
    brightness: 1,
    flashOffset: flashPhaseOffset(card.id),
  }
  if (reducedMotion) {
    st.pos = { ...base }
    st.tween = null
  }
  visual.group.position.set(st.pos.x, st.pos.y, st.pos.z)
  group.add(visual.group)
  books.set(card.id, st)
}

/** Whether any book is still on its way to its rest (or preview) spot. */
export function glidingBooks(books: Map<string, BookState>): boolean {
  for (const st of books.values()) {
    if (st.tween) return true
    const rest = st.preview ?? st.base
    if (Math.abs(st.pos.x - rest.x) > 0.008 || Math.abs(st.pos.z - rest.z - st.liftZ) > 0.008) return true
  }
  return false
}

/** Books on each row from their rest (or preview) positions. */
export function registerRows(rows: ShelfRow[], books: Map<string, BookState>, usePreview: boolean): void {
  const byKey = new Map(rows.map((r) => [r.key, r]))
  for (const r of rows) r.books = []
  for (const st of books.values()) {
    const spot = usePreview && st.preview ? st.preview : null
    const row = spot ? spot.row : byKey.get(st.rowKey)
    if (!row) continue
    const x = spot ? spot.x : st.base.x
    row.books.push({ bookId: st.id, x, width: st.size.width, left: x - st.size.width / 2, right: x + st.size.width / 2 })
  }
  for (const r of rows) r.books.sort((a, b) => a.x - b.x)
}

export function sizeMap(books: Map<string, BookState>) {
  return new Map(
    [...books.values()].map((st) => [st.id, { id: st.id, width: st.size.width, height: st.size.height, depth: st.size.depth }]),
  )
}
