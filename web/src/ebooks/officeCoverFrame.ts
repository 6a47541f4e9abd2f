// The sandboxed page that photographs the first page or slide of one Office
// document. It has no access to the studio page: bytes come in by message and
// only the picture goes back.
import { domToPng } from 'modern-screenshot'
import { renderAsync } from 'docx-preview'
import * as pptxPreview from 'pptx-preview'

interface Request {
  kind: 'qv-office-cover'
  format: 'docx' | 'pptx'
  bytes: ArrayBuffer
}

const frames = (n: number) =>
  new Promise<void>((resolve) => {
    const step = (left: number) => (left <= 0 ? resolve() : requestAnimationFrame(() => step(left - 1)))
    step(n)
  })

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.onload = () => resolve(img)
    img.onerror = () => reject(new Error('image'))
    img.src = url
  })
}

// A very tall first page is cut near A4 proportions from its top.
async function cutTallPage(dataUrl: string, width: number, height: number) {
  if (height <= width * 1.75) return { dataUrl, width, height }
  try {
    const img = await loadImage(dataUrl)
    const newHeight = Math.round(width * 1.414)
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

async function capture(req: Request) {
  const host = document.createElement('div')
  host.style.cssText =
    req.format === 'docx'
      ? 'position:fixed;left:-20000px;top:0;width:1100px;min-height:1200px;background:#fff;'
      : 'position:fixed;left:-20000px;top:0;width:960px;height:540px;background:#000;'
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
    await document.fonts?.ready
    await frames(2)
    const target = host.querySelector<HTMLElement>(
      req.format === 'docx' ? '.docx-cover-wrapper > section.docx-cover, section.docx-cover' : '.slide-wrapper',
    )
    if (!target) return null
    const box = target.getBoundingClientRect()
    const width = Math.max(1, Math.round(target.offsetWidth || box.width))
    const height = Math.max(1, Math.round(target.offsetHeight || box.height))
    const dataUrl = await domToPng(target, {
      scale: 1,
      backgroundColor: req.format === 'docx' ? '#fff' : '#101820',
      maximumCanvasSize: 4_000_000,
      timeout: 20_000,
    })
    return req.format === 'docx' ? await cutTallPage(dataUrl, width, height) : { dataUrl, width, height }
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
  capture(req).then(
    (result) => window.parent.postMessage({ kind: 'qv-office-cover-result', result }, '*'),
    (e: unknown) =>
      window.parent.postMessage({ kind: 'qv-office-cover-result', result: null, error: String((e as Error)?.message ?? e) }, '*'),
  )
})
window.parent.postMessage({ kind: 'qv-office-cover-ready' }, '*')
