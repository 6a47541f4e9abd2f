// Builds dist/pdf-runtime/: the PDF reader shell with pdf.js, its worker and its manifest.
import { buildPdfRuntime } from '../scripts/readerShells.mjs'

export const build = buildPdfRuntime
