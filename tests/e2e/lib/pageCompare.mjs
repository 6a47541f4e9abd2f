// How faithfully the studio drew a PDF page: a crop of the screen against Poppler's rendering of the same page
// at the same pixel size. Thin strokes that vanish, or letters that are wrong, lower both figures:
// `similarity` is the correlation of the two images' darkness after a 3 × 3 blur (so a sub-pixel shift costs
// little), `ink` the ratio of their total darkness (1 = as much ink as Poppler draws).
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { correlation, decodePng } from './png.mjs'

function darkness(img, box) {
  const out = new Float64Array(box.width * box.height)
  for (let y = 0; y < box.height; y++)
    for (let x = 0; x < box.width; x++) {
      const i = ((box.y + y) * img.width + (box.x + x)) * img.channels
      out[y * box.width + x] = 255 - (0.299 * img.px[i] + 0.587 * img.px[i + 1] + 0.114 * img.px[i + 2])
    }
  return out
}

function blur3(values, width, height) {
  const out = new Float64Array(values.length)
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      let sum = 0
      let n = 0
      for (let dy = -1; dy <= 1; dy++)
        for (let dx = -1; dx <= 1; dx++) {
          const yy = y + dy
          const xx = x + dx
          if (yy < 0 || yy >= height || xx < 0 || xx >= width) continue
          sum += values[yy * width + xx]
          n++
        }
      out[y * width + x] = sum / n
    }
  return out
}

/**
 * `screen`: a PNG screenshot; `box`: the page's rectangle on it in device pixels; the page `pageNumber` of
 * `pdfPath` is rendered by pdftoppm at exactly that size.
 */
export function compareWithPoppler(screen, box, pdfPath, pageNumber) {
  const rect = { x: Math.round(box.x), y: Math.round(box.y), width: Math.round(box.width), height: Math.round(box.height) }
  const shot = decodePng(screen)
  const dir = mkdtempSync(path.join(tmpdir(), 'qv-poppler-'))
  try {
    const stem = path.join(dir, 'page')
    execFileSync('pdftoppm', ['-f', String(pageNumber), '-l', String(pageNumber), '-scale-to-x', String(rect.width), '-scale-to-y', String(rect.height), '-png', '-singlefile', pdfPath, stem])
    const ref = decodePng(readFileSync(`${stem}.png`))
    const width = Math.min(rect.width, ref.width)
    const height = Math.min(rect.height, ref.height)
    const a = darkness(shot, { ...rect, width, height })
    const b = darkness(ref, { x: 0, y: 0, width, height })
    const inkA = a.reduce((s, v) => s + v, 0)
    const inkB = b.reduce((s, v) => s + v, 0)
    return {
      similarity: Math.round(correlation(blur3(a, width, height), blur3(b, width, height)) * 1000) / 1000,
      ink: Math.round((inkA / Math.max(1, inkB)) * 1000) / 1000,
      size: `${width}x${height}`,
    }
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}
