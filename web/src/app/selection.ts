// Which book is selected, shown in details or spotlit, and which menu is open:
// the frame's selection and menus in one place.
import { reactive, ref } from 'vue'

export type ToolbarMenu = 'app' | 'import' | 'music' | 'search' | 'theme'

export function createSelection() {
  const selectedId = ref('')
  const infoBookId = ref('')
  const spotlightBookId = ref('')
  const openMenu = ref<'' | ToolbarMenu>('')
  const bookMenu = reactive<{ id: string; x: number; y: number }>({ id: '', x: 0, y: 0 })
  // The settings menu counts among the toolbar menus (the frame closes it when another opens).
  const settingsOpen = ref(false)

  function toggleMenu(which: ToolbarMenu) {
    openMenu.value = openMenu.value === which ? '' : which
  }
  function closeMenus() {
    openMenu.value = ''
    bookMenu.id = ''
  }
  function toggleSettings() {
    if (!settingsOpen.value) closeMenus()
    settingsOpen.value = !settingsOpen.value
  }
  function openBookMenu(id: string, x: number, y: number) {
    selectedId.value = id
    openMenu.value = ''
    Object.assign(bookMenu, { id, x, y })
  }

  return { selectedId, infoBookId, spotlightBookId, openMenu, bookMenu, settingsOpen, toggleMenu, closeMenus, toggleSettings, openBookMenu }
}
export type Selection = ReturnType<typeof createSelection>
