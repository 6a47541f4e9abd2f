import { describe, expect, it } from 'vitest'
import { BookRefusedError } from './archiveBudget'
import { declaresEntities, ENTITY_REFUSED, installXmlEntityGuard, withPlainEntitiesExpanded } from './xmlEntityGuard'

const NESTED = '<?xml version="1.0"?><!DOCTYPE r [<!ENTITY a "xx"><!ENTITY b "&a;&a;&a;">]><r>&b;</r>'

describe('entity declarations in book XML', () => {
  it.each([
    ['nested internal entities', NESTED, true],
    ['a parameter entity', '<!DOCTYPE r [<!ENTITY % p "x"> %p;]><r/>', true],
    ['a subset hidden behind a quoted ">" and "["', '<!DOCTYPE r SYSTEM "a>b[" [ <!ENTITY a "x"> ]><r/>', true],
    ['lower case, as an HTML-minded writer may put it', '<!doctype r [<!entity a "x">]><r/>', true],
    [
      'the XHTML document type without a subset',
      '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd"><html/>',
      false,
    ],
    ['a subset with element declarations only', '<!DOCTYPE r [<!ELEMENT r ANY>]><r/>', false],
    ['an entity declaration quoted in text without a document type', '<r>&lt;!ENTITY a "x"&gt; <![CDATA[<!ENTITY b "y">]]></r>', false],
    ['no document type at all', '<r>&amp;</r>', false],
  ])('%s', (_n, text, refused) => {
    expect(declaresEntities(text)).toBe(refused)
  })

  it('scans a 16 MiB text without a document type and a worst case of many document types in linear time', () => {
    // Both are single passes: a backtracking scan would not finish.
    expect(declaresEntities('<r>' + '<!DOCTYP'.repeat(2 * 1024 * 1024) + '</r>')).toBe(false)
    expect(declaresEntities('<!DOCTYPE'.repeat(1024 * 1024) + '<!ENTIT'.repeat(1024 * 1024))).toBe(false)
  })

  // Books carry plain entities in the wild: expanded here once, never by the engine.
  const SVG = `<?xml version="1.0"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [
  <!ENTITY ns_svg "http://www.w3.org/2000/svg"> <!-- drawn with a tool that writes these --> <!ENTITY q 'say "hi"'>
  <!ELEMENT svg ANY> <!ATTLIST svg title CDATA "a > b">
]><svg xmlns="&ns_svg;" title="&q;"><text>&q; &amp; &unknown;</text></svg>`
  it.each([
    ['no declarations', '<r>&amp;</r>', '<r>&amp;</r>'],
    ['a character entity', '<!DOCTYPE html [<!ENTITY nbsp "&#160;">]><p>a&nbsp;b</p>', '<!DOCTYPE html><p>a&#160;b</p>'],
    [
      'a drawn picture with namespace entities, quotes in a value and other declarations',
      SVG,
      `<?xml version="1.0"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd"><svg xmlns="http://www.w3.org/2000/svg" title="say &quot;hi&quot;"><text>say &quot;hi&quot; &amp; &unknown;</text></svg>`,
    ],
    ['nested entities', NESTED, null],
    ['a parameter entity', '<!DOCTYPE r [<!ENTITY % p "x"> %p;]><r/>', null],
    ['an external entity', '<!DOCTYPE r [<!ENTITY e SYSTEM "file:///etc/passwd">]><r>&e;</r>', null],
    ['markup in a value', '<!DOCTYPE r [<!ENTITY e "<a/><a/>">]><r>&e;</r>', null],
    ['a subset that never ends', '<!DOCTYPE r [<!ENTITY e "x">', null],
    ['too many entities', `<!DOCTYPE r [${Array.from({ length: 300 }, (_, i) => `<!ENTITY e${i} "x">`).join('')}]><r/>`, null],
  ])('%s', (_n, text, expected) => {
    expect(withPlainEntitiesExpanded(text)).toBe(expected)
  })

  it('bounds what plain entities may add: many references to a long value are refused', () => {
    const text = `<!DOCTYPE r [<!ENTITY e "${'x'.repeat(1024)}">]><r>${'&e;'.repeat(20_000)}</r>`
    expect(withPlainEntitiesExpanded(text)).toBeNull()
  })

  it('the installed guard refuses before the parser sees the text; HTML parsing is untouched', () => {
    installXmlEntityGuard()
    installXmlEntityGuard() // twice is once
    for (const type of ['application/xml', 'application/xhtml+xml', 'image/svg+xml', 'text/xml'] as const) {
      expect(() => new DOMParser().parseFromString(NESTED, type)).toThrow(BookRefusedError)
      expect(() => new DOMParser().parseFromString(NESTED, type)).toThrow(ENTITY_REFUSED)
    }
    expect(new DOMParser().parseFromString('<r><a/></r>', 'application/xml').documentElement.localName).toBe('r')
    const svg = new DOMParser().parseFromString(SVG, 'image/svg+xml').documentElement
    expect([svg.namespaceURI, svg.getAttribute('title')]).toEqual(['http://www.w3.org/2000/svg', 'say "hi"'])
    expect(new DOMParser().parseFromString(NESTED, 'text/html').body).toBeTruthy()
  })
})
