// Zoom and rotation: steps from the shown scale, the preset menu, a typed
// percentage, and quarter turns.
import type { Ref } from 'vue'
import { pdfLog } from './diagnostics'
import { customZoom, normalizeRotation, presetScale, zoomFrom } from './readerMath'

export interface ReaderZoomDeps {
  docOpen: Ref<boolean>
  fit: Ref<boolean>
  manualScale: Ref<number>
  effectiveScale: Ref<number>
  rotation: Ref<number>
  zoomMenuOpen: Ref<boolean>
  clearSelection: () => void
}

export function useReaderZoom(d: ReaderZoomDeps) {
  function zoomBy(direction: 1 | -1) {
    if (!d.docOpen.value) return
    pdfLog(direction > 0 ? 'zoom-in' : 'zoom-out', d.effectiveScale.value)
    d.manualScale.value = zoomFrom(d.effectiveScale.value, direction)
    d.fit.value = false
  }
  function applyPreset(kind: 'fit' | 'original' | number) {
    pdfLog('zoom-preset', kind)
    if (kind === 'fit') d.fit.value = true
    else {
      d.manualScale.value = kind === 'original' ? 1 : presetScale(kind)
      d.fit.value = false
    }
    d.zoomMenuOpen.value = false
  }
  function applyCustomZoom(typed: string) {
    const s = customZoom(typed)
    pdfLog('zoom-custom', typed)
    if (s !== null) {
      d.manualScale.value = s
      d.fit.value = false
    }
    d.zoomMenuOpen.value = false
  }
  function rotate(delta: 90 | -90) {
    if (!d.docOpen.value) return
    pdfLog(delta > 0 ? 'rotate-right' : 'rotate-left')
    d.rotation.value = normalizeRotation(d.rotation.value + delta)
    d.clearSelection()
  }
  return { zoomBy, applyPreset, applyCustomZoom, rotate }
}
