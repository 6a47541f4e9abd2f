// Finding title, author and chapters in a plain text.
export interface TxtChapter {
  title: string
  text: string
}
export interface TxtSplit {
  chapters: TxtChapter[]
  title: string
  author: string
}

export const FIELD_LINE_SCAN = 40
export const FALLBACK_CHUNK = 14_000
export const HEADING_MAX = 100

const TITLE_FIELD = /^\s*(?:书名|标题|title)\s*[:：]\s*(.+)$/i
const AUTHOR_FIELD = /^\s*(?:作者|author)\s*[:：]\s*(.+)$/i
const ANY_FIELD = /^\s*(?:书名|标题|title|作者|author)\s*[:：]/i
const WEB_ADDRESS = /https?:\/\//i
// One compiled pattern, tested once per line.
const HEADING =
  /^(?:第[零〇一二三四五六七八九十百千万两0-9]+[章节回集卷部篇]|序章|楔子|引子|前言|正文|尾声|后记|番外|附录|chapter\s+[a-z0-9]+)(?:(?:\s*[-:：.、]\s*|\s+).{0,88})?$/iu

export function cleanText(text: string): string {
  return String(text ?? '')
    .replace(/^\ufeff/, '')
    .replace(/\r\n?/g, '\n')
    .replace(/[\u0000\u000b\u000c]/g, '')
    .trim()
}

/** The heading title of a line, or null when the line is no heading. */
export function headingOf(line: string): string | null {
  const collapsed = line.trim().replace(/[ \u3000]+/g, ' ')
  if (!collapsed || [...collapsed].length > HEADING_MAX || WEB_ADDRESS.test(collapsed)) return null
  return HEADING.test(collapsed) ? collapsed : null
}

function paragraphsOf(text: string): string[] {
  return text
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean)
}

export function splitTxtChapters(input: string): TxtSplit {
  const text = cleanText(input)
  const lines = text ? text.split('\n') : []
  let title = ''
  let author = ''
  for (const line of lines.slice(0, FIELD_LINE_SCAN)) {
    if (!title) title = TITLE_FIELD.exec(line)?.[1]?.trim() ?? ''
    if (!author) author = AUTHOR_FIELD.exec(line)?.[1]?.trim() ?? ''
  }
  const headings: { at: number; title: string }[] = []
  lines.forEach((line, at) => {
    const h = headingOf(line)
    if (h !== null) headings.push({ at, title: h })
  })
  const chapters: TxtChapter[] = []
  if (headings.length) {
    const preface = lines.slice(0, headings[0].at)
    const withoutFields = preface
      .filter((l) => !ANY_FIELD.test(l))
      .join('\n')
      .trim()
    if ([...withoutFields].length > 20) chapters.push({ title: '前言', text: preface.join('\n').trim() })
    headings.forEach((h, i) => {
      const end = i + 1 < headings.length ? headings[i + 1].at : lines.length
      const body = lines
        .slice(h.at + 1, end)
        .join('\n')
        .trim()
      if (body || i === headings.length - 1) chapters.push({ title: h.title, text: body })
    })
  } else {
    const chunks: string[] = []
    let current = ''
    for (const p of paragraphsOf(text)) {
      if (current && current.length + p.length + 2 > FALLBACK_CHUNK) {
        chunks.push(current)
        current = ''
      }
      current = current ? `${current}\n\n${p}` : p
    }
    if (current) chunks.push(current)
    chunks.forEach((c, i) => chapters.push({ title: chunks.length === 1 ? '正文' : `正文 ${i + 1}`, text: c }))
  }
  return { chapters, title, author }
}
