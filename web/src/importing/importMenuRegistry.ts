// Import-menu entries that features add without editing the menu: each names
// the built-in entry it follows (`after`), else it goes to the end.
import { shallowReactive } from 'vue'

export interface ImportMenuEntry {
  kind: string
  label: string
  hint: string
  after?: string
  /** shown at the menu's top instead */
  atStart?: boolean
  /** hidden while this answers false */
  visible?(): boolean
  run(): void
}

export const importMenuEntries = shallowReactive<ImportMenuEntry[]>([])

export function registerImportMenuEntry(entry: ImportMenuEntry): void {
  const at = importMenuEntries.findIndex((e) => e.kind === entry.kind)
  if (at >= 0) importMenuEntries.splice(at, 1, entry)
  else importMenuEntries.push(entry)
}

/** The built-in items with the registered ones in their places. */
export function withRegisteredEntries<T extends { kind: string }>(items: T[], toItem: (e: ImportMenuEntry) => T): T[] {
  const shown = importMenuEntries.filter((e) => (e.visible ? e.visible() : true))
  const out = [...shown.filter((e) => e.atStart).map(toItem), ...items]
  const pending = shown.filter((e) => !e.atStart)
  // Entries may follow each other: place until nothing more moves.
  let moved = true
  while (pending.length && moved) {
    moved = false
    for (let i = 0; i < pending.length; i++) {
      const e = pending[i]
      const anchor = e.after ? out.findIndex((x) => x.kind === e.after) : -1
      if (e.after && anchor < 0 && pending.some((p) => p.kind === e.after)) continue
      out.splice(anchor >= 0 ? anchor + 1 : out.length, 0, toItem(e))
      pending.splice(i, 1)
      i--
      moved = true
    }
  }
  return out
}
