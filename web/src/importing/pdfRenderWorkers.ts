// Several workers that each open the PDF and draw and encode whole pages
// (pdfPageRender.worker.ts), so that pages are made on several cores and no
// pixels cross threads. `open` answers null where the engine cannot draw
// pdf.js pages in a worker; the caller then draws on its own thread.
import type { RenderWorkerPage, RenderWorkerReply, RenderWorkerRequest } from './pdfPageRender.worker'

export interface WorkerImage {
  bytes: Uint8Array
  width: number
  height: number
  ext: 'png' | 'jpg'
}

export type WorkerTask = Omit<RenderWorkerPage, 'kind'>

export class PageRenderFailure extends Error {
  constructor(
    readonly page: number,
    readonly stage: 'open' | 'render' | 'encode',
    text: string,
  ) {
    super(text)
  }
}

const OPEN_CEILING_MS = 30_000
const LARGE_PDF_BYTES = 64 * 1024 * 1024

export class PdfRenderWorkers {
  private constructor(private readonly workers: Worker[]) {}

  static async open(
    bytes: Uint8Array,
    workerSrc: string,
    options: Record<string, unknown>,
    wanted: number,
  ): Promise<PdfRenderWorkers | null> {
    if (typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return null
    // Each worker parses its own copy of the document: fewer of them for a large file.
    const most = bytes.length > LARGE_PDF_BYTES ? 2 : 4
    const count = Math.max(1, Math.min(most, (navigator.hardwareConcurrency || 2) - 1, wanted))
    let workers: Worker[] = []
    try {
      const { default: RenderWorker } = await import('./pdfPageRender.worker?worker')
      workers = Array.from({ length: count }, () => new RenderWorker())
      const opened = workers.map(
        (w) =>
          new Promise<void>((resolve, reject) => {
            const timer = setTimeout(() => reject(new Error('render worker did not open the document')), OPEN_CEILING_MS)
            w.onmessage = (e: MessageEvent<RenderWorkerReply>) => {
              if (e.data?.kind !== 'opened') return
              clearTimeout(timer)
              if (e.data.ok) resolve()
              else reject(new Error(e.data.error))
            }
            w.onerror = (e) => {
              e.preventDefault()
              clearTimeout(timer)
              reject(new Error(e.message || 'render worker failed'))
            }
            const copy = bytes.slice().buffer
            const request: RenderWorkerRequest = { kind: 'open', bytes: copy, workerSrc, options }
            w.postMessage(request, [copy])
          }),
      )
      await Promise.all(opened)
      return new PdfRenderWorkers(workers)
    } catch {
      for (const w of workers) w.terminate()
      return null
    }
  }

  /**
   * Runs every task, each worker taking the next as it finishes one; `started` is told in task order.
   * Answers the images in task order; the first failure rejects (the other workers stop taking tasks).
   */
  run(tasks: readonly WorkerTask[], started: (index: number) => void): Promise<WorkerImage[]> {
    const out: WorkerImage[] = new Array(tasks.length)
    let next = 0
    let done = 0
    let failed = false
    return new Promise((resolve, reject) => {
      if (!tasks.length) return resolve(out)
      const feed = (w: Worker) => {
        if (failed || next >= tasks.length) return
        const index = next++
        started(index)
        w.onmessage = (e: MessageEvent<RenderWorkerReply>) => {
          const reply = e.data
          if (!reply.ok || reply.kind !== 'page') {
            failed = true
            const text = reply.ok ? 'unexpected reply' : reply.error
            return reject(new PageRenderFailure(tasks[index].page, reply.ok ? 'render' : reply.stage, text))
          }
          out[index] = { bytes: new Uint8Array(reply.bytes), width: reply.width, height: reply.height, ext: reply.ext }
          if (++done === tasks.length) return resolve(out)
          feed(w)
        }
        w.onerror = (e) => {
          e.preventDefault()
          failed = true
          reject(new PageRenderFailure(tasks[index].page, 'render', e.message || 'render worker failed'))
        }
        const request: RenderWorkerRequest = { kind: 'page', ...tasks[index] }
        w.postMessage(request)
      }
      for (const w of this.workers) feed(w)
    })
  }

  dispose(): void {
    for (const w of this.workers) w.terminate()
  }
}
