// Files the lane hands to the studio: real documents from the machine when
// present, generated ones otherwise (the generators are the browser tests' own).
import { execFileSync } from 'node:child_process'
import { existsSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { makePdf } from '../../../web/tests/browser/fixtures/pdf-fixtures.mjs'
import { packageText, shareFileBytes } from '../../../web/tests/browser/fixtures/vyl-fixtures.mjs'

const MACHINE_PDFS = [
  '/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf',
  '/usr/share/doc/libtasn1-doc/libtasn1.pdf',
]

/** A real PDF of this machine's documentation, else a generated two-page one written into `dir`. */
export function realPdf(dir) {
  const found = MACHINE_PDFS.find((p) => existsSync(p))
  if (found) return found
  const file = path.join(dir, 'generated-two-pages.pdf')
  const page = (text) => ({ width: 595, height: 842, content: `BT /F1 36 Tf 72 700 Td (${text}) Tj ET` })
  writeFileSync(file, makePdf({ pages: [page('Lane page one'), page('Lane page two')] }))
  return file
}

/**
 * The first `pages` pages of the real PDF, cut with qpdf into `dir` under the same file name
 * (so the book keeps its title): real content at a size slow engines render quickly.
 */
export function realPdfPages(dir, pages) {
  const source = realPdf(dir)
  const file = path.join(dir, path.basename(source))
  if (file === source) return source
  execFileSync('qpdf', ['--empty', '--pages', source, `1-${pages}`, '--', file])
  return file
}

/** A mono 8 kHz 16-bit WAV tone of `seconds`, its LIST/INFO chunk naming it `title`. */
export function toneWav(dir, fileName, title, seconds) {
  const rate = 8000
  const samples = rate * seconds
  const name = Buffer.from(title + '\0', 'latin1')
  const nameSize = name.length + (name.length % 2)
  const list = Buffer.alloc(20 + nameSize)
  list.write('LIST', 0, 'latin1'); list.writeUInt32LE(12 + nameSize, 4); list.write('INFO', 8, 'latin1')
  list.write('INAM', 12, 'latin1'); list.writeUInt32LE(name.length, 16); name.copy(list, 20)
  const fmt = Buffer.alloc(24)
  fmt.write('fmt ', 0, 'latin1'); fmt.writeUInt32LE(16, 4); fmt.writeUInt16LE(1, 8); fmt.writeUInt16LE(1, 10)
  fmt.writeUInt32LE(rate, 12); fmt.writeUInt32LE(rate * 2, 16); fmt.writeUInt16LE(2, 20); fmt.writeUInt16LE(16, 22)
  const data = Buffer.alloc(8 + samples * 2)
  data.write('data', 0, 'latin1'); data.writeUInt32LE(samples * 2, 4)
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin(i / 8) * 2000), 8 + i * 2)
  const head = Buffer.alloc(12)
  head.write('RIFF', 0, 'latin1'); head.writeUInt32LE(4 + fmt.length + list.length + data.length, 4); head.write('WAVE', 8, 'latin1')
  const file = path.join(dir, fileName)
  writeFileSync(file, Buffer.concat([head, fmt, list, data]))
  return file
}

/** A share file (.vylx) of a small package book titled `title`, written without an access code. */
export async function shareFile(dir, fileName, title) {
  const file = path.join(dir, fileName)
  writeFileSync(file, await shareFileBytes({ title, fileName: `${title}.vyl`, packageText: packageText(title, 2) }, ''))
  return file
}
