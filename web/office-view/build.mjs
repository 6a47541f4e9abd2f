// Builds dist/office-view/index.html: the sandboxed page (no studio origin)
// in which the document reader lays out and shows one Word or PowerPoint book.
import { buildInlineFramePage } from '../scripts/inlineFramePage.mjs'

export async function build({ webRoot, dist }) {
  await buildInlineFramePage({
    webRoot,
    dist,
    entry: 'src/docreader/officeViewFrame.ts',
    folder: 'office-view',
    title: 'office view',
    bodyStyle: 'margin:0',
  })
}
