// A page that becomes ready while pages turn: its payload replaces the loading
// one everywhere the turns hold it (the current payloads, each turn's layout)
// and on every card face that shows it, so that a jump lands with its pages
// instead of placeholders and nothing is laid out again mid-turn.

/** Replaces, in place, payload objects of `actualPage` found in `value` (a layout or payload set). */
export function replacePayload(value, actualPage, payload, depth = 0) {
  if (!value || typeof value !== 'object' || depth > 3) return false
  let replaced = false
  for (const key of Object.keys(value)) {
    const v = value[key]
    if (!v || typeof v !== 'object' || v === payload) continue
    if (key.endsWith('Spread')) continue
    if ('actualPage' in v) {
      if (v.actualPage === actualPage) {
        value[key] = payload
        replaced = true
      }
    } else if (replacePayload(v, actualPage, payload, depth + 1)) replaced = true
  }
  return replaced
}

/** Takes a newly ready payload into the running turns; answers whether any card or layout held the page. */
export function refreshTurningPayload(r, actualPage, payload) {
  let found = replacePayload(r.payloads, actualPage, payload)
  for (const anim of r.turns.pool.running) if (replacePayload(anim.layout, actualPage, payload)) found = true
  if (r.turns.manual && replacePayload(r.turns.manual.layout, actualPage, payload)) found = true
  for (const card of [...Object.values(r.slots), ...r.pool]) {
    if (!card.group.visible) continue
    for (const name of ['front', 'back']) {
      const face = card.faces[name]
      if (face.payload?.actualPage !== actualPage || face.payload === payload) continue
      const mesh = name === 'front' ? card.frontSurface : card.backSurface
      const washed = !!face.washedTexture && mesh.material.map === face.washedTexture
      r.bindFace(card, name, payload, { washed })
      found = true
    }
  }
  if (found) r.markSceneDirty()
  return found
}
