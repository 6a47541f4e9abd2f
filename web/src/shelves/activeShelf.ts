// The active shelf (what the toolbar and the sidebar act on), its theme and the
// stage background, and the displayed shelf: the one the 3D view shows, which
// follows the active one through a switch so the old shelf stays under the
// overlay until the new one is ready.
import { computed, nextTick, ref, watch } from 'vue'
import { DEFAULT_SHELF_ID, type ShelfRecord } from '../library/bookRecord'
import { putShelf as storeShelf } from '../library/libraryDb'
import type { LibraryState } from '../library/libraryState'
import type { ShelfSettings } from './shelfSettings'
import { themeById, themeCssVariables } from './themes'
import { displayedShelfName, mergeShelfUpdate } from './shelfOps'

export const ACTIVE_SHELF_KEY = 'qv-daverazez.activeShelfId'

function readActiveShelf(): string {
  try {
    return localStorage.getItem(ACTIVE_SHELF_KEY) || DEFAULT_SHELF_ID
  } catch {
    return DEFAULT_SHELF_ID
  }
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))

export interface ActiveShelfDeps {
  library: Pick<LibraryState, 'shelves' | 'records' | 'books' | 'reload'>
  settings: ShelfSettings
  // Runs when the active shelf changes, before the displayed one follows.
  activeChanged(id: string): void
}

export function createActiveShelf({ library, settings, activeChanged }: ActiveShelfDeps) {
  const { shelves, records, books } = library
  const activeShelfId = ref(readActiveShelf())
  const activeShelf = computed(() => shelves.value.find((s) => s.id === activeShelfId.value))
  const shelfName = computed(() => displayedShelfName(activeShelf.value?.name ?? ''))
  const activeTheme = computed(() => themeById(activeShelf.value?.themeId || settings.themeId.value))
  const themeStyle = computed(() => themeCssVariables(activeTheme.value))
  const stageBackground = computed(() => {
    const v = settings.view.value
    if (v.backgroundMode === 'solid') return { background: v.backgroundColor }
    if (v.backgroundMode === 'gradient')
      return { background: `linear-gradient(${v.backgroundGradientAngle}deg, ${v.backgroundGradientStart}, ${v.backgroundGradientEnd})` }
    if (v.backgroundMode === 'image' && v.backgroundImageDataUrl)
      return { background: `center / cover no-repeat url("${v.backgroundImageDataUrl}")` }
    return {}
  })
  const sidebarOpen = ref(false)
  const shelfBookCounts = computed(() => {
    const counts: Record<string, number> = {}
    for (const r of records.value) counts[r.shelfId] = (counts[r.shelfId] ?? 0) + 1
    return counts
  })
  const shelfRecords = computed(() => records.value.filter((r) => r.shelfId === activeShelfId.value))
  const shelfBooks = computed(() => books.value.filter((b) => b.shelfId === activeShelfId.value))

  // After a load: keep the active shelf if it still exists and take its theme.
  function adoptLoadedShelves(loaded: ShelfRecord[]) {
    if (!loaded.some((s) => s.id === activeShelfId.value)) activeShelfId.value = loaded[0]?.id ?? DEFAULT_SHELF_ID
    const active = loaded.find((s) => s.id === activeShelfId.value)
    if (active) settings.setThemeId(active.themeId)
  }

  function selectShelf(id: string) {
    activeShelfId.value = id
    const shelf = shelves.value.find((s) => s.id === id)
    if (shelf) settings.setThemeId(shelf.themeId)
  }
  function onShelfUpdated(shelf: ShelfRecord) {
    shelves.value = shelves.value.map((s) => (s.id === shelf.id ? shelf : s))
    if (shelf.id === activeShelfId.value) settings.setThemeId(shelf.themeId)
  }
  async function onShelfCreated(shelf: ShelfRecord) {
    await library.reload()
    activeShelfId.value = shelf.id
    settings.setThemeId(shelf.themeId)
    sidebarOpen.value = true
  }
  // Takes the theme for the active shelf and stores it with the shelf.
  async function applyTheme(themeId: string): Promise<void> {
    if (themeId === settings.themeId.value) return
    settings.setThemeId(themeId)
    const shelf = activeShelf.value
    if (!shelf) return
    const next = mergeShelfUpdate(shelf, { themeId }, Date.now())
    shelves.value = shelves.value.map((s) => (s.id === next.id ? next : s))
    try {
      await storeShelf({ ...next })
    } catch (e) {
      console.warn('保存书架皮肤失败。', e)
    }
  }

  // --- the displayed shelf ---
  const displayedShelfId = ref(activeShelfId.value)
  const shelfSwitching = ref(false)
  let shelfSwitchCount = 0
  async function switchDisplayedShelf(id: string) {
    if (displayedShelfId.value === id && !shelfSwitching.value) return
    const ticket = ++shelfSwitchCount
    shelfSwitching.value = true
    await nextTick()
    await nextFrame()
    if (ticket !== shelfSwitchCount) return
    displayedShelfId.value = id
    await nextTick()
    await nextFrame()
    await nextFrame()
    if (ticket === shelfSwitchCount) shelfSwitching.value = false
  }
  const displayedShelf = computed(() => shelves.value.find((s) => s.id === displayedShelfId.value))
  const displayedTheme = computed(() => themeById(displayedShelf.value?.themeId || settings.themeId.value))

  watch(activeShelfId, (id) => {
    activeChanged(id)
    try {
      localStorage.setItem(ACTIVE_SHELF_KEY, id)
    } catch {
      /* storage unavailable */
    }
    void switchDisplayedShelf(id)
  })
  watch(shelves, (list) => {
    if (!list.length) activeShelfId.value = DEFAULT_SHELF_ID
    else if (!list.some((s) => s.id === activeShelfId.value)) activeShelfId.value = list[0].id
  })

  return {
    activeShelfId,
    activeShelf,
    shelfName,
    activeTheme,
    themeStyle,
    stageBackground,
    sidebarOpen,
    shelfBookCounts,
    shelfRecords,
    shelfBooks,
    displayedShelfId,
    shelfSwitching,
    displayedTheme,
    adoptLoadedShelves,
    selectShelf,
    onShelfUpdated,
    onShelfCreated,
    applyTheme,
  }
}
export type ActiveShelf = ReturnType<typeof createActiveShelf>
