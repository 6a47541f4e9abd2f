// The spreads a drag backward or forward would turn to, handed to the renderer
// ahead of the drag. Mixed into PreviewBookApp.

export class DragTargetMethods {
  _dragTarget(direction, { prime = false } = {}) {
    if (this.config.readingMode === 'document' || !this._canGo(direction)) return null
    const displayPage = this._neighbour(this.currentDisplayPage, direction)
    const spread = this.spreadOf(displayPage)
    const same = spread.displayPage === this.currentSpread?.displayPage
    if (prime && !same) void this.pageSource.primePages([spread.leftLogicalPage, spread.rightLogicalPage].filter(Boolean))
    return {
      direction,
      displayPage,
      spread,
      payloads: same ? this.currentPayloads : this.buildSpreadPayloadSnapshot(spread, { ensurePages: false }),
      navigationKind: same ? 'focus-shift' : 'spread-flip',
      focusLogicalPage: spread.focusLogicalPage,
    }
  }

  _dragTargetsFromSnapshots() {
    return { prev: this._dragTarget('backward'), next: this._dragTarget('forward') }
  }

  /** Hands the renderer the targets of a drag backward and forward. */
  async refreshDragTargets() {
    if (this.destroyed || !this.renderer?.setDragTargets || !this.model || !this.pageSource) return
    const token = ++this.dragTargetToken
    const page = this.currentDisplayPage
    const wanted = ['backward', 'forward'].filter((d) => this._canGo(d)).map((d) => this.spreadOf(this._neighbour(page, d)))
    const primes = wanted.flatMap((s) => [s.leftLogicalPage, s.rightLogicalPage].filter(Boolean)).slice(0, 4)
    if (primes.length) await this.pageSource.primePages(primes)
    if (this.destroyed || token !== this.dragTargetToken || page !== this.currentDisplayPage) return
    this.renderer.setDragTargets(this._dragTargetsFromSnapshots())
    // A step either way builds its track from the four pages on each side.
    const around = []
    for (let d = Math.max(1, page - 4); d <= Math.min(this.model.totalPages, page + 4); d += 1) around.push(d)
    this._warmThumbsOf(around)
  }
}
