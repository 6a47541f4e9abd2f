// The Word half of the view frame: docx-preview lays the document out once as a
// scrolling column of pages; zoom is a CSS scale of that column ("width" fits
// the page to the window), a mouse press outside text pans, and the scroll
// position is reported for saving.
import { renderAsync } from 'docx-preview'
import * as R from './docReaderRules'

const TEXT_TAGS = new Set(
  'P SPAN A B I U S EM STRONG SMALL SUB SUP CODE PRE BLOCKQUOTE LI TD TH DT DD H1 H2 H3 H4 H5 H6 FIGCAPTION LABEL'.split(' '),
)
const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()))

export function createWordView(word: HTMLElement, body: HTMLElement, post: (msg: Record<string, unknown>) => void) {
  let zoom = 1
  let mode: 'width' | 'manual' = 'width'
  let pageWidth = 0

  // The scaled column sits in a box of its scaled size that clips the unscaled layout box: the scroll
  // area is then exactly the shown pages, so a page fitted to the window's width leaves no sideways
  // overflow (the box is centred, which keeps the scale's origin at the top centre of the column).
  const fitBox = body.parentElement!
  function sizeBox() {
    if (!pageWidth) return
    fitBox.style.width = `${pageWidth * zoom}px`
    fitBox.style.height = `${body.offsetHeight * zoom}px`
  }
  new ResizeObserver(sizeBox).observe(body)
  function apply() {
    body.style.transform = zoom === 1 ? '' : `scale(${zoom})`
    sizeBox()
    post({ type: 'word', zoom, pageWidth })
  }
  function fitWidth() {
    if (!pageWidth) return
    mode = 'width'
    zoom = R.wordWidthZoom(word.clientWidth, pageWidth)
    apply()
  }
  function step(delta: number) {
    mode = 'manual'
    zoom = R.wordStepZoom(zoom, delta)
    apply()
  }

  let scrollPost = 0
  word.addEventListener('scroll', () => {
    if (scrollPost) return
    scrollPost = requestAnimationFrame(() => {
      scrollPost = 0
      post({ type: 'scroll', top: word.scrollTop, height: word.scrollHeight, client: word.clientHeight })
    })
  })
  word.addEventListener(
    'wheel',
    (e) => {
      if (!(e.ctrlKey || e.altKey)) return
      e.preventDefault()
      step(e.deltaY < 0 ? R.WORD_ZOOM.step : -R.WORD_ZOOM.step)
    },
    { passive: false },
  )
  let pan: { id: number; x: number; y: number; left: number; top: number; on: boolean } | null = null
  word.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'mouse' || e.button !== 0) return
    for (let el = e.target as HTMLElement | null; el && el !== word; el = el.parentElement) if (TEXT_TAGS.has(el.tagName)) return
    pan = { id: e.pointerId, x: e.clientX, y: e.clientY, left: word.scrollLeft, top: word.scrollTop, on: false }
  })
  word.addEventListener('pointermove', (e) => {
    if (!pan || pan.id !== e.pointerId) return
    const dx = e.clientX - pan.x
    const dy = e.clientY - pan.y
    if (!pan.on && Math.hypot(dx, dy) < R.DRAG_DISTANCE) return
    pan.on = true
    word.scrollLeft = pan.left - dx
    word.scrollTop = pan.top - dy
  })
  for (const t of ['pointerup', 'pointercancel']) word.addEventListener(t, () => (pan = null))

  return {
    async render(bytes: ArrayBuffer, scrollFraction: number) {
      await renderAsync(new Uint8Array(bytes), body, body, {
        className: 'docx',
        inWrapper: true,
        breakPages: true,
        ignoreLastRenderedPageBreak: false,
        renderHeaders: true,
        renderFooters: true,
        renderFootnotes: true,
        renderEndnotes: true,
        useBase64URL: false,
      })
      const page = body.querySelector<HTMLElement>('section.docx') ?? body.querySelector<HTMLElement>('section')
      pageWidth = page && page.offsetWidth > 0 ? page.offsetWidth : body.scrollWidth
      // The column is exactly one page wide (the wrapper's side padding is dropped).
      body.style.width = `${pageWidth}px`
      fitWidth()
      await nextFrame()
      if (scrollFraction > 0) word.scrollTop = R.restoredScrollTop(scrollFraction, word.scrollHeight, word.clientHeight)
    },
    zoom(value: number | 'width' | 'one') {
      if (!pageWidth) return
      if (value === 'width') fitWidth()
      else if (value === 'one') {
        mode = 'manual'
        zoom = 1
        apply()
      } else step(value)
    },
    resize() {
      if (mode === 'width') fitWidth()
    },
  }
}
