// Builds dist/epub-runtime/: the e-book reader shell, its entry template and its manifest.
import { buildEpubRuntime } from '../scripts/readerShells.mjs'

export const build = buildEpubRuntime
