// XML from a book never reaches the page's XML parser with entity declarations:
// the engine expands nested internal entities without limit, so a few hundred
// bytes can hold the page at full load for minutes. The check runs before parsing
// in linear time; HTML parsing knows no entities and is left alone. External
// entities are never fetched by the parser either way.
import { BookRefusedError } from './bookRefusal'

export const ENTITY_REFUSED = '书中的 XML 声明了实体（可能是实体炸弹），已拒绝打开。'

const DOCTYPE = /<!DOCTYPE/gi
const ENTITY = /<!ENTITY/gi

/**
 * True when the text has a document type declaration followed anywhere by an
 * entity declaration. Entity declarations are only valid inside the internal
 * subset, so this errs on the side of refusing (a quoted "[" or ">" cannot hide one).
 */
export function declaresEntities(text: string): boolean {
  DOCTYPE.lastIndex = 0
  if (!DOCTYPE.test(text)) return false
  ENTITY.lastIndex = DOCTYPE.lastIndex
  return ENTITY.test(text)
}

// Plain entities (a value of text and character references, no entity inside) are what
// real books hold: `<!ENTITY nbsp "&#160;">` in chapters, `<!ENTITY ns_svg "…">` in drawn
// pictures. They are expanded here in one pass, with the output bounded, and the subset
// dropped; anything else (nesting, parameter entities, external ones) is refused.
const MAX_PLAIN = 256
const MAX_VALUE = 1024
const MAX_GROWTH = 8 * 1024 * 1024
const PLAIN_VALUE = /^(?:[^&%<]|&#[0-9]{1,7};|&#x[0-9a-fA-F]{1,6};)*$/
const NAME = /[A-Za-z_:][-A-Za-z0-9._:]*/y
const SPACE = /[ \t\r\n]*/y
const REFERENCE = /&([A-Za-z_:][-A-Za-z0-9._:]*);/g

function skipSpace(text: string, at: number): number {
  SPACE.lastIndex = at
  SPACE.test(text)
  return SPACE.lastIndex
}

/** The index after the quoted string starting at `at`, or -1. */
function afterQuoted(text: string, at: number): number {
  const end = text.indexOf(text[at], at + 1)
  return end < 0 ? -1 : end + 1
}

/** The index after the next ">" outside quotes, or -1. */
function afterDeclaration(text: string, at: number): number {
  for (let i = at; i < text.length; i++) {
    const c = text[i]
    if (c === '"' || c === "'") {
      i = afterQuoted(text, i) - 1
      if (i < 0) return -1
    } else if (c === '>') return i + 1
  }
  return -1
}

/**
 * The text as the XML parser may see it: unchanged when it declares no entity,
 * with plain entities expanded and its internal subset dropped, or null when it
 * must be refused. Each character is looked at a bounded number of times.
 */
export function withPlainEntitiesExpanded(text: string): string | null {
  if (!declaresEntities(text)) return text
  const doctype = text.search(/<!DOCTYPE/i)
  // The subset opens at the first "[" outside the quoted identifiers of the document type.
  let at = doctype + 9
  while (at < text.length && text[at] !== '[' && text[at] !== '>') {
    if (text[at] === '"' || text[at] === "'") {
      at = afterQuoted(text, at)
      if (at < 0) return null
    } else at++
  }
  if (text[at] !== '[') return null
  const open = at
  const values = new Map<string, string>()
  at++
  for (;;) {
    at = skipSpace(text, at)
    if (at >= text.length) return null
    if (text[at] === ']') break
    if (text.startsWith('<!--', at)) {
      const end = text.indexOf('-->', at + 4)
      if (end < 0) return null
      at = end + 3
    } else if (text.startsWith('<?', at)) {
      const end = text.indexOf('?>', at + 2)
      if (end < 0) return null
      at = end + 2
    } else if (text.startsWith('<!ENTITY', at)) {
      at = skipSpace(text, at + 8)
      NAME.lastIndex = at
      const name = NAME.exec(text)?.[0]
      if (!name) return null // a parameter entity ("%") or no name
      at = skipSpace(text, NAME.lastIndex)
      if (text[at] !== '"' && text[at] !== "'") return null // external: SYSTEM or PUBLIC
      const end = afterQuoted(text, at)
      if (end < 0) return null
      const value = text.slice(at + 1, end - 1)
      if (value.length > MAX_VALUE || !PLAIN_VALUE.test(value)) return null
      at = skipSpace(text, end)
      if (text[at] !== '>') return null
      at++
      if (!values.has(name)) values.set(name, value)
      if (values.size > MAX_PLAIN) return null
    } else if (/^<!(ELEMENT|ATTLIST|NOTATION)\b/.test(text.slice(at, at + 11))) {
      at = afterDeclaration(text, at)
      if (at < 0) return null
    } else return null // a parameter entity reference or anything unknown
  }
  const close = skipSpace(text, at + 1)
  if (text[close] !== '>') return null
  let grown = 0
  let refused = false
  const body = text.slice(close).replace(REFERENCE, (whole, name: string) => {
    const value = values.get(name)
    if (value === undefined || refused) return whole
    grown += value.length
    if (grown > MAX_GROWTH + text.length) refused = true
    // The value may land inside a quoted attribute.
    return value.replace(/"/g, '&quot;').replace(/'/g, '&apos;')
  })
  return refused ? null : text.slice(0, open).trimEnd() + body
}

let refusals = 0

/** How many texts the guard has refused so far: a library may catch the error and carry on with less. */
export function entityRefusals(): number {
  return refusals
}

export function refuseEntityDeclarations(text: string): string {
  const safe = withPlainEntitiesExpanded(text)
  if (safe === null) {
    refusals += 1
    throw new BookRefusedError(ENTITY_REFUSED)
  }
  return safe
}

const GUARDED = Symbol.for('qv.xmlEntityGuard')

/**
 * Makes every XML parse of this page's DOMParser refuse entity declarations first.
 * Libraries that read books (foliate-js, the Office previews) parse through it, so
 * one guard covers their paths too. Installing twice does nothing.
 */
export function installXmlEntityGuard(scope: { DOMParser?: typeof DOMParser } = globalThis): void {
  const proto = scope.DOMParser?.prototype as (DOMParser & { [GUARDED]?: true }) | undefined
  if (!proto || proto[GUARDED]) return
  const parse = proto.parseFromString
  Object.defineProperty(proto, 'parseFromString', {
    configurable: true,
    writable: true,
    value: function (this: DOMParser, text: string, type: DOMParserSupportedType) {
      return parse.call(this, type === 'text/html' ? text : refuseEntityDeclarations(String(text)), type)
    },
  })
  Object.defineProperty(proto, GUARDED, { value: true })
}
