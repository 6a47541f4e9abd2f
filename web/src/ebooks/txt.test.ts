import { describe, expect, it } from 'vitest'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { strFromU8, unzipSync } from 'fflate'
import { decodeTextBytes } from './textDecoding'
import { headingOf, splitTxtChapters } from './txtChapters'
import { buildTxtEpub, chapterXhtml, escapeXml } from './txtEpub'
import { layoutCoverTitle, wrapByCharacters } from './txtCover'
import { encodeLegacy } from './encodingFixtures'

const utf8 = (s: string) => new TextEncoder().encode(s)
const cat = (...parts: Uint8Array[]) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const p of parts) {
    out.set(p, at)
    at += p.length
  }
  return out
}
const utf16 = (s: string, le: boolean) => {
  const out = new Uint8Array(s.length * 2)
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i)
    out[i * 2 + (le ? 0 : 1)] = c & 0xff
    out[i * 2 + (le ? 1 : 0)] = c >> 8
  }
  return out
}

// Written here for these tests: a Simplified and a Traditional passage.
const GBK_TEXT = '第一章 风起\n\n山下的小镇在清晨醒来，街道两旁的店铺陆续打开了门，卖早点的老人把蒸笼摆到门口，热气在冷风里慢慢散开。'
const BIG5_TEXT = '第一章 風起\n\n山下的小鎮在清晨醒來，街道兩旁的店鋪陸續打開了門，賣早點的老人把蒸籠擺到門口，熱氣在冷風裡慢慢散開。'

describe('decodeTextBytes', () => {
  it.each([
    ['UTF-8 with BOM', cat(new Uint8Array([0xef, 0xbb, 0xbf]), utf8('书名：月下')), '书名：月下'],
    ['UTF-16LE with BOM', cat(new Uint8Array([0xff, 0xfe]), utf16('第一章 风起', true)), '第一章 风起'],
    ['UTF-16BE with BOM', cat(new Uint8Array([0xfe, 0xff]), utf16('第一章 风起', false)), '第一章 风起'],
    ['UTF-8 without BOM', utf8('月光照在湖面上。Chapter 1'), '月光照在湖面上。Chapter 1'],
    ['plain ASCII (all decoders tie: UTF-8)', utf8('Hello, world'), 'Hello, world'],
    ['GBK without BOM goes through GB18030', encodeLegacy('gbk', GBK_TEXT), GBK_TEXT],
    ['Big5 without BOM: the detector breaks the tie with GB18030', encodeLegacy('big5', BIG5_TEXT), BIG5_TEXT],
    ['empty', new Uint8Array(0), ''],
  ])('%s', (_name, bytes, expected) => {
    expect(decodeTextBytes(bytes)).toBe(expected)
  })

  it('mixed bytes: the decoder with the fewest replacement characters wins and nothing throws', () => {
    const mixed = cat(utf8('前言 '), encodeLegacy('gbk', '风起云涌'), new Uint8Array([0xff]))
    const text = decodeTextBytes(mixed)
    expect(text.startsWith('鍓嶈█') || text.includes('风起云涌')).toBe(true)
    expect(text.includes('风起云涌')).toBe(true)
  })
})

describe('splitTxtChapters: headings', () => {
  it.each([
    ['第一章 风起', '第一章 风起'],
    ['第12回', '第12回'],
    ['　第三卷　　归来　', '第三卷 归来'],
    ['Chapter IV: The Storm', 'Chapter IV: The Storm'],
    ['楔子', '楔子'],
    ['第一章 ' + '长'.repeat(88), '第一章 ' + '长'.repeat(88)],
    ['第一章 ' + '长'.repeat(89), null],
    ['正文内容从这里开始', null],
    ['第一章 https://example.com', null],
    ['chapters', null],
    ['他说第一章很好看', null],
    ['', null],
  ])('%j', (line, expected) => {
    expect(headingOf(line)).toBe(expected)
  })

  it('takes title and author from field lines; they alone make no preface', () => {
    const s = splitTxtChapters('书名：月下\n作者：某人\n\n第一章 起\n一段正文。\n第二章 承\n又一段。')
    expect(s.title).toBe('月下')
    expect(s.author).toBe('某人')
    expect(s.chapters.map((c) => c.title)).toEqual(['第一章 起', '第二章 承'])
    expect(s.chapters[0].text).toBe('一段正文。')
  })

  it('a long preface becomes 前言; an empty heading is left out unless it is the last', () => {
    const preface = '这是一段足够长的前置说明文字，超过了二十个字符的限制，所以单独成章。'
    const s = splitTxtChapters(`Title: Moon\r\n${preface}\r\n第一章\r\n第二章 真正开始\r\n正文内容\r\n尾声`)
    expect(s.chapters.map((c) => c.title)).toEqual(['前言', '第二章 真正开始', '尾声'])
    expect(s.chapters[0].text).toBe(`Title: Moon\n${preface}`)
    expect(s.chapters[2].text).toBe('')
  })
})

describe('splitTxtChapters: fallback chunking', () => {
  const para = (i: number) => `第${i}段`.padEnd(100, '文')
  it.each([
    ['30,000 characters in short paragraphs', 300, ['正文 1', '正文 2', '正文 3']],
    ['one short paragraph', 1, ['正文']],
    ['nothing', 0, []],
  ])('%s', (_name, count, titles) => {
    const text = Array.from({ length: count as number }, (_, i) => para(i)).join('\n\n')
    const s = splitTxtChapters(text)
    expect(s.chapters.map((c) => c.title)).toEqual(titles)
    for (const c of s.chapters) expect(c.text.length).toBeLessThanOrEqual(14_000)
    expect(s.chapters.map((c) => c.text).join('\n\n')).toBe(text)
  })
})

describe('buildTxtEpub', () => {
  const parse = (xml: string) => new DOMParser().parseFromString(xml, 'application/xml')
  const PNG = 'data:image/png;base64,iVBORw0KGgo='

  it('writes a valid container, package document and navigation', () => {
    const chapters = [
      { title: '第一章 <风起>', text: '第一段\n续行\n\n第二段 & "引号"' },
      { title: "第二章 'end'", text: '' },
    ]
    const zip = unzipSync(buildTxtEpub(chapters, '月下 & 花前', '某人', PNG))
    expect(Object.keys(zip)).toEqual([
      'mimetype',
      'META-INF/container.xml',
      'OEBPS/styles.css',
      'OEBPS/nav.xhtml',
      'OEBPS/content.opf',
      'OEBPS/cover.png',
      'OEBPS/chapter-001.xhtml',
      'OEBPS/chapter-002.xhtml',
    ])
    expect(strFromU8(zip.mimetype)).toBe('application/epub+zip')
    const container = parse(strFromU8(zip['META-INF/container.xml']))
    expect(container.getElementsByTagName('rootfile')[0].getAttribute('full-path')).toBe('OEBPS/content.opf')
    const opf = parse(strFromU8(zip['OEBPS/content.opf']))
    expect(opf.documentElement.getAttribute('version')).toBe('3.0')
    expect(opf.getElementsByTagName('dc:title')[0].textContent).toBe('月下 & 花前')
    expect(opf.getElementsByTagName('dc:creator')[0].textContent).toBe('某人')
    expect(opf.getElementsByTagName('dc:identifier')[0].textContent).toMatch(/^urn:uuid:[0-9a-f-]{36}$/)
    expect(opf.getElementsByTagName('meta')[0].textContent).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/)
    const items = [...opf.getElementsByTagName('item')].map((i) => i.getAttribute('href'))
    expect(items).toEqual(['nav.xhtml', 'styles.css', 'cover.png', 'chapter-001.xhtml', 'chapter-002.xhtml'])
    const spine = [...opf.getElementsByTagName('itemref')].map((i) => i.getAttribute('idref'))
    expect(spine).toEqual(['chapter-001.xhtml', 'chapter-002.xhtml'])
    const nav = parse(strFromU8(zip['OEBPS/nav.xhtml']))
    expect([...nav.getElementsByTagName('a')].map((a) => [a.getAttribute('href'), a.textContent])).toEqual([
      ['chapter-001.xhtml', '第一章 <风起>'],
      ['chapter-002.xhtml', "第二章 'end'"],
    ])
    expect(zip['OEBPS/cover.png'].length).toBeGreaterThan(0)
    const ch1 = strFromU8(zip['OEBPS/chapter-001.xhtml'])
    expect(ch1).toContain('<p>第一段<br/>\n续行</p>\n<p>第二段 &amp; &quot;引号&quot;</p>')
    expect(parse(ch1).getElementsByTagName('h1')[0].textContent).toBe('第一章 <风起>')
    expect(strFromU8(zip['OEBPS/chapter-002.xhtml'])).toContain('<p></p>')
  })

  it('an empty text still gives one spine item (an empty spine is no valid EPUB)', () => {
    const zip = unzipSync(buildTxtEpub([], '空', '', ''))
    const opf = parse(strFromU8(zip['OEBPS/content.opf']))
    expect(opf.getElementsByTagName('itemref').length).toBe(1)
    expect(opf.getElementsByTagName('dc:creator').length).toBe(0)
    expect(zip['OEBPS/cover.png'].length).toBe(0)
  })

  // Every XML file of the EPUB goes through libxml2's strict parser: a text holding
  // a character XML forbids once imported fine and then never opened.
  it.each([
    [
      'C0 controls in the title line and a heading',
      '书名：标\u0001题\u0008\n作者：某\u000B人\n\n第一章 起\u0000始\n正文\u001F一\u000C段\n',
    ],
    ['non-characters', '第一章 \uFFFF尾\uFFFE\n正文\uFFFF\n'],
    ['lone surrogates of both halves', '第一章 \uD800孤\uDC00\n正文\uDBFF\n\n\uDFFF末'],
    ['markup and entity look-alikes', '第一章 <![CDATA[ ]]> &amp; &#1;\n<!DOCTYPE x [<!ENTITY a "b">]> ]]>\n'],
  ])('well-formed XML from a text with %s', (_name, text) => {
    const split = splitTxtChapters(text)
    const zip = unzipSync(buildTxtEpub(split.chapters, split.title || '备用\u0002名', split.author ?? '', PNG))
    const dir = mkdtempSync(join(tmpdir(), 'txt-epub-'))
    try {
      const xmlFiles = Object.keys(zip).filter((n) => /\.(xml|xhtml|opf)$/.test(n))
      expect(xmlFiles.length).toBeGreaterThanOrEqual(4)
      for (const name of xmlFiles) {
        const path = join(dir, name.replace(/\//g, '_'))
        writeFileSync(path, zip[name])
        expect(() => execFileSync('xmllint', ['--noout', '--nonet', path], { stdio: 'pipe' }), name).not.toThrow()
      }
      // A lone half leaves a visible mark; the real text around it stays.
      if (text.includes('\uD800')) expect(strFromU8(zip['OEBPS/chapter-001.xhtml'])).toContain('\uFFFD孤\uFFFD')
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  })

  it('escapes the five characters', () => {
    expect(escapeXml(`&<>"'`)).toBe('&amp;&lt;&gt;&quot;&#39;')
    expect(chapterXhtml({ title: 'a', text: '' }).split('\n')[0]).toBe('<?xml version="1.0" encoding="utf-8"?>')
  })
})

describe('drawTxtCover layout', () => {
  // One unit per character per pixel of font size: a predictable measurer.
  const measurer = () => {
    const ctx = {
      font: '700 150px serif',
      measureText: (t: string) => ({ width: [...t].length * Number(/(\d+)px/.exec(ctx.font)![1]) }),
    }
    return ctx
  }
  it.each([
    ['a short title stays at 150', '月下', 150, ['月下']],
    [
      'a title of 14 characters shrinks until three lines hold it',
      '一二三四五六七八九十甲乙丙丁',
      130,
      ['一二三四五', '六七八九十', '甲乙丙丁'],
    ],
  ])('%s', (_n, title, size, lines) => {
    expect(layoutCoverTitle(measurer(), title)).toEqual({ size, lines })
  })
  it('a title too long for three lines at 70 ends in … on the third line', () => {
    const r = layoutCoverTitle(measurer(), '长'.repeat(60))
    expect(r.size).toBe(70)
    expect(r.lines).toHaveLength(3)
    expect(r.lines[2].endsWith('…')).toBe(true)
    expect([...r.lines[2]].length * 70).toBeLessThanOrEqual(650)
  })
  it('wraps by code points', () => {
    expect(wrapByCharacters(measurer(), '𠀀𠀀𠀀𠀀𠀀', 300)).toEqual(['𠀀𠀀', '𠀀𠀀', '𠀀'])
  })
})
