// A page is drawn above the screen's resolution (sharp when zoomed a little),
// and shown at its CSS size. Leaving that reduction to the compositor drops
// thin strokes in WebKitGTK, which samples without averaging (a 2.35× reduction
// turned "Camellia" into "Camellıa"). So the shown canvas holds the page at
// the screen's own resolution, reduced in halving steps where each step
// averages 2 × 2 pixels, whatever the engine's own filter does.

/** The shown canvas's pixel size: the CSS size at the device pixel ratio. */
export function shownPixelSize(cssWidth: number, cssHeight: number, devicePixelRatio: number): { width: number; height: number } {
  const r = Math.max(1, Number.isFinite(devicePixelRatio) ? devicePixelRatio : 1)
  return { width: Math.max(1, Math.round(cssWidth * r)), height: Math.max(1, Math.round(cssHeight * r)) }
}

/** Draws `source` into `target` at the target's size, averaging through halving steps. */
export function drawReduced(source: HTMLCanvasElement, target: HTMLCanvasElement): void {
  const ctx = target.getContext('2d', { alpha: false })
  if (!ctx) return
  let current: HTMLCanvasElement = source
  const temporary: HTMLCanvasElement[] = []
  while (current.width >= target.width * 2 && current.height >= target.height * 2) {
    const half = document.createElement('canvas')
    half.width = Math.max(target.width, Math.ceil(current.width / 2))
    half.height = Math.max(target.height, Math.ceil(current.height / 2))
    const hctx = half.getContext('2d', { alpha: false })
    if (!hctx) break
    hctx.imageSmoothingEnabled = true
    hctx.imageSmoothingQuality = 'high'
    hctx.drawImage(current, 0, 0, half.width, half.height)
    temporary.push(half)
    current = half
  }
  const same = current.width === target.width && current.height === target.height
  ctx.imageSmoothingEnabled = !same
  if (!same) ctx.imageSmoothingQuality = 'high'
  ctx.drawImage(current, 0, 0, target.width, target.height)
  for (const c of temporary) {
    c.width = 0
    c.height = 0
  }
}
