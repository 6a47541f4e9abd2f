// XML from a book never reaches the page's XML parser with entity declarations:
// the engine expands nested internal entities without limit, so a few hundred
// bytes can hold the page at full load for minutes. The check is two plain
// searches (linear time) made before parsing; HTML parsing knows no entities and
// is left alone. External entities are never fetched by the parser either way.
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

export function refuseEntityDeclarations(text: string): void {
  if (declaresEntities(text)) throw new BookRefusedError(ENTITY_REFUSED)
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
      if (type !== 'text/html') refuseEntityDeclarations(String(text))
      return parse.call(this, text, type)
    },
  })
  Object.defineProperty(proto, GUARDED, { value: true })
}
