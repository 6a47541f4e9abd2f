// Reading the text of a QR code out of an image file: the web view's barcode
// detector when it has one, else jsQR over the image drawn on white.
import jsQR from 'jsqr'

export const QR_NOT_IMAGE = '请拖入 PNG、JPG、WebP 等二维码图片。'
export const QR_READ_FAILED = '无法读取二维码图片'
export const QR_LOAD_FAILED = '无法加载二维码图片'
export const QR_NOT_FOUND = '没有识别到二维码内容，请确认图片清晰且二维码完整。'
const IMAGE_NAME = /\.(png|jpe?g|webp|bmp|gif|avif|svg)$/i
const MAX_SIDE = 2400

export function isQrImageFile(file: Pick<File, 'name' | 'type'>): boolean {
  return (file.type ?? '').toLowerCase().startsWith('image/') || IMAGE_NAME.test(file.name)
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error(QR_READ_FAILED)))
    reader.onerror = () => reject(new Error(QR_READ_FAILED))
    reader.readAsDataURL(file)
  })
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.onload = () => resolve(img)
    img.onerror = () => reject(new Error(QR_LOAD_FAILED))
    img.src = src
  })
}

interface DetectorLike {
  detect(source: CanvasImageSource): Promise<{ rawValue?: string }[]>
}
type DetectorCtor = new (options: { formats: string[] }) => DetectorLike

async function detectNatively(img: HTMLImageElement): Promise<string> {
  const Detector = (globalThis as { BarcodeDetector?: DetectorCtor }).BarcodeDetector
  if (!Detector) return ''
  try {
    const found = await new Detector({ formats: ['qr_code'] }).detect(img)
    return String(found[0]?.rawValue ?? '').trim()
  } catch {
    return ''
  }
}

/** jsQR over the image scaled to at most 2400 px, drawn on white (a transparent ground reads as light). */
export function decodeWithJsQr(img: CanvasImageSource & { naturalWidth: number; naturalHeight: number }): string {
  const scale = Math.min(1, MAX_SIDE / Math.max(img.naturalWidth, img.naturalHeight, 1))
  const width = Math.max(1, Math.round(img.naturalWidth * scale))
  const height = Math.max(1, Math.round(img.naturalHeight * scale))
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const ctx = canvas.getContext('2d', { willReadFrequently: true })
  if (!ctx) return ''
  ctx.fillStyle = '#ffffff'
  ctx.fillRect(0, 0, width, height)
  ctx.drawImage(img, 0, 0, width, height)
  return decodeQrPixels(ctx.getImageData(0, 0, width, height).data, width, height)
}

/** Both inversions are tried: a light code on a dark ground reads too. */
export function decodeQrPixels(rgba: Uint8ClampedArray, width: number, height: number): string {
  return (jsQR(rgba, width, height, { inversionAttempts: 'attemptBoth' })?.data ?? '').trim()
}

export async function decodeQrFromImage(file: File): Promise<string> {
  if (!isQrImageFile(file)) throw new Error(QR_NOT_IMAGE)
  const img = await loadImage(await readDataUrl(file))
  const text = (await detectNatively(img)) || decodeWithJsQr(img)
  if (!text) throw new Error(QR_NOT_FOUND)
  return text
}
