// Pointer input on the frame: clicks outside a menu close it, a click on the
// stage closes the sidebar (and, off a book, the spotlight and the menus), and
// a leftward swipe closes the sidebar. The swipe is followed in the capture
// phase so that the closing move and the click after it never reach the shelf.
import type { Ref } from 'vue'
import { createSidebarSwipe } from './sidebarSwipe'

export interface StageInputDeps {
  sidebarOpen: Ref<boolean>
  isBookAt(x: number, y: number): boolean
  menusOpen(): boolean
  // A modal question (the delete confirmation) keeps the menus as they are.
  modalOpen(): boolean
  closeMenus(): void
  clearSpotlight(): void
}

export function createStageInput({ sidebarOpen, isBookAt, menusOpen, modalOpen, closeMenus, clearSpotlight }: StageInputDeps) {
  const swipe = createSidebarSwipe()

  function onGlobalPointerDown(ev: PointerEvent) {
    if (modalOpen() || !menusOpen()) return
    const t = ev.target as Element | null
    clearSpotlight()
    if (t?.closest('[data-book-menu],[data-menu-wrapper]')) return
    closeMenus()
  }

  function onStageClick(ev: MouseEvent) {
    const t = ev.target as Element | null
    if (t && t !== ev.currentTarget && !t.closest('.shelf3d-canvas')) return
    sidebarOpen.value = false
    if (isBookAt(ev.clientX, ev.clientY)) return
    clearSpotlight()
    closeMenus()
  }

  function onStagePointerDown(ev: PointerEvent) {
    const onSurface = !!(ev.target as Element | null)?.closest('.shelf-sidebar, .shelf3d-canvas')
    swipe.down(ev.pointerId, ev.clientX, ev.clientY, sidebarOpen.value && ev.button === 0, onSurface)
  }
  function onStagePointerMove(ev: PointerEvent) {
    const result = swipe.move(ev.pointerId, ev.clientX, ev.clientY)
    if (result === 'none') return
    ev.stopPropagation()
    ev.preventDefault()
    if (result !== 'close') return
    sidebarOpen.value = false
    closeMenus()
    clearSpotlight()
  }
  function onStagePointerUp(ev: PointerEvent) {
    swipe.up(ev.pointerId, performance.now())
  }
  function onStageClickCapture(ev: MouseEvent) {
    if (!swipe.takeClick(performance.now())) return
    ev.stopPropagation()
    ev.preventDefault()
  }

  // The page's own context menu shows only on shelf items.
  function onContextMenu(ev: MouseEvent) {
    if (!(ev.target as Element | null)?.closest('[data-shelf-item]')) ev.preventDefault()
  }

  return { onGlobalPointerDown, onStageClick, onStagePointerDown, onStagePointerMove, onStagePointerUp, onStageClickCapture, onContextMenu }
}
export type StageInput = ReturnType<typeof createStageInput>
