// The bend of a turning page: the bend state for a turn's progress, and the
// arc-length deformation that bends a surface without stretching it.

export const FLAT_EPSILON = 0.00001

export const smoothstep = (x) => {
  const t = Math.min(1, Math.max(0, x))
  return t * t * (3 - 2 * t)
}
const lerp = (a, b, t) => a + (b - a) * t
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

export const FLAT_BEND = Object.freeze({ profile: 'inner-page', curl: 0, cornerLift: 0, cornerLiftSide: 'top' })

/** The flip profile of a turn from one spread to another. */
export function resolveFlipProfile(fromSpread, toSpread, { singleSpread = false, totalPages = 1 } = {}) {
  if (singleSpread) {
    const from = fromSpread?.rightActualPage
    const to = toSpread?.rightActualPage
    if (from === 1 && to !== 1) return 'front-cover-open'
    if (to === 1 && from !== 1) return 'front-cover-close'
    if (from === totalPages && to !== totalPages) return 'back-cover-open'
    if (to === totalPages && from !== totalPages) return 'back-cover-close'
    return 'inner-page'
  }
  if (fromSpread?.isFirst && !toSpread?.isFirst) return 'front-cover-open'
  if (toSpread?.isFirst && !fromSpread?.isFirst) return 'front-cover-close'
  if (toSpread?.isBackCover && !fromSpread?.isBackCover) return 'back-cover-close'
  if (fromSpread?.isBackCover && !toSpread?.isBackCover) return 'back-cover-open'
  return 'inner-page'
}

export const bendProfileOf = (flipProfile) => (flipProfile === 'inner-page' ? 'inner-page' : 'cover')

/**
 * Bend state at turn progress p (0 = start side, 1 = landed). options:
 * profile ("inner-page" or "cover"), flexibility (0..20), direction
 * ("forward"/"backward"), singleFocus, curveSign (explicit sign of the layout).
 */
export function computeBendState(
  p,
  { profile = 'inner-page', flexibility = 8, direction = 'forward', singleFocus = false, curveSign = null } = {},
) {
  const F = clamp(Number(flexibility) || 0, 0, 20) / 8
  const flat = { profile, curl: 0, cornerLift: 0, cornerLiftSide: 'top' }
  if (F <= 0.00001 || p <= 0.018 || p >= 0.982) return flat
  let e = Math.sin(Math.PI * p) * smoothstep(p / 0.16) * smoothstep((1 - p) / 0.12)
  const s = curveSign ? Math.sign(curveSign) : singleFocus && direction === 'backward' ? 1 : direction === 'backward' ? -1 : 1
  const b = clamp((F - 0.6) / 1.1, 0, 1)
  const cover = profile === 'cover'
  if (p > 0.5) {
    const h = 1 - smoothstep((p - 0.5) / 0.5)
    const m = cover ? 0.32 : lerp(0.48, 0.76, b)
    e *= lerp(1, h, m)
  }
  const f0 = cover ? lerp(0.9, 0.8, b) : lerp(0.86, 0.72, b)
  if (p > f0) e *= 1 - smoothstep((p - f0) / (1 - f0))
  const curl = cover ? 0.28 * e ** 0.9 * s * F : 0.84 * e ** 0.92 * s * F
  return { profile, curl, cornerLift: 0, cornerLiftSide: 'top' }
}

export function isFlatBend(state) {
  return !state || (Math.abs(state.curl ?? 0) <= FLAT_EPSILON && Math.abs(state.cornerLift ?? 0) <= FLAT_EPSILON)
}

const r5 = (v) => Math.round(v / FLAT_EPSILON) * FLAT_EPSILON

export function bendSignature(state, side, overlays = false) {
  if (isFlatBend(state)) return 'flat'
  return [
    side,
    state.profile,
    r5(state.curl).toFixed(5),
    r5(state.cornerLift ?? 0).toFixed(5),
    state.cornerLiftSide ?? 'top',
    overlays ? 1 : 0,
  ].join('|')
}

/**
 * Column layout of the rest positions (x, y, z triples): the distinct x
 * values and each vertex's column.
 */
export function buildColumnMap(rest, pageWidth) {
  const columns = []
  const index = new Map()
  const vertexColumn = new Int32Array(rest.length / 3)
  for (let i = 0; i < vertexColumn.length; i += 1) {
    const x = rest[i * 3]
    const key = Math.round(x * 1e6)
    let col = index.get(key)
    if (col === undefined) {
      col = columns.length
      index.set(key, col)
      columns.push(Math.min(1, Math.max(0, Math.abs(x) / pageWidth)))
    }
    vertexColumn[i] = col
  }
  return { columns, vertexColumn, pageWidth, count: vertexColumn.length }
}

/** x and z of one column at distance d from the spine, walked along the arc. */
export function integrateColumn(d, theta, sigma, width, cover) {
  if (d <= 0.000001 || theta <= 0.000001) return [width * d, 0]
  const n = Math.max(6, Math.ceil(10 * d))
  const seg = (width * d) / n
  let x = 0
  let z = 0
  for (let i = 0; i < n; i += 1) {
    const t = ((i + 0.5) / n) * d
    const angle = theta * (cover ? t : smoothstep(t))
    x += Math.cos(angle) * seg
    z += sigma * Math.sin(angle) * seg
  }
  return [x, z]
}

/**
 * Writes the bent positions of `rest` into `out` (both Float32Array of
 * x, y, z). `map` comes from buildColumnMap.
 */
export function deformPositions(rest, out, map, state, { side = 'right', pageWidth, pageHeight }) {
  const cover = state.profile === 'cover'
  const theta = Math.abs(state.curl) * (cover ? 0.9 : 0.88)
  const sigma = state.curl !== 0 ? Math.sign(state.curl) : side === 'left' ? -1 : 1
  const colX = new Float64Array(map.columns.length)
  const colZ = new Float64Array(map.columns.length)
  map.columns.forEach((d, c) => {
    const [x, z] = integrateColumn(d, theta, sigma, pageWidth, cover)
    colX[c] = x
    colZ[c] = z
  })
  const lift = state.cornerLift ?? 0
  for (let i = 0; i < map.count; i += 1) {
    const c = map.vertexColumn[i]
    let x = colX[c]
    let y = rest[i * 3 + 1]
    let z = colZ[c]
    if (lift > 0.0001) {
      const d = map.columns[c]
      const o = smoothstep(clamp((d - 0.58) / 0.42, 0, 1))
      const v = clamp(0.5 - y / pageHeight, 0, 1)
      const u = state.cornerLiftSide === 'bottom' ? 1 - v : v
      const k = o * smoothstep(1 - clamp(u / 0.34, 0, 1)) * lift
      x -= 0.016 * pageWidth * k
      y += (state.cornerLiftSide === 'bottom' ? -1 : 1) * 0.01 * pageHeight * k
      z += 0.052 * pageWidth * k * (side === 'left' ? -1 : 1)
    }
    out[i * 3] = x
    out[i * 3 + 1] = y
    out[i * 3 + 2] = z + rest[i * 3 + 2]
  }
  return out
}
