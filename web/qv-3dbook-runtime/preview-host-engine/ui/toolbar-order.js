// Which toolbar buttons show and in which order, from a book's button list.
// Older books stored one of three earlier default orders; those read as the
// current default so that new buttons land in their default places.

/** Every toolbar id in default order, with its default visibility. */
export const TOOLBAR_ITEMS = Object.freeze(
  [
    ['search', true],
    ['home', false],
    ['textSelect', false],
    ['thumbs', true],
    ['toc', true],
    ['autoplay', true],
    ['zoomToggle', true],
    ['language', false],
    ['first', true],
    ['prev', true],
    ['currentPage', true],
    ['next', true],
    ['last', true],
    ['sound', true],
    ['pageMode', true],
    ['share', true],
    ['download', true],
    ['about', false],
    ['print', false],
    ['fullscreen', true],
  ].map(([id, visible]) => Object.freeze({ id, visible })),
)

export const DEFAULT_TOOLBAR_ORDER = Object.freeze(TOOLBAR_ITEMS.map((i) => i.id))
export const FIXED_TOOLBAR_IDS = Object.freeze(['first', 'prev', 'currentPage', 'next', 'last'])

const LEGACY_IDS = { downloadPdf: 'download', expand: 'fullscreen', zoomIn: 'zoomToggle', zoomOut: 'zoomToggle' }

const without = (list, id) => list.filter((x) => x !== id)

/** Earlier default orders that books may still carry (compared without `language`). */
export const LEGACY_TOOLBAR_ORDERS = Object.freeze(
  [
    // the 14-id order of the first books
    [
      'first',
      'prev',
      'currentPage',
      'next',
      'last',
      'zoomToggle',
      'thumbs',
      'toc',
      'sound',
      'autoplay',
      'share',
      'download',
      'print',
      'fullscreen',
    ],
    // the 19-id order before the page-mode button, autoplay after sound
    (() => {
      const base = without(without(DEFAULT_TOOLBAR_ORDER, 'pageMode'), 'autoplay')
      base.splice(base.indexOf('sound') + 1, 0, 'autoplay')
      return base
    })(),
    // the 20-id order with the page-mode button after the zoom button
    (() => {
      const base = without(DEFAULT_TOOLBAR_ORDER, 'pageMode')
      base.splice(base.indexOf('zoomToggle') + 1, 0, 'pageMode')
      return base
    })(),
    // the configuration's own base list (19 ids, no page-mode button): a book that never
    // arranged its toolbar carries it, and the page-mode button belongs in its default place
    without(DEFAULT_TOOLBAR_ORDER, 'pageMode'),
  ].map((order) => Object.freeze(order)),
)

const KNOWN = new Set(DEFAULT_TOOLBAR_ORDER)

function knownEntries(buttonItems) {
  const out = []
  for (const item of Array.isArray(buttonItems) ? buttonItems : []) {
    if (!item || typeof item !== 'object') continue
    const raw = typeof item.id === 'string' ? item.id.trim() : ''
    const id = LEGACY_IDS[raw] ?? raw
    if (KNOWN.has(id)) out.push({ id, visible: item.visible !== false })
  }
  return out
}

/** id → shown, from the defaults and the book's list (a repeated id shows if any occurrence does). */
export function resolveButtonVisibility(buttonItems) {
  const visibility = Object.fromEntries(TOOLBAR_ITEMS.map((i) => [i.id, i.visible]))
  const seen = new Set()
  for (const { id, visible } of knownEntries(buttonItems)) {
    visibility[id] = seen.has(id) ? visibility[id] || visible : visible
    seen.add(id)
  }
  return visibility
}

const sameOrder = (a, b) => a.length === b.length && a.every((x, i) => x === b[i])

/** The toolbar order for the book's list. */
export function resolveButtonOrder(buttonItems) {
  const given = []
  for (const { id } of knownEntries(buttonItems)) if (!given.includes(id)) given.push(id)
  const order = [...given, ...DEFAULT_TOOLBAR_ORDER.filter((id) => !given.includes(id))]
  if (!given.includes('home')) {
    order.splice(order.indexOf('home'), 1)
    order.splice(order.indexOf('search') + 1, 0, 'home')
  }
  const compared = without(order, 'language')
  // Appended ids follow the given ones, so a legacy list matches when the given ids are
  // that list and everything else was appended.
  const givenCompared = without(given, 'language')
  for (const legacy of LEGACY_TOOLBAR_ORDERS) {
    if (sameOrder(compared, without(legacyWithAppended(legacy), 'language')) || sameOrder(givenCompared, legacy))
      return [...DEFAULT_TOOLBAR_ORDER]
  }
  return order
}

function legacyWithAppended(legacy) {
  const order = [...legacy, ...DEFAULT_TOOLBAR_ORDER.filter((id) => !legacy.includes(id))]
  if (!legacy.includes('home')) {
    order.splice(order.indexOf('home'), 1)
    order.splice(order.indexOf('search') + 1, 0, 'home')
  }
  return order
}
