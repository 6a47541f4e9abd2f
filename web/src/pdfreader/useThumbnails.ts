// The thumbnail pass: every page drawn small, one after the other, at the side
// bar's width; a new pass (or a new document) ends the running one.
import { reactive, type Ref, type ShallowRef } from 'vue'
import type { PdfDoc, PdfPage } from './pdfTypes'
import { thumbnailWidth } from './readerMath'

const THUMB_DELAY = 180

export function useThumbnails(doc: ShallowRef<PdfDoc | null>, sidebarWidth: Ref<number>, root: () => HTMLElement | null) {
  const thumbs = reactive<{ url: string; ratio: number }[]>([])
  let generation = 0
  let timer = 0

  function schedule(delay = THUMB_DELAY) {
    clearTimeout(timer)
    timer = window.setTimeout(() => {
      void render()
    }, delay)
  }

  async function render() {
    const gen = ++generation
    const d = doc.value
    if (!d) return
    const width = thumbnailWidth(sidebarWidth.value, Math.max(1, window.devicePixelRatio || 1))
    for (let n = 1; n <= d.numPages; n++) {
      if (gen !== generation) return
      let p: PdfPage | null = null
      try {
        p = await d.getPage(n)
        if (gen !== generation) return
        const unit = p.getViewport({ scale: 1 })
        const viewport = p.getViewport({ scale: width / unit.width })
        const c = document.createElement('canvas')
        c.width = Math.max(1, Math.round(viewport.width))
        c.height = Math.max(1, Math.round(viewport.height))
        const ctx = c.getContext('2d', { alpha: false })
        if (ctx) {
          ctx.fillStyle = '#ffffff'
          ctx.fillRect(0, 0, c.width, c.height)
          await p.render({ canvas: c, canvasContext: ctx, viewport }).promise
          if (gen !== generation) return
          thumbs[n - 1] = { url: c.toDataURL('image/png'), ratio: unit.width / unit.height }
        }
        c.width = 0
        c.height = 0
      } catch {
        /* a thumbnail that fails stays a placeholder */
      } finally {
        p?.cleanup()
      }
      await new Promise((r) => setTimeout(r, 0))
    }
    if (gen === generation) root()?.setAttribute('data-thumbnails-done', String(d.numPages))
  }

  function reset() {
    generation++
    clearTimeout(timer)
    thumbs.splice(0)
    root()?.removeAttribute('data-thumbnails-done')
  }

  return { thumbs, schedule, reset, stop: () => clearTimeout(timer) }
}
