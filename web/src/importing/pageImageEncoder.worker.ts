// Encodes one drawn PDF page off the page's thread: PNG, or JPEG where the PNG is large and the JPEG smaller.
// The page hands over its canvas's RGBA pixels and gets the file bytes back.
import { encodePageImage, type PageImageExt } from './pageImageFormat'

export interface EncodeRequest {
  id: number
  width: number
  height: number
  pixels: ArrayBuffer
  jpegTryBytes: number
  jpegQuality: number
}

export type EncodeReply = { id: number; ok: true; bytes: ArrayBuffer; ext: PageImageExt } | { id: number; ok: false; error: string }

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<EncodeRequest>) => void) | null
  postMessage: (m: EncodeReply, t?: Transferable[]) => void
}

async function encode({ id, width, height, pixels, jpegTryBytes, jpegQuality }: EncodeRequest): Promise<void> {
  try {
    const canvas = new OffscreenCanvas(width, height)
    const ctx = canvas.getContext('2d', { alpha: false })
    if (!ctx) throw new Error('no 2d context')
    ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0)
    const image = await encodePageImage((type, quality) => canvas.convertToBlob({ type, quality }), { jpegTryBytes, jpegQuality })
    if (!image) throw new Error('no image')
    const { blob, ext } = image
    canvas.width = 0
    canvas.height = 0
    const bytes = await blob.arrayBuffer()
    scope.postMessage({ id, ok: true, bytes, ext }, [bytes])
  } catch (err) {
    scope.postMessage({ id, ok: false, error: err instanceof Error ? err.message : String(err) })
  }
}

scope.onmessage = (e) => void encode(e.data)
