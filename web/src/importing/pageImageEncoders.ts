// A few workers that encode drawn PDF pages while the next page is drawn. PNG encoding of a 2,000 px page
// costs as much as drawing it, and on the page's thread the two take turns; here they overlap, and pages
// are encoded on several cores. Where workers or OffscreenCanvas are missing (or fail a first tiny job),
// `create` answers null and the caller encodes on its own thread.
import type { EncodeReply, EncodeRequest } from './pageImageEncoder.worker'

export interface EncodedBytes {
  bytes: Uint8Array
  ext: 'png' | 'jpg'
}

type Pending = { resolve: (v: EncodedBytes) => void; reject: (e: Error) => void }

export class PageImageEncoders {
  private readonly idle: Worker[]
  private readonly waiting: (() => void)[] = []
  private readonly busy = new Map<Worker, Pending>()

  private constructor(private readonly workers: Worker[]) {
    this.idle = [...workers]
    for (const w of workers) {
      w.onmessage = (e: MessageEvent<EncodeReply>) => {
        const reply = e.data
        this.finish(w, (p) =>
          reply.ok ? p.resolve({ bytes: new Uint8Array(reply.bytes), ext: reply.ext }) : p.reject(new Error(reply.error)),
        )
      }
      w.onerror = (e) => {
        e.preventDefault()
        this.finish(w, (p) => p.reject(new Error(e.message || 'encoder worker failed')))
      }
    }
  }

  /** Workers for this machine, or null where the page cannot encode off its thread. */
  static async create(): Promise<PageImageEncoders | null> {
    if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return null
    let encoders: PageImageEncoders | null = null
    try {
      const { default: EncoderWorker } = await import('./pageImageEncoder.worker?worker')
      const count = Math.max(1, Math.min(3, (navigator.hardwareConcurrency || 2) - 1))
      encoders = new PageImageEncoders(Array.from({ length: count }, () => new EncoderWorker()))
      const probe = document.createElement('canvas')
      probe.width = probe.height = 1
      const { answer } = await encoders.encode(probe, Infinity, 0.8)
      const out = await Promise.race([answer, new Promise<null>((r) => setTimeout(() => r(null), 5000))])
      if (!out || out.bytes.length === 0) throw new Error('encoder probe failed')
      return encoders
    } catch {
      encoders?.dispose()
      return null
    }
  }

  /**
   * Waits for a free worker and hands it a copy of the canvas's pixels (the canvas may be drawn again at
   * once). The copy is read synchronously: with `createImageBitmap(canvas)` WebKitGTK now and then handed
   * the worker a black page (the canvas is resized and drawn again at once for the next image).
   */
  async encode(canvas: HTMLCanvasElement, jpegTryBytes: number, jpegQuality: number): Promise<{ answer: Promise<EncodedBytes> }> {
    while (!this.idle.length) await new Promise<void>((r) => this.waiting.push(r))
    const worker = this.idle.pop()!
    let pixels: ImageData
    try {
      const ctx = canvas.getContext('2d')
      if (!ctx) throw new Error('no 2d context')
      pixels = ctx.getImageData(0, 0, canvas.width, canvas.height)
    } catch (e) {
      this.release(worker)
      throw e
    }
    const answer = new Promise<EncodedBytes>((resolve, reject) => this.busy.set(worker, { resolve, reject }))
    const request: EncodeRequest = {
      id: 0,
      width: pixels.width,
      height: pixels.height,
      pixels: pixels.data.buffer as ArrayBuffer,
      jpegTryBytes,
      jpegQuality,
    }
    worker.postMessage(request, [request.pixels])
    return { answer }
  }

  dispose(): void {
    for (const w of this.workers) {
      this.finish(w, (p) => p.reject(new Error('encoder closed')))
      w.terminate()
    }
  }

  private finish(worker: Worker, settle: (p: Pending) => void): void {
    const p = this.busy.get(worker)
    if (!p) return
    this.busy.delete(worker)
    this.release(worker)
    settle(p)
  }

  private release(worker: Worker): void {
    this.idle.push(worker)
    this.waiting.shift()?.()
  }
}
