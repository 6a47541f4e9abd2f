// The sandboxed page that photographs the first page or slide of one Office
// document. It has no access to the studio page: bytes come in by message and
// only the picture goes back.
import { createContext, domToPng } from 'modern-screenshot'
import { renderAsync } from 'docx-preview'
import * as pptxPreview from 'pptx-preview'
import { entityRefusals, installXmlEntityGuard } from '../shared/xmlEntityGuard'
import { keepFirstPage } from './officeFirstPage'

// The previews parse every XML part of the document with this page's parser: none with entity
// declarations reaches it. A refusal is reported as such, whatever the library made of the error.
installXmlEntityGuard()

interface Request {
  kind: 'qv-office-cover'
  format: 'docx' | 'pptx'
  bytes: ArrayBuffer
}

// A frame outside the visible area may get no animation frames at all (the
// engine throttles them), so each wait also ends after a short time.
const oneFrame = () =>
  new Promise<void>((resolve) => {
    requestAnimationFrame(() => resolve())
    setTimeout(resolve, 50)
  })
async function frames(n: number) {
  for (let i = 0; i < n; i++) await oneFrame()
}
const settled = <T>(p: Promise<T> | undefined, ms: number) => Promise.race([p, new Promise<void>((r) => setTimeout(r, ms))])

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.onload = () => resolve(img)
    img.onerror = () => reject(new Error('image'))
    img.src = url
  })
}

// A very tall first page is cut near A4 proportions from its top.
const FIRST_PAGE_RATIO = 1.414
const TALL_PAGE = 1.75
async function cutTallPage(dataUrl: string, width: number, height: number) {
  if (height <= width * TALL_PAGE) return { dataUrl, width, height }
  try {
    const img = await loadImage(dataUrl)
    const newHeight = Math.round(width * FIRST_PAGE_RATIO)
    const sourceHeight = Math.min(img.naturalHeight, (newHeight * img.naturalHeight) / height)
    const canvas = document.createElement('canvas')
    canvas.width = width
    canvas.height = newHeight
    const ctx = canvas.getContext('2d')!
    ctx.fillStyle = '#fff'
    ctx.fillRect(0, 0, width, newHeight)
    ctx.drawImage(img, 0, 0, img.naturalWidth, sourceHeight, 0, 0, width, newHeight)
    return { dataUrl: canvas.toDataURL('image/png'), width, height: newHeight }
  } catch {
    return { dataUrl, width, height }
  }
}

// What the document reader shows behind a page or slide that paints no background of its own.
const BACKDROP = '#fff'

async function capture(req: Request) {
  const host = document.createElement('div')
  host.style.cssText =
    req.format === 'docx'
      ? `position:fixed;left:-20000px;top:0;width:1100px;min-height:1200px;background:${BACKDROP};`
      : `position:fixed;left:-20000px;top:0;width:960px;height:540px;background:${BACKDROP};`
  document.body.appendChild(host)
  let previewer: { destroy?: () => void } | null = null
  try {
    await frames(2)
    const bytes = new Uint8Array(req.bytes)
    if (req.format === 'docx') {
      await renderAsync(bytes, host, host, {
        className: 'docx-cover',
        inWrapper: true,
        breakPages: true,
        ignoreLastRenderedPageBreak: false,
        renderHeaders: true,
        renderFooters: true,
        renderFootnotes: true,
        renderEndnotes: true,
        useBase64URL: true,
      })
    } else {
      const mod = pptxPreview as unknown as Record<string, unknown> & { default?: Record<string, unknown> }
      const init = (mod.init ?? mod.default?.init) as
        ((el: HTMLElement, o: object) => { preview: (b: ArrayBuffer) => Promise<unknown>; destroy?: () => void }) | undefined
      if (typeof init !== 'function') throw new Error('PowerPoint 预览引擎加载失败。')
      const p = init(host, { width: 960, height: 540, mode: 'slide' })
      previewer = p
      await p.preview(req.bytes)
    }
    await settled(document.fonts?.ready, 3000)
    await frames(2)
    // A slide is photographed whole: its background, master and layout shapes sit beside the slide's
    // own shapes, so the slide's shape layer alone would leave them out.
    const target = host.querySelector<HTMLElement>(
      req.format === 'docx'
        ? '.docx-cover-wrapper > section.docx-cover, section.docx-cover'
        : '.pptx-preview-slide-wrapper, .slide-wrapper',
    )
    if (!target) return null
    // Only what the cover shows is photographed: a document without page breaks lays out as one long
    // page, and copying the styles of all of it took longer than the capture may.
    if (req.format === 'pptx') keepFirstPage(target, target.offsetHeight)
    else if (target.offsetHeight > target.offsetWidth * TALL_PAGE) keepFirstPage(target, Math.round(target.offsetWidth * FIRST_PAGE_RATIO))
    const box = target.getBoundingClientRect()
    const width = Math.max(1, Math.round(target.offsetWidth || box.width))
    const height = Math.max(1, Math.round(target.offsetHeight || box.height))
    const context = await createContext(target, {
      scale: 1,
      backgroundColor: BACKDROP,
      maximumCanvasSize: 4_000_000,
      timeout: 20_000,
    })
    // The screenshot library reads default styles from a helper frame of its own; inside this
    // sandboxed page such a frame gets another opaque origin and cannot be read, so this page's
    // own window serves (its probe elements are added and removed again at once).
    ;(context as unknown as { sandbox: unknown }).sandbox = { contentWindow: window, remove: () => {} }
    const dataUrl = await domToPng(context)
    // The stored size is the picture's own: a scaled slide lays out smaller than it is photographed.
    const photo = await loadImage(dataUrl).catch(() => null)
    const size = photo ? { width: photo.naturalWidth || width, height: photo.naturalHeight || height } : { width, height }
    return req.format === 'docx' ? await cutTallPage(dataUrl, size.width, size.height) : { dataUrl, ...size }
  } finally {
    try {
      previewer?.destroy?.()
    } catch {
      /* already gone */
    }
    host.remove()
  }
}

window.addEventListener('message', (event: MessageEvent) => {
  if (event.source !== window.parent) return
  const req = event.data as Request
  if (!req || req.kind !== 'qv-office-cover' || !(req.bytes instanceof ArrayBuffer)) return
  const refusedBefore = entityRefusals()
  const refused = () => entityRefusals() > refusedBefore
  capture(req).then(
    (result) => window.parent.postMessage({ kind: 'qv-office-cover-result', result: refused() ? null : result, refused: refused() }, '*'),
    (e: unknown) =>
      window.parent.postMessage(
        { kind: 'qv-office-cover-result', result: null, refused: refused(), error: String((e as Error)?.message ?? e) },
        '*',
      ),
  )
})
window.parent.postMessage({ kind: 'qv-office-cover-ready' }, '*')
