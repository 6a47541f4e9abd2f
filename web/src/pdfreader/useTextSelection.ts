// The reader's own text selection: a text model built from the text layer, a
// pointer drag that selects along it, the copy button's place, copying (button,
// Ctrl/Cmd+C or the copy event) and the "复制成功" toast.
import { computed, reactive, ref, type Ref } from 'vue'
import { pdfLog } from './diagnostics'
import { clamp } from './readerMath'
import {
  blocksFromSpans,
  buildTextGeometry,
  copyButtonCorner,
  selectText,
  selectionBounds,
  type Highlight,
  type Point,
  type SpanBox,
  type TextModel,
} from './textGeometry'

const COPY_TOAST_MS = 1400

// Pointer presses here never start a selection.
const EXCLUDED =
  'input, textarea, [contenteditable=""], [contenteditable="true"], .pdf-reader__find, .pdf-reader__zoom-menu, .pdf-reader__zoom-pill, .pdf-reader__page-pill, .pdf-reader__side, .pdf-reader__rail, .pdf-reader__side-btn, .pdf-reader__copy'

export interface TextSelectionDeps {
  painted: Ref<boolean>
  hasBook: () => boolean
  stage: () => HTMLElement | null
  textHost: () => HTMLElement | null
  selectionLayer: () => HTMLElement | null
  surface: { width: number; height: number }
}

interface Drag {
  anchor: Point
  focus: Point
  pointerId: number
}

export function useTextSelection(d: TextSelectionDeps) {
  const selection = reactive({
    highlights: [] as Highlight[],
    text: '',
    multiLine: false,
    corner: 'bottom-right' as 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right',
    showCopy: false,
  })
  const copyToast = ref(false)
  let textModel: TextModel | null = null
  let drag: Drag | null = null
  let toastTimer = 0

  function clearTextLayer() {
    d.textHost()?.replaceChildren()
    textModel = null
  }

  function buildTextModel() {
    const host = d.textHost()
    const layer = d.selectionLayer()
    if (!host || !layer) return
    const base = layer.getBoundingClientRect()
    const spans: SpanBox[] = []
    host.querySelectorAll<HTMLElement>('span').forEach((el) => {
      if (el.classList.contains('markedContent') || el.classList.contains('endOfContent')) return
      const text = el.textContent ?? ''
      if (!text) return
      const r = el.getBoundingClientRect()
      const style = getComputedStyle(el)
      const dir = el.getAttribute('dir') || style.direction
      const vertical = dir === 'ttb' || /vertical/.test(style.writingMode)
      const next = el.nextElementSibling
      spans.push({
        text,
        x: r.left - base.left,
        y: r.top - base.top,
        width: r.width,
        height: r.height,
        rtl: dir === 'rtl',
        vertical,
        eol: !!next && next.tagName === 'BR',
      })
    })
    const model = buildTextGeometry(blocksFromSpans(spans))
    textModel = model
    pdfLog('text-lines', model.lines.length)
    model.lines.slice(0, 80).forEach((l) =>
      pdfLog(
        'text-line',
        l.id,
        l.rowId,
        l.vertical ? 'v' : 'h',
        `${l.x},${l.y},${l.width}x${l.height}`,
        l.crossCenter,
        `${l.hitCrossStart}-${l.hitCrossEnd}`,
        l.blockIds
          .map((id) => model.blocks[id].text)
          .join('')
          .slice(0, 36),
      ),
    )
  }

  function clearSelection() {
    selection.highlights = []
    selection.text = ''
    selection.multiLine = false
    selection.showCopy = false
  }

  function layerPoint(ev: { clientX: number; clientY: number }): Point {
    const r = d.selectionLayer()?.getBoundingClientRect()
    return r ? { x: ev.clientX - r.left, y: ev.clientY - r.top } : { x: 0, y: 0 }
  }

  function onDocumentPointerDown(ev: PointerEvent) {
    pdfLog('document-pointerdown-capture', ev.button)
    const stage = d.stage()
    if (ev.button !== 0 || !d.painted.value || !stage || !d.hasBook()) return
    const r = stage.getBoundingClientRect()
    if (ev.clientX < r.left || ev.clientX > r.right || ev.clientY < r.top || ev.clientY > r.bottom) return
    const target = ev.target as Element | null
    if (target?.closest?.(EXCLUDED)) return
    pdfLog('text-selection-pointerdown')
    window.getSelection()?.removeAllRanges()
    clearSelection()
    const anchor = layerPoint(ev)
    drag = { anchor, focus: anchor, pointerId: ev.pointerId }
    try {
      stage.setPointerCapture(ev.pointerId)
    } catch {
      /* the pointer is gone */
    }
    ev.preventDefault()
    window.addEventListener('pointermove', onDragMove, true)
    window.addEventListener('pointerup', onDragEnd, true)
    window.addEventListener('pointercancel', onDragEnd, true)
    window.addEventListener('blur', onDragBlur)
    pdfLog('text-selection-start', anchor.x, anchor.y)
  }

  function updateSelection() {
    if (!drag) return
    if (!textModel) {
      clearSelection()
      return
    }
    const r = selectText(textModel, drag.anchor, drag.focus, selection.multiLine)
    selection.highlights = r.highlights
    selection.text = r.text
    selection.multiLine = r.multiLine
  }

  function onDragMove(ev: PointerEvent) {
    if (!drag || ev.pointerId !== drag.pointerId) return
    drag.focus = layerPoint(ev)
    pdfLog('text-selection-move', drag.focus.x, drag.focus.y)
    updateSelection()
  }

  function finishDrag(afterBlur: boolean) {
    if (!drag) return
    const { anchor, focus } = drag
    selection.corner = copyButtonCorner(selection.highlights, afterBlur ? anchor : focus, anchor)
    selection.showCopy = selection.text.trim() !== ''
    endDrag()
    pdfLog('text-selection-end', selection.text.length)
  }

  function onDragEnd(ev: PointerEvent) {
    if (!drag || ev.pointerId !== drag.pointerId) return
    drag.focus = layerPoint(ev)
    updateSelection()
    finishDrag(false)
  }
  function onDragBlur() {
    finishDrag(true)
  }

  function endDrag() {
    if (drag) {
      try {
        d.stage()?.releasePointerCapture(drag.pointerId)
      } catch {
        /* already released */
      }
    }
    drag = null
    window.removeEventListener('pointermove', onDragMove, true)
    window.removeEventListener('pointerup', onDragEnd, true)
    window.removeEventListener('pointercancel', onDragEnd, true)
    window.removeEventListener('blur', onDragBlur)
  }

  const copyButtonStyle = computed(() => {
    const b = selectionBounds(selection.highlights)
    if (!b) return { display: 'none' }
    const size = 34,
      gap = 8
    const left = selection.corner.endsWith('left') ? b.x - gap - size : b.x + b.width + gap
    const top = selection.corner.startsWith('top') ? b.y - gap - size : b.y + b.height + gap
    return {
      left: `${clamp(left, gap, Math.max(gap, d.surface.width - gap - size))}px`,
      top: `${clamp(top, gap, Math.max(gap, d.surface.height - gap - size))}px`,
    }
  })

  async function writeClipboard(text: string): Promise<boolean> {
    try {
      if (navigator.clipboard?.writeText) {
        await navigator.clipboard.writeText(text)
        return true
      }
    } catch {
      /* fall back to the copy command */
    }
    const ta = document.createElement('textarea')
    ta.value = text
    ta.readOnly = true
    ta.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0'
    document.body.appendChild(ta)
    ta.select()
    let ok = false
    try {
      ok = document.execCommand('copy')
    } catch {
      ok = false
    }
    ta.remove()
    return ok
  }

  function showToast() {
    copyToast.value = true
    clearTimeout(toastTimer)
    toastTimer = window.setTimeout(() => {
      copyToast.value = false
    }, COPY_TOAST_MS)
  }

  async function copySelectionText(source: 'button' | 'shortcut') {
    const text = selection.text.trim()
    if (!text) return
    const ok = await writeClipboard(text)
    if (!ok) {
      pdfLog('text-selection-copy-failed')
      return
    }
    pdfLog('text-selection-copy')
    pdfLog(`text-selection-copy-${source}`)
    if (source === 'button') clearSelection()
    showToast()
  }

  function onWindowCopy(ev: ClipboardEvent) {
    const text = selection.text.trim()
    if (!text || !ev.clipboardData) return
    ev.clipboardData.setData('text/plain', text)
    ev.preventDefault()
  }

  return {
    selection,
    copyToast,
    copyButtonStyle,
    clearTextLayer,
    buildTextModel,
    clearSelection,
    endDrag,
    copySelectionText,
    onDocumentPointerDown,
    onWindowCopy,
    stop: () => clearTimeout(toastTimer),
  }
}
