import { describe, expect, it } from 'vitest'
import { BookRefusedError } from './archiveBudget'
import { declaresEntities, ENTITY_REFUSED, installXmlEntityGuard } from './xmlEntityGuard'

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

  it('the installed guard refuses before the parser sees the text; HTML parsing is untouched', () => {
    installXmlEntityGuard()
    installXmlEntityGuard() // twice is once
    for (const type of ['application/xml', 'application/xhtml+xml', 'image/svg+xml', 'text/xml'] as const) {
      expect(() => new DOMParser().parseFromString(NESTED, type)).toThrow(BookRefusedError)
      expect(() => new DOMParser().parseFromString(NESTED, type)).toThrow(ENTITY_REFUSED)
    }
    expect(new DOMParser().parseFromString('<r><a/></r>', 'application/xml').documentElement.localName).toBe('r')
    expect(new DOMParser().parseFromString(NESTED, 'text/html').body).toBeTruthy()
  })
})
