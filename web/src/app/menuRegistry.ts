// Menu entries that features add to the frame's menus without editing them:
// the title bar's app menu and the book context menu (its top level and its
// "导出" flyout). Register from the feature's `*.join.ts` file; entries show in
// ascending `order`, and registering an id again replaces the entry.
import { shallowReactive, type Component } from 'vue'
import type { BookCard } from '../bookfiles/bookCard'

export interface AppMenuEntry {
  id: string
  label: string
  icon?: string // a ToolbarIcon name
  order: number // the built-in entries use 10 (关于), 20 (帮助), 90 (更多软件)
  separatorBefore?: boolean
  run(): void | Promise<void>
}

export interface BookMenuContext {
  book: BookCard
  readerOnly: boolean
}

export type BookMenuPlace = 'main' | 'export'

export interface BookMenuEntry {
  id: string
  label: string
  place: BookMenuPlace // 'main': above "删除书刊"; 'export': in the "导出" flyout, after "导出 VYLX" (order 50 and up) or before it
  icon?: string // shown for 'main' entries
  order: number
  testId?: string
  visible?(ctx: BookMenuContext): boolean
  run(ctx: BookMenuContext): void | Promise<void>
  // Entries with state of their own (disabled items, notes) render this
  // component instead of one button; it gets `book` and `readerOnly` and
  // emits `close` when the menu should close.
  component?: Component
}

// A short tag beside a flyout's label (the "导出" flyout shows the book's kind).
export const bookMenuFlyoutTags = shallowReactive<Partial<Record<BookMenuPlace, (ctx: BookMenuContext) => string>>>({})

export function registerBookMenuFlyoutTag(place: BookMenuPlace, tag: (ctx: BookMenuContext) => string): void {
  bookMenuFlyoutTags[place] = tag
}

export const appMenuEntries = shallowReactive<AppMenuEntry[]>([])
export const bookMenuEntries = shallowReactive<BookMenuEntry[]>([])

function put<T extends { id: string; order: number }>(list: T[], entry: T): void {
  const at = list.findIndex((e) => e.id === entry.id)
  if (at >= 0) list.splice(at, 1)
  const before = list.findIndex((e) => e.order > entry.order)
  list.splice(before < 0 ? list.length : before, 0, entry)
}

export function registerAppMenuEntry(entry: AppMenuEntry): void {
  put(appMenuEntries, entry)
}

export function registerBookMenuEntry(entry: BookMenuEntry): void {
  put(bookMenuEntries, entry)
}

// The entries of one place that apply to this book, in order.
export function bookMenuEntriesFor(place: BookMenuPlace, ctx: BookMenuContext): BookMenuEntry[] {
  return bookMenuEntries.filter((e) => e.place === place && (e.visible ? e.visible(ctx) : true))
}

// Runs an entry; a failure is reported on the console rather than lost as an unhandled rejection.
export function runMenuEntry(run: () => void | Promise<void>): void {
  try {
    const done = run()
    if (done) done.catch((e: unknown) => console.warn('菜单操作失败。', e))
  } catch (e) {
    console.warn('菜单操作失败。', e)
  }
}
