// pdf.js and its viewer module, loaded once per page with the worker, cMaps and
// standard fonts shipped inside the studio's own assets. The stand-alone PDF
// reader page sets its own worker address and the cMap and font folders it
// carries next to its shell.
import { ensureStreamIteration } from './streamIteration'

type PdfJs = typeof import('pdfjs-dist')
type PdfViewer = typeof import('pdfjs-dist/web/pdf_viewer.mjs')

let pdfJsPromise: Promise<PdfJs> | null = null
let viewerPromise: Promise<PdfViewer> | null = null
let workerOverride: string | null = null

/** Addresses of the shipped cMaps and standard fonts (copied next to the build's assets). */
export const PDF_CMAP_URL = new URL('/assets/pdfjs/cmaps/', window.location.href).href
export const PDF_STANDARD_FONT_URL = new URL('/assets/pdfjs/standard_fonts/', window.location.href).href
export const PDF_WASM_URL = new URL('/assets/pdfjs/wasm/', window.location.href).href
export const PDF_ICC_URL = new URL('/assets/pdfjs/iccs/', window.location.href).href

/** Where pdf.js finds its data; only the studio carries the decoders and colour profiles. */
export interface PdfDataFolders {
  cMapUrl: string
  standardFontDataUrl: string
  wasmUrl?: string
  iccUrl?: string
}

export const STUDIO_PDF_DATA_FOLDERS: PdfDataFolders = {
  cMapUrl: PDF_CMAP_URL,
  standardFontDataUrl: PDF_STANDARD_FONT_URL,
  wasmUrl: PDF_WASM_URL,
  iccUrl: PDF_ICC_URL,
}
let dataFolders: PdfDataFolders | null = STUDIO_PDF_DATA_FOLDERS

/** Makes `url` pdf.js's worker, now or when pdf.js loads later. */
export function setPdfWorkerSource(url: string): void {
  workerOverride = url
  void pdfJsPromise?.then((pdfjs) => {
    pdfjs.GlobalWorkerOptions.workerSrc = url
  })
}

/** The data folders of this page; null for a page that carries none (pdf.js then uses its built-in fallbacks). */
export function setPdfDataFolders(folders: PdfDataFolders | null): void {
  dataFolders = folders
}

async function defaultWorkerSource(): Promise<string> {
  if (workerOverride) return workerOverride
  // pdf.js's worker with stream iteration added first (see pdfWorkerEntry.ts).
  return (await import('./pdfWorkerEntry?worker&url')).default
}

export function loadPdfJs(): Promise<PdfJs> {
  if (!pdfJsPromise) {
    // A page's text is read with `for await` over a stream: WebKitGTK needs the iteration added first.
    ensureStreamIteration()
    pdfJsPromise = Promise.all([import('pdfjs-dist'), defaultWorkerSource()]).then(([pdfjs, workerUrl]) => {
      pdfjs.GlobalWorkerOptions.workerSrc = workerOverride ?? workerUrl
      const setLevel = (pdfjs as unknown as { setVerbosityLevel?: (level: number) => void }).setVerbosityLevel
      if (typeof setLevel === 'function') setLevel(pdfjs.VerbosityLevel.ERRORS)
      // The viewer module finds pdf.js through this global.
      ;(globalThis as unknown as { pdfjsLib?: PdfJs }).pdfjsLib = pdfjs
      return pdfjs
    })
    pdfJsPromise.catch(() => {
      pdfJsPromise = null
    })
  }
  return pdfJsPromise
}

export function loadPdfViewer(): Promise<PdfViewer> {
  if (!viewerPromise) {
    viewerPromise = loadPdfJs().then(() => import('pdfjs-dist/web/pdf_viewer.mjs'))
    viewerPromise.catch(() => {
      viewerPromise = null
    })
  }
  return viewerPromise
}

/** Document options that point pdf.js at the shipped data. */
export function pdfDocumentOptions(data: Uint8Array) {
  if (!dataFolders) return { data, verbosity: 0 }
  return { data, ...dataFolders, cMapPacked: true, verbosity: 0 }
}
