// Book sections are untrusted markup. Before foliate-js shows a section, its
// scripts, event-handler attributes and script addresses are removed and a
// policy that forbids scripts, plug-ins and nested frames is put first in its
// head, so that nothing in a book runs next to the studio's page.
export const SECTION_POLICY =
  "script-src 'none'; object-src 'none'; frame-src 'none'; child-src 'none'; base-uri 'none'; form-action 'none'"

const MARKUP = /^(application\/xhtml\+xml|text\/html|image\/svg\+xml)$/i
const SCRIPT_URL = /^\s*(javascript|vbscript|data:text\/html)/i

export function isSectionMarkup(type: string): boolean {
  return MARKUP.test(type.split(';')[0].trim())
}

// Pictures, sound and video are shown by the engine as such whatever bytes they hold.
const MEDIA = /^(image\/(?!svg)|audio\/|video\/)/i
// Starts like markup, or holds an element the engine would run or embed: linear-time tests only.
const MARKUP_START = /^\uFEFF?\s*</
const ACTIVE_ELEMENT = /<(script|html|svg|iframe|object|embed|frame|meta|body)\b/i

/**
 * Whether a section must be cleaned: by what it holds, not by the type it declares.
 * A chapter declared text/xml (or anything else) can still be a document that runs scripts.
 */
export function needsSectionCleaning(text: string, type: string): boolean {
  if (isSectionMarkup(type)) return true
  if (MEDIA.test(type.split(';')[0].trim())) return false
  return MARKUP_START.test(text) || ACTIVE_ELEMENT.test(text)
}

/** The cleaned section and the type it is served with: its own markup type, else by how it parsed. */
export function cleanSection(text: string, type: string): { text: string; type: string } {
  const declared = type.split(';')[0].trim().toLowerCase()
  if (isSectionMarkup(declared)) return { text: sanitizeSectionMarkup(text, declared), type: declared }
  const asXhtml = sanitizeSectionMarkup(text, 'application/xhtml+xml')
  return { text: asXhtml, type: asXhtml.startsWith('<!DOCTYPE html>\n') ? 'text/html' : 'application/xhtml+xml' }
}

export function sanitizeSectionMarkup(text: string, type: string): string {
  const kind = type.split(';')[0].trim().toLowerCase() as DOMParserSupportedType
  let doc = new DOMParser().parseFromString(text, kind)
  let asXml = kind !== 'text/html'
  if (asXml && (doc.getElementsByTagName('parsererror').length || !doc.documentElement?.namespaceURI)) {
    doc = new DOMParser().parseFromString(text, 'text/html')
    asXml = false
  }
  for (const el of [...doc.querySelectorAll('script, object, embed, iframe, frame, frameset, meta[http-equiv]')]) el.remove()
  for (const el of [...doc.getElementsByTagName('*')]) {
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase()
      if (name.startsWith('on')) el.removeAttribute(attr.name)
      else if (/(^|:)(href|src|action|formaction|data)$/.test(name) && SCRIPT_URL.test(attr.value)) el.removeAttribute(attr.name)
    }
  }
  const root = doc.documentElement
  if (root && root.localName === 'html') {
    const ns = root.namespaceURI || 'http://www.w3.org/1999/xhtml'
    let head: Element | null = doc.querySelector('head')
    if (!head) {
      const made = doc.createElementNS(ns, 'head')
      root.insertBefore(made, root.firstChild)
      head = made
    }
    const meta = doc.createElementNS(ns, 'meta')
    meta.setAttribute('http-equiv', 'Content-Security-Policy')
    meta.setAttribute('content', SECTION_POLICY)
    head.insertBefore(meta, head.firstChild)
  }
  return asXml ? new XMLSerializer().serializeToString(doc) : `<!DOCTYPE html>\n${root?.outerHTML ?? ''}`
}

interface GuardedSection {
  load?: () => Promise<string> | string
  unload?: () => void
}

/**
 * Wraps every section's loader so that foliate-js receives the cleaned copy.
 * Answers a function that releases the copies.
 */
export function guardBookSections(book: { sections?: unknown }): () => void {
  const made = new Map<number, string>()
  const sections = Array.isArray(book.sections) ? (book.sections as GuardedSection[]) : []
  sections.forEach((section, index) => {
    const load = section.load?.bind(section)
    if (!load) return
    const unload = section.unload?.bind(section)
    section.load = async () => {
      const url = await load()
      if (typeof url !== 'string' || !url) return url
      const res = await fetch(url)
      const blob = await res.blob()
      const type = blob.type || 'application/xhtml+xml'
      if (MEDIA.test(type)) return url
      const text = await blob.text()
      if (!needsSectionCleaning(text, type)) return url
      const clean = cleanSection(text, type)
      const old = made.get(index)
      if (old) URL.revokeObjectURL(old)
      const safe = URL.createObjectURL(new Blob([clean.text], { type: clean.type }))
      made.set(index, safe)
      return safe
    }
    section.unload = () => {
      const old = made.get(index)
      if (old) URL.revokeObjectURL(old)
      made.delete(index)
      unload?.()
    }
  })
  return () => {
    for (const url of made.values()) URL.revokeObjectURL(url)
    made.clear()
  }
}
