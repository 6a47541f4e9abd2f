// AppIcon: the reader's icons as inline SVG that reference one shared
// sprite, and the upgrade of older icon-font markup to the same icons.
import { AppIconData } from './app-icon-data.js'

const SVG_NS = 'http://www.w3.org/2000/svg'
const XLINK_NS = 'http://www.w3.org/1999/xlink'
const SPRITE_ID = 'app-icon-sprite'
const STYLE_ID = 'app-icon-runtime-style'
const DEFAULT_STROKE_WIDTH = 1.85
const PREFIXES = ['app-icon-', 'qv-icon-', 'icon-', 'elite-icon-', 'fa-elite-', 'fa-']
const IGNORED = new Set([
  '',
  'fa',
  'elite',
  'icon',
  'general',
  'general-hover',
  'overscreen',
  'overscreen-hover',
  'arrows',
  'playpause',
  'spin',
  'inverse',
  'border',
  'pull-left',
  'pull-right',
  'stack',
  'stack-1x',
  'stack-2x',
  'fw',
  'lg',
  'ul',
  'li',
  'rotate-90',
  'rotate-180',
  'rotate-270',
  'flip-horizontal',
  'flip-vertical',
  '2x',
  '3x',
  '4x',
  '5x',
])
const warned = new Set()

function stripPrefixes(token) {
  let t = token
  let changed = true
  while (changed) {
    changed = false
    for (const prefix of PREFIXES) {
      if (t.startsWith(prefix)) {
        t = t.slice(prefix.length)
        changed = true
      }
    }
  }
  return t
}

function isIgnored(token) {
  return IGNORED.has(token) || /^(rotate-|flip-|pull-|stack-)/.test(token)
}

/** The icon name a name or class list resolves to, or ''. */
export function normalizeIconName(name) {
  const { icons, aliases } = AppIconData
  for (const raw of String(name ?? '').split(/\s+/)) {
    const token = stripPrefixes(raw.trim())
    if (isIgnored(token)) continue
    if (Object.hasOwn(icons, token)) return token
    if (Object.hasOwn(aliases, token)) return aliases[token]
    const lower = token.toLowerCase()
    if (Object.hasOwn(aliases, lower)) return aliases[lower]
    if (Object.hasOwn(icons, lower)) return lower
  }
  return ''
}

export function getIconDefinition(name) {
  const resolved = normalizeIconName(name)
  return resolved ? AppIconData.icons[resolved] : null
}

function resolveOrFallback(name) {
  const resolved = normalizeIconName(name)
  if (resolved) return resolved
  const key = String(name ?? '')
  if (!warned.has(key)) {
    warned.add(key)
    console.warn(`[app-icon] unknown icon "${key}", drawing "circle"`)
  }
  return 'circle'
}

function ensureStyle() {
  if (document.getElementById(STYLE_ID)) return
  const style = document.createElement('style')
  style.id = STYLE_ID
  style.textContent = [
    '.app-icon{width:var(--app-icon-width,var(--app-icon-size,1em));height:var(--app-icon-height,var(--app-icon-size,1em));vertical-align:-0.12em;pointer-events:none;flex:none;overflow:visible}',
    '.app-icon.qv-engine-icon{min-width:var(--qv-ui-icon-size,18px);min-height:var(--qv-ui-icon-size,18px)}',
    '.qv-edge-nav .app-icon,.app-icon.qv-edge-nav-icon{width:var(--qv-ui-edge-nav-icon-size,22px);height:var(--qv-ui-edge-nav-icon-size,22px)}',
  ].join('\n')
  ;(document.head ?? document.documentElement).appendChild(style)
}

export function ensureSprite() {
  ensureStyle()
  let sprite = document.getElementById(SPRITE_ID)
  if (sprite) return sprite
  sprite = document.createElementNS(SVG_NS, 'svg')
  sprite.id = SPRITE_ID
  sprite.setAttribute('aria-hidden', 'true')
  sprite.setAttribute('width', '0')
  sprite.setAttribute('height', '0')
  sprite.setAttribute('style', 'position:absolute;width:0;height:0;overflow:hidden;pointer-events:none')
  for (const [name, icon] of Object.entries(AppIconData.icons)) {
    const symbol = document.createElementNS(SVG_NS, 'symbol')
    symbol.id = `app-icon-${name}`
    symbol.setAttribute('viewBox', icon.viewBox)
    for (const path of icon.paths) {
      const el = document.createElementNS(SVG_NS, 'path')
      el.setAttribute('d', path.d)
      if (path.fill) {
        el.setAttribute('fill', 'currentColor')
        el.setAttribute('stroke', 'none')
      } else {
        el.setAttribute('fill', 'none')
        el.setAttribute('stroke', 'currentColor')
        el.setAttribute('stroke-width', String(path.strokeWidth ?? DEFAULT_STROKE_WIDTH))
      }
      el.setAttribute('stroke-linecap', 'round')
      el.setAttribute('stroke-linejoin', 'round')
      if (path.opacity !== undefined) el.setAttribute('opacity', String(path.opacity))
      if (path.transform) el.setAttribute('transform', path.transform)
      symbol.appendChild(el)
    }
    sprite.appendChild(symbol)
  }
  ;(document.body ?? document.documentElement).appendChild(sprite)
  return sprite
}

function sizeOf(options) {
  const size = options.size ?? null
  const width = options.width ?? size
  const height = options.height ?? size
  const px = (v) => (typeof v === 'number' ? `${v}px` : String(v))
  return { width: width == null ? null : width, height: height == null ? null : height, px }
}

function applyIcon(svg, name, options = {}) {
  const icon = AppIconData.icons[name]
  svg.setAttribute(
    'class',
    [
      'app-icon',
      `app-icon--${name}`,
      ...String(options.className ?? '')
        .split(/\s+/)
        .filter(Boolean),
    ].join(' '),
  )
  svg.setAttribute('viewBox', options.viewBox ?? icon.viewBox)
  svg.setAttribute('fill', options.fill ?? 'none')
  svg.setAttribute('stroke', options.stroke ?? 'currentColor')
  svg.setAttribute('stroke-width', String(options.strokeWidth ?? DEFAULT_STROKE_WIDTH))
  svg.setAttribute('stroke-linecap', options.strokeLinecap ?? 'round')
  svg.setAttribute('stroke-linejoin', options.strokeLinejoin ?? 'round')
  svg.setAttribute('focusable', 'false')
  if (options.ariaHidden === false) svg.removeAttribute('aria-hidden')
  else svg.setAttribute('aria-hidden', 'true')
  if (options.role) svg.setAttribute('role', options.role)
  if (options.id) svg.id = options.id
  svg.setAttribute('data-icon-name', name)
  const { width, height, px } = sizeOf(options)
  if (width != null) {
    svg.setAttribute('width', String(width))
    svg.style.setProperty('--app-icon-width', px(width))
  }
  if (height != null) {
    svg.setAttribute('height', String(height))
    svg.style.setProperty('--app-icon-height', px(height))
  }
  for (const [k, v] of Object.entries(options.data ?? {})) svg.dataset[k] = String(v)
  if (options.source) svg.dataset.iconSource = String(options.source)
  let title = svg.querySelector('title')
  if (options.title) {
    if (!title) {
      title = document.createElementNS(SVG_NS, 'title')
      svg.insertBefore(title, svg.firstChild)
    }
    title.textContent = String(options.title)
  }
  let use = svg.querySelector('use')
  if (!use) {
    use = document.createElementNS(SVG_NS, 'use')
    svg.appendChild(use)
  }
  const ref = `#app-icon-${name}`
  if (use.getAttribute('href') !== ref) {
    use.setAttribute('href', ref)
    use.setAttributeNS(XLINK_NS, 'xlink:href', ref)
  }
  return svg
}

export function create(name, options = {}) {
  ensureSprite()
  const svg = document.createElementNS(SVG_NS, 'svg')
  return applyIcon(svg, resolveOrFallback(name), options)
}

export function html(name, options = {}) {
  return create(name, options).outerHTML
}

function escapeHtml(value) {
  return String(value).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c])
}

export function buttonHtml(name, label, options = {}) {
  const hasLabel = label === 0 || (label !== undefined && label !== null && label !== '')
  return html(name, options) + (hasLabel ? `<span>${escapeHtml(label)}</span>` : '')
}

function isIconLike(el) {
  const tag = el.tagName.toLowerCase()
  if (tag === 'i' || tag === 'svg' || el.hasAttribute('data-app-icon-slot')) return true
  if (tag === 'span')
    return (
      /(^|\s)(fa|icon|app-icon|qv-icon)[-\s]|(^|\s)fa($|\s)/.test(el.getAttribute('class') ?? '') ||
      !!el.dataset.iconName ||
      !!el.dataset.icon
    )
  return false
}

function resolveTarget(target) {
  if (typeof target === 'string') return document.querySelector(target)
  return target ?? null
}

export function set(target, name, options = {}) {
  const el = resolveTarget(target)
  if (!el) return null
  const resolved = resolveOrFallback(name)
  ensureSprite()
  const tag = el.tagName.toLowerCase()
  let icon
  if (tag === 'svg') {
    if (el.getAttribute('data-icon-name') !== resolved || !el.querySelector('use'))
      applyIcon(el, resolved, { className: keepClasses(el), ...options })
    icon = el
  } else if (tag === 'i' || tag === 'span') {
    const existing = el.querySelector(':scope > svg.app-icon')
    const size = options.size ?? (el.dataset.iconSize ? Number(el.dataset.iconSize) || el.dataset.iconSize : undefined)
    if (existing) {
      if (existing.getAttribute('data-icon-name') !== resolved) applyIcon(existing, resolved, { size, ...options })
      icon = existing
    } else {
      icon = create(resolved, { size, ...options })
      el.replaceChildren(icon)
    }
  } else {
    const iconLike = [...el.children].filter(isIconLike)
    icon = create(resolved, options)
    if (iconLike.length) {
      el.replaceChild(icon, iconLike[0])
      for (const extra of iconLike.slice(1)) extra.remove()
    } else {
      el.insertBefore(icon, el.firstChild)
    }
  }
  el.setAttribute('data-app-icon-hydrated', '1')
  return icon
}

function keepClasses(svg) {
  return (svg.getAttribute('class') ?? '')
    .split(/\s+/)
    .filter((c) => c && c !== 'app-icon' && !c.startsWith('app-icon--'))
    .join(' ')
}

export const decorate = set

function nameFromElement(el) {
  const candidates = [
    el.dataset.chipIcon,
    el.dataset.iconName,
    el.dataset.icon,
    el.getAttribute('data-icon-name'),
    el.getAttribute('class'),
  ]
  for (const c of candidates) {
    const resolved = normalizeIconName(c ?? '')
    if (resolved) return resolved
  }
  return ''
}

export function hydrate(root = document) {
  if (!root || typeof root.querySelectorAll !== 'function') return
  ensureSprite()
  const scope = root.nodeType === 1 ? [root, ...root.querySelectorAll('*')] : [...root.querySelectorAll('*')]
  for (const el of scope) {
    if (el.closest?.(`#${SPRITE_ID}`)) continue
    const tag = el.tagName.toLowerCase()
    if (el.hasAttribute('data-chip-icon')) {
      const name = normalizeIconName(el.dataset.chipIcon)
      if (name && !(el.dataset.appIconHydrated === '1' && el.querySelector(`svg[data-icon-name="${name}"]`))) {
        set(el, name, {
          size: el.dataset.chipSize ? Number(el.dataset.chipSize) || el.dataset.chipSize : undefined,
          className: el.dataset.chipClass ?? '',
        })
      }
      continue
    }
    const cls = el.getAttribute('class') ?? ''
    const legacy =
      (tag === 'i' || tag === 'span' || tag === 'svg') && /(icon-|fa-)/.test(cls) && !(tag === 'svg' && cls.includes('app-icon'))
    if (!legacy && !el.hasAttribute('data-icon-name')) continue
    if (tag === 'svg' && cls.includes('app-icon')) {
      // An icon already built: only keep its reference in step with its name.
      const name = normalizeIconName(el.getAttribute('data-icon-name'))
      if (name && el.querySelector('use')?.getAttribute('href') !== `#app-icon-${name}`) applyIcon(el, name, { className: keepClasses(el) })
      continue
    }
    const name = nameFromElement(el)
    if (name) set(el, name)
  }
}

let observer = null

export function observe() {
  if (observer || typeof MutationObserver === 'undefined' || !document.body) return observer
  observer = new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'childList') {
        for (const node of record.addedNodes) if (node.nodeType === 1 && node.id !== SPRITE_ID) hydrate(node)
      } else if (record.type === 'attributes' && record.target.nodeType === 1) {
        const el = record.target
        if (el.closest?.(`#${SPRITE_ID}`)) continue
        hydrate(el)
      }
    }
  })
  observer.observe(document.body, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['class', 'data-chip-icon', 'data-icon-name'],
  })
  return observer
}

export const AppIcon = Object.freeze({
  create,
  html,
  buttonHtml,
  set,
  decorate,
  hydrate,
  observe,
  ensureSprite,
  normalizeIconName,
  getIconDefinition,
})

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  window.AppIcon = AppIcon
  window.AppIconData = AppIconData
  const start = () => {
    hydrate(document)
    observe()
  }
  if (document.body) start()
  else document.addEventListener('DOMContentLoaded', start, { once: true })
}
