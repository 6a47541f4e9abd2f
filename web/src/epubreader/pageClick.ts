// A click in a section page turns it: left or right half when paginated; in
// scrolled flow the side edges, else the upper or lower half. Clicks on links,
// controls and selected text, double clicks and quick repeats do not turn.
import type { Ref } from 'vue'
import { CLICK_THROTTLE } from './readerLogic'

export interface PageClickDeps {
  container: Ref<HTMLElement | null>
  flow(): string
  // Runs before a click that may turn (closes the open popover).
  dismiss(): void
  prev(): void
  next(): void
}

export function createPageClickTurner({ container, flow, dismiss, prev, next }: PageClickDeps) {
  let lastClick = 0
  return function turnPageByClick(e: MouseEvent) {
    if (e.defaultPrevented || e.button !== 0 || e.detail > 1 || e.shiftKey || e.ctrlKey || e.metaKey || e.altKey) return
    const doc = (e.target as Node | null)?.ownerDocument
    const sel = doc?.getSelection()
    if (sel && !sel.isCollapsed && sel.toString()) return
    const target = e.target as Element | null
    if (
      target?.closest?.(
        'a,button,input,textarea,select,option,label,summary,area,audio,video,[contenteditable=""],[contenteditable="true"],[role="button"],[role="link"]',
      )
    )
      return
    const now = Date.now()
    if (now - lastClick < CLICK_THROTTLE) return
    lastClick = now
    dismiss()
    const box = container.value?.getBoundingClientRect()
    const frame = doc?.defaultView?.frameElement?.getBoundingClientRect()
    if (!box) return
    const x = e.clientX + (frame?.left ?? 0) - box.left
    const y = e.clientY + (frame?.top ?? 0) - box.top
    if (flow() === 'paginated') return x < box.width / 2 ? prev() : next()
    const edge = Math.min(120, box.width * 0.15)
    if (x < edge) prev()
    else if (x > box.width - edge) next()
    else if (y < box.height / 2) prev()
    else next()
  }
}
