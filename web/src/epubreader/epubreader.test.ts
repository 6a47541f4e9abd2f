import { describe, expect, it } from 'vitest'
import { chunkLengths, findWords, nextChunkEnd, wordAt } from './speechText'
import {
  bookContentStyles,
  escapeOutcome,
  findBodyStartSection,
  keyAction,
  isTypingTarget,
  clampFont,
  containsActive,
  entryLabel,
} from './readerLogic'
import { cleanSection, needsSectionCleaning, sanitizeSectionMarkup, SECTION_POLICY } from './sectionGuard'
import { sortVoices } from './useSpeechReader'
import { readBookMetadata } from './bookMetadata'
import { SHELF_THEMES, relativeLuminance } from '../shelves/themes'

describe('read-aloud chunks', () => {
  it.each([
    ['20,000 characters without sentence ends', 'a'.repeat(20_000), [8000, 8000, 4000]],
    ['a sentence end 1,500 characters in cuts after it', `${'a'.repeat(1500)}。${'b'.repeat(9000)}`, [1501, 8000, 1000]],
    ['a sentence end only 500 characters in is ignored', `${'a'.repeat(500)}.${'b'.repeat(9000)}`, [8000, 1501]],
    ['a short text is one chunk', '短文本。', [4]],
  ])('%s', (_n, text, lengths) => {
    expect(chunkLengths(text)).toEqual(lengths)
  })
  it('starts from a position inside the text', () => {
    expect(nextChunkEnd('x'.repeat(10_000), 5000)).toBe(10_000)
  })
})

describe('spoken words', () => {
  const text = 'Hello brave  new world'
  const words = findWords(text, 'en')
  it.each([
    [0, 'Hello'],
    [7, 'brave'],
    [11, 'brave'], // the gap before "new": the last word that started before
    [20, 'world'],
  ])('position %i is in %j', (pos, word) => {
    const w = wordAt(words, pos)!
    expect(text.slice(w.start, w.end)).toBe(word)
  })
  it('finds Chinese words with segmentation', () => {
    expect(findWords('山风吹过小镇。', 'zh-CN').length).toBeGreaterThan(1)
  })
  it('sorts Chinese voices first', () => {
    const v = (name: string, lang: string) => ({ name, lang }) as SpeechSynthesisVoice
    expect(sortVoices([v('Zed', 'en-US'), v('晓晓', 'zh-CN'), v('Amy', 'en-GB')]).map((x) => x.name)).toEqual(['晓晓', 'Amy', 'Zed'])
  })
})

describe('reader keys', () => {
  it.each([
    [{ key: 't' }, 'paginated', 'toc'],
    [{ key: 'Insert' }, 'paginated', 'toc'],
    [{ key: 'R' }, 'paginated', 'skin'],
    [{ key: 'v' }, 'paginated', 'voice'],
    [{ key: 'a' }, 'paginated', 'auto-turn'],
    [{ key: 'l' }, 'paginated', 'speech'],
    [{ key: 'm' }, 'scrolled', 'flow'],
    [{ key: 'c' }, 'paginated', 'columns'],
    [{ key: 'c' }, 'scrolled', null],
    [{ key: '=' }, 'paginated', 'font-up'],
    [{ key: '+', code: 'NumpadAdd' }, 'paginated', 'font-up'],
    [{ key: '_' }, 'paginated', 'font-down'],
    [{ key: ' ', code: 'Space' }, 'paginated', 'next'],
    [{ key: ' ', code: 'Space', shiftKey: true }, 'paginated', 'prev'],
    [{ key: 'Backspace' }, 'paginated', 'prev'],
    [{ key: 'PageDown' }, 'scrolled', 'next'],
    [{ key: 'Home' }, 'paginated', 'home'],
    [{ key: 'ArrowRight', ctrlKey: true }, 'paginated', null],
    [{ key: 'x' }, 'paginated', null],
  ] as const)('%j in %s flow → %s', (e, flow, action) => {
    expect(keyAction(e, flow)).toBe(action)
  })

  it.each([
    [{ popover: 'voice', tocOpen: true, closable: true }, 'popover'],
    [{ popover: null, tocOpen: true, closable: false }, 'toc'],
    [{ popover: null, tocOpen: false, closable: true }, 'close'],
    [{ popover: null, tocOpen: false, closable: false }, 'nothing'],
  ])('Escape with %j → %s', (state, outcome) => {
    expect(escapeOutcome(state)).toBe(outcome)
  })

  it("keys typed into fields and buttons are not the reader's", () => {
    const input = document.createElement('input')
    const div = document.createElement('div')
    const roleButton = document.createElement('span')
    roleButton.setAttribute('role', 'button')
    expect([isTypingTarget(input), isTypingTarget(div), isTypingTarget(roleButton)]).toEqual([true, false, true])
  })

  it('font size stops at 60 and 200', () => {
    expect([clampFont(50), clampFont(210), clampFont(110)]).toEqual([60, 200, 110])
  })
})

describe('body start', () => {
  const doc = (html: string) => new DOMParser().parseFromString(`<html><body>${html}</body></html>`, 'text/html')
  const section = (html: string, linear?: string) => ({ linear, createDocument: async () => doc(html) })
  const text = '正文从这里开始，这一段足够长，超过二十个字符。'
  const links = Array.from({ length: 6 }, (_, i) => `<a href="c${i}.xhtml">第${i}章</a>`).join('')
  it.each([
    ['cover page and link list are skipped', [section('<img src="c.png"/>'), section(links), section(text)], [], 2],
    ['non-linear sections are skipped', [section(text, 'no'), section(text)], [], 1],
    ['a bodymatter landmark wins', [section(text), section(text), section(text)], [{ type: ['bodymatter'], href: 'c2.xhtml' }], 2],
    ['no text anywhere: the first linear section', [section('', 'no'), section(''), section('')], [], 1],
  ])('%s', async (_n, sections, landmarks, index) => {
    const book = { sections, landmarks, resolveHref: (h: string) => ({ index: Number(/c(\d)/.exec(h)?.[1]) }) }
    expect(await findBodyStartSection(book)).toBe(index)
  })
})

describe('contents entries', () => {
  it('labels and active descendants', () => {
    const tree = { label: ' A ', subitems: [{ title: 'B', href: 'b.xhtml' }, 'junk'] }
    expect(entryLabel(tree)).toBe('A')
    expect(containsActive(tree, 'b.xhtml', null)).toBe(true)
    expect(containsActive(tree, 'c.xhtml', null)).toBe(false)
  })
})

describe('book sections never run scripts', () => {
  const hostile = `<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>
    <script>parent.__ran = 1</script><img src="x" onerror="parent.__ran = 2"/><a href="javascript:parent.__ran = 3">l</a>
    <object data="x.swf"></object><p onclick="x()">文字</p></body></html>`
  it.each([
    ['XHTML', 'application/xhtml+xml'],
    ['HTML', 'text/html'],
  ])('%s: scripts, handlers and script links are removed and a no-script policy comes first', (_n, type) => {
    const out = sanitizeSectionMarkup(hostile, type)
    expect(out).not.toMatch(/<script|onerror|onclick|javascript:|<object/i)
    expect(out).toContain('文字')
    const doc = new DOMParser().parseFromString(out, type as DOMParserSupportedType)
    const meta = doc.querySelector('head')!.firstElementChild!
    expect(meta.getAttribute('http-equiv')).toBe('Content-Security-Policy')
    expect(meta.getAttribute('content')).toBe(SECTION_POLICY)
  })
})

describe('sections are cleaned by what they hold, not by their declared type', () => {
  const chapter = `<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body><script>open('https://x.example/')</script><p>文字</p></body></html>`
  it.each([
    ['XHTML declared text/xml', chapter, 'text/xml', true],
    ['XHTML declared text/plain', chapter, 'text/plain', true],
    ['XHTML declared application/octet-stream, after a byte-order mark', '\uFEFF  ' + chapter, 'application/octet-stream', true],
    ['a script tag in the middle of text', 'note: <script>x()</script>', 'text/plain', true],
    ['plain text', 'just words, 1 < 2', 'text/plain', false],
    ['a picture', '<svg-like bytes', 'image/png', false],
    ['an SVG picture', '<svg/>', 'image/svg+xml', true],
  ])('%s', (_n, text, type, clean) => {
    expect(needsSectionCleaning(text, type)).toBe(clean)
  })
  it.each([
    ['an XHTML root', chapter, 'application/xhtml+xml'],
    [
      'a root of no namespace with an XHTML script inside',
      `<doc><script xmlns="http://www.w3.org/1999/xhtml">x()</script><p>文字</p></doc>`,
      'text/html',
    ],
  ])('a text/xml section with %s is served scriptless, with the no-script policy', (_n, text, servedAs) => {
    const out = cleanSection(text, 'text/xml')
    expect(out.type).toBe(servedAs)
    expect(out.text).not.toMatch(/<script/i)
    expect(out.text).toContain('文字')
    expect(out.text).toContain(SECTION_POLICY)
  })
})

describe('the details an opened e-book reports', () => {
  const opened = { id: 'b1', title: '漫画', author: '林海', description: '', format: 'cbz' }
  it.each([
    ['a comic archive without a title of its own keeps the shelf title', 'book.cbz', '漫画'],
    ['a book with its own title reports it', '海边故事', '海边故事'],
    ['a blank title keeps the shelf title', '  ', '漫画'],
  ])('%s', async (_name, title, want) => {
    const info = await readBookMetadata({ metadata: { title }, sections: [{}, {}] }, opened)
    expect(info.title).toBe(want)
  })
})

describe("the reader's style over a book", () => {
  const contrast = (a: string, b: string) => {
    const [hi, lo] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x)
    return (hi + 0.05) / (lo + 0.05)
  }
  it.each(SHELF_THEMES.map((t) => [t.name, t] as const))('%s: links and code stay readable on the page', (_name, skin) => {
    const css = bookContentStyles(skin, 120)
    expect(css).toContain('font-size: 120%')
    const link = /a:visited \{ color: ([^ ]+) !important/.exec(css)![1]
    const code = /tt \{ color: ([^ ]+) !important; background-color: transparent/.exec(css)![1]
    expect(contrast(link, skin.canvasStart)).toBeGreaterThanOrEqual(4.5)
    expect(contrast(code, skin.canvasStart)).toBeGreaterThanOrEqual(4.5)
  })
})
