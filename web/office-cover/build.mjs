// Builds dist/office-cover/index.html: the page that lays out one Office
// document in a sandboxed frame (no studio origin) and answers a picture of
// its first page.
import { buildInlineFramePage } from '../scripts/inlineFramePage.mjs'

export async function build({ webRoot, dist }) {
  await buildInlineFramePage({
    webRoot,
    dist,
    entry: 'src/ebooks/officeCoverFrame.ts',
    folder: 'office-cover',
    title: 'office cover',
    bodyStyle: 'margin:0;background:#fff',
  })
}
