// Layout decisions of the reader shell as plain functions: the theme's
// normalised values and derived style properties, the viewport classes,
// and which toolbar items go into the "more" menu first.

const HEX = /^#[0-9a-fA-F]{6}$/
const pick = (value, allowed, fallback) => (allowed.includes(value) ? value : fallback)

export function normalizeUiTheme(o = {}) {
  const margin = Number(o.screenMargin)
  return {
    uiLayout: pick(o.uiLayout, ['top', 'bottom', 'none'], 'top'),
    skinVariant: pick(o.skinVariant, ['obsidian', 'graphite', 'linen', 'aurora'], 'obsidian'),
    toolbarColor: HEX.test(o.toolbarColor ?? '') ? o.toolbarColor : '#101826',
    buttonColor: HEX.test(o.buttonColor ?? '') ? o.buttonColor : '#70b0ff',
    buttonStyle: pick(o.buttonStyle, ['soft', 'glass', 'outline', 'compact', 'classic', 'square'], 'soft'),
    toolbarSize: pick(o.toolbarSize, ['small', 'medium', 'large'], 'medium'),
    screenMargin: Number.isFinite(margin) && o.screenMargin !== null && o.screenMargin !== '' ? Math.min(48, Math.max(0, margin)) : 10,
  }
}

const METRICS = { large: [48, 20, 10, 8], medium: [42, 18, 8, 6], small: [36, 16, 6, 5] }

function rgb(hex) {
  return [1, 3, 5].map((i) => Number.parseInt(hex.slice(i, i + 2), 16))
}
const rgba = (c, a) => `rgba(${c[0]}, ${c[1]}, ${c[2]}, ${a})`
const mix = (a, b, r) => {
  const m = a.map((v, i) => Math.round(v + (b[i] - v) * r))
  return `rgb(${m[0]}, ${m[1]}, ${m[2]})`
}

/** Custom properties of the shell root for a normalised theme. */
export function computeToolbarTheme(theme) {
  const tc = rgb(theme.toolbarColor)
  const bc = rgb(theme.buttonColor)
  const style = theme.buttonStyle
  let [size, icon, gap, inner] = METRICS[theme.toolbarSize]
  if (style === 'compact') [gap, inner, size] = [Math.max(4, gap - 3), Math.max(4, inner - 2), Math.max(34, size - 4)]
  const table = {
    soft: [`linear-gradient(180deg, ${rgba(tc, 0.88)}, ${rgba(tc, 0.76)})`, 24, 12, 0, 0.12, 0.18, rgba(bc, 0.18)],
    glass: [rgba(tc, 0.045), 24, 12, 0.08, 0.1, 0.16, 'rgba(255, 255, 255, 0.025)'],
    outline: [`linear-gradient(180deg, ${rgba(tc, 0.18)}, ${rgba(tc, 0.1)})`, 24, 12, 0.74, 0.04, 0.08, rgba(bc, 0.42)],
    compact: [`linear-gradient(180deg, ${rgba(tc, 0.88)}, ${rgba(tc, 0.76)})`, 24, 8, 0, 0.12, 0.18, rgba(bc, 0.18)],
    classic: [
      'linear-gradient(180deg, rgba(8, 11, 16, 0.96), rgba(13, 18, 25, 0.92))',
      18,
      10,
      0.18,
      0.22,
      0.3,
      'rgba(255, 255, 255, 0.08)',
    ],
    square: [`linear-gradient(180deg, ${rgba(tc, 0.88)}, ${rgba(tc, 0.76)})`, 0, 12, 0, 0.12, 0.18, rgba(bc, 0.18)],
  }
  const [background, radius, buttonRadius, line, hover, active, border] = table[style]
  const linen = theme.skinVariant === 'linen'
  const edgeHeight = size + (theme.toolbarSize === 'large' ? 64 : theme.toolbarSize === 'small' ? 42 : 54)
  const edgeWidth = Math.max(42, Math.round(edgeHeight * 0.64))
  return {
    '--qv-ui-button-size': `${size}px`,
    '--qv-ui-icon-size': `${icon}px`,
    '--qv-ui-gap': `${gap}px`,
    '--qv-ui-inner-margin': `${inner}px`,
    '--qv-ui-toolbar-bg': background,
    '--qv-ui-toolbar-radius': `${radius}px`,
    '--qv-ui-button-radius': `${buttonRadius}px`,
    '--qv-ui-button-line': rgba(bc, line),
    '--qv-ui-button-hover': rgba(bc, hover),
    '--qv-ui-button-active': rgba(bc, active),
    '--qv-ui-toolbar-border': border,
    '--qv-ui-button-text': theme.buttonColor,
    '--qv-ui-button-hover-text': mix(bc, [255, 255, 255], 0.34),
    '--qv-ui-muted-text': rgba(bc, 0.58),
    '--qv-ui-toolbar-text': linen ? '#1f2b3a' : '#eef3ff',
    '--qv-ui-panel-bg': linen
      ? `linear-gradient(180deg, ${rgba(tc, 0.18)}, rgba(250, 252, 255, 0.96))`
      : `linear-gradient(180deg, ${rgba(tc, 0.26)}, rgba(6, 9, 14, 0.94))`,
    '--qv-ui-accent-08': rgba(bc, 0.08),
    '--qv-ui-accent-12': rgba(bc, 0.12),
    '--qv-ui-accent-16': rgba(bc, 0.16),
    '--qv-ui-accent-22': rgba(bc, 0.22),
    '--qv-ui-accent-strong': mix(bc, [255, 255, 255], 0.12),
    '--qv-ui-edge-nav-height': `${edgeHeight}px`,
    '--qv-ui-edge-nav-width': `${edgeWidth}px`,
    '--qv-ui-edge-nav-radius': `${Math.max(16, Math.round(edgeWidth * 0.36))}px`,
    '--qv-ui-edge-nav-icon-size': `${icon + (theme.toolbarSize === 'large' ? 6 : 4)}px`,
  }
}

/** Viewport classes of a layout size (the simulated viewport when one is set). */
export function classifyLayout({ width, height, simulated = null }) {
  const portrait = height > width * 1.02
  return {
    width,
    height,
    portrait,
    mobilePortrait: width <= 900 && portrait,
    mobileLandscape: width <= 980 && height <= 560 && width > height * 1.02,
    compactSidePanels: simulated ? simulated.orientation === 'portrait' : width <= 980 && Math.max(width, height) <= 1200 && portrait,
  }
}

/**
 * Visible toolbar ids in the order they go into the "more" menu: outermost
 * first, alternating sides around the page field, starting with the side
 * that has more items; items at the anchor last; fixed ids never (except
 * first and last in phone portrait).
 */
export function overflowCandidates(visible, { mobilePortrait = false, fixed = [] } = {}) {
  const index = (id) => visible.indexOf(id)
  let anchor
  if (index('currentPage') >= 0) anchor = index('currentPage')
  else if (index('prev') >= 0 && index('next') >= 0) anchor = (index('prev') + index('next')) / 2
  else {
    const fixedAt = visible.map((id, i) => (fixed.includes(id) ? i : -1)).filter((i) => i >= 0)
    anchor = fixedAt.length ? (fixedAt[0] + fixedAt[fixedAt.length - 1]) / 2 : (visible.length - 1) / 2
  }
  const movable = (id) => !fixed.includes(id) || (mobilePortrait && (id === 'first' || id === 'last'))
  const left = []
  const right = []
  const centre = []
  visible.forEach((id, i) => {
    if (!movable(id)) return
    if (i < anchor) left.push(id)
    else if (i > anchor) right.push(id)
    else centre.push(id)
  })
  right.reverse() // farthest first
  const out = []
  let side = left.length >= right.length ? 'left' : 'right'
  while (left.length || right.length) {
    const list = side === 'left' ? left : right
    const other = side === 'left' ? right : left
    if (list.length) out.push(list.shift())
    else out.push(other.shift())
    if (other.length) side = side === 'left' ? 'right' : 'left'
  }
  return [...out, ...centre]
}
