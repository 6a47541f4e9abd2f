// Writing an EPUB 3 file from the chapters of a plain text.
import { strToU8, zipSync, type Zippable } from 'fflate'
import { base64ToBytes } from '../bookfiles/base64'
import type { TxtChapter } from './txtChapters'

export const TXT_STYLES =
  'body{font-family:serif;line-height:1.85;margin:8%;color:#222}h1{text-align:center;font-size:1.35em;margin:0 0 2em}p{text-indent:2em;margin:0 0 1em;white-space:normal}'
const XML_DECL = '<?xml version="1.0" encoding="utf-8"?>'

// Characters XML 1.0 forbids: C0 controls other than tab, line feed and carriage
// return, U+FFFE/U+FFFF, and surrogates without their pair. A text file may hold
// any of them, and one in a chapter makes the reader refuse the whole book.
const XML_FORBIDDEN =
  /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g

/** Controls are dropped; a lone surrogate becomes U+FFFD so the reader still sees a character was there. */
export function xmlSafeText(s: string): string {
  return String(s ?? '').replace(XML_FORBIDDEN, (c) => (c.length === 1 && c >= '\uD800' && c <= '\uDFFF' ? '\uFFFD' : ''))
}

export function escapeXml(s: string): string {
  return xmlSafeText(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!)
}

export const chapterFileName = (i: number) => `chapter-${String(i + 1).padStart(3, '0')}.xhtml`

/** A text with no chapter still needs one spine item to be a valid EPUB. */
export function ensureChapters(chapters: TxtChapter[], fallbackTitle = '正文'): TxtChapter[] {
  return chapters.length ? chapters : [{ title: fallbackTitle, text: '' }]
}

export function chapterXhtml(ch: TxtChapter): string {
  const t = escapeXml(ch.title)
  const paras = ch.text
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean)
    .map((p) => `<p>${escapeXml(p).replace(/\n/g, '<br/>\n')}</p>`)
  const body = paras.length ? paras.join('\n') : '<p></p>'
  return (
    `${XML_DECL}\n` +
    `<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>${t}</title>` +
    `<link rel="stylesheet" type="text/css" href="styles.css"/></head><body><h1>${t}</h1>${body}</body></html>`
  )
}

function navXhtml(title: string, chapters: TxtChapter[]): string {
  const items = chapters.map((c, i) => `<li><a href="${chapterFileName(i)}">${escapeXml(c.title)}</a></li>`).join('')
  return (
    `${XML_DECL}<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>${escapeXml(title)}</title></head>` +
    `<body><nav epub:type="toc" id="toc"><ol>${items}</ol></nav></body></html>`
  )
}

function opf(title: string, author: string, chapters: TxtChapter[]): string {
  const modified = new Date().toISOString().replace(/\.\d{3}Z$/, 'Z')
  const uuid = typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`
  const creator = author ? `<dc:creator>${escapeXml(author)}</dc:creator>` : ''
  const items = chapters
    .map((_, i) => `<item id="${chapterFileName(i)}" href="${chapterFileName(i)}" media-type="application/xhtml+xml"/>`)
    .join('')
  const refs = chapters.map((_, i) => `<itemref idref="${chapterFileName(i)}"/>`).join('')
  return (
    `${XML_DECL}<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="bookid">` +
    `<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="bookid">urn:uuid:${uuid}</dc:identifier>` +
    `<dc:title>${escapeXml(title)}</dc:title><dc:language>zh</dc:language>${creator}` +
    `<meta property="dcterms:modified">${modified}</meta></metadata>` +
    `<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>` +
    `<item id="styles" href="styles.css" media-type="text/css"/>` +
    `<item id="cover-image" href="cover.png" media-type="image/png" properties="cover-image"/>${items}</manifest>` +
    `<spine>${refs}</spine></package>`
  )
}

export function dataUrlBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(',')
  if (!dataUrl.startsWith('data:') || comma < 0) return new Uint8Array(0)
  return base64ToBytes(dataUrl.slice(comma + 1))
}

export function buildTxtEpub(input: TxtChapter[], title: string, author: string, coverDataUrl: string): Uint8Array {
  const chapters = ensureChapters(input)
  const files: Zippable = {
    mimetype: [strToU8('application/epub+zip'), { level: 0 }],
    'META-INF/container.xml': strToU8(
      '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">' +
        '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>',
    ),
    'OEBPS/styles.css': strToU8(TXT_STYLES),
    'OEBPS/nav.xhtml': strToU8(navXhtml(title, chapters)),
    'OEBPS/content.opf': strToU8(opf(title, author, chapters)),
    'OEBPS/cover.png': dataUrlBytes(coverDataUrl),
  }
  chapters.forEach((c, i) => {
    files[`OEBPS/${chapterFileName(i)}`] = strToU8(chapterXhtml(c))
  })
  return zipSync(files, { level: 6 })
}
