// The side panels as the app sees them: search closing, and the thumbnail
// panel's items (one refresh per frame). Mixed into PreviewBookApp.

export class PanelMethods {
  _onPanelToggle(kind, open) {
    if (kind === 'search' && open && this.textSelectionEnabled) this.toggleTextSelection()
    if (kind === 'search' && !open) {
      this.text?.clearSearchHighlight()
      this.shell.setSearchState?.(null)
    }
    if (kind === 'thumbs' && open) this.refreshThumbs({ forceRender: true })
  }

  /** One thumbnail refresh per frame however many pages became ready. */
  _queueThumbRefresh() {
    if (this.thumbRefreshQueued) return
    this.thumbRefreshQueued = true
    requestAnimationFrame(() => {
      this.thumbRefreshQueued = false
      this.refreshThumbs()
    })
  }

  /** Hands the thumbnail panel its items when it is open; otherwise marks them pending. */
  refreshThumbs({ forceRender = false } = {}) {
    if (!this.shell || !this.model) return
    if (!this.shell.isThumbPanelOpen?.()) {
      this.thumbsPending = true
      return
    }
    const active = new Set(this.currentActualPages())
    const items = []
    for (let page = 1; page <= this.totalPages; page += 1) {
      const r = this.pageSource.getRecord(page)
      const aspect =
        r.metadataViewportWidth > 0 && r.metadataViewportHeight > 0 ? r.metadataViewportWidth / r.metadataViewportHeight : this.pageAspect
      items.push({
        actualPage: page,
        displayPage: this.navigationPageOfActual(page),
        label: String(page),
        thumbUrl: r.thumbUrl ?? '',
        thumbState: r.thumbUrl ? 'ready' : r.status,
        aspectRatio: aspect,
        active: active.has(page),
      })
    }
    const signature = JSON.stringify([
      this.currentDisplayPage,
      this.totalPages,
      items.map((i) => [i.thumbUrl, i.thumbState, i.active, i.displayPage]),
    ])
    if (!forceRender && signature === this.thumbsSignature) return
    this.thumbsSignature = signature
    this.thumbsPending = false
    this.shell.setThumbItems?.(items, this.currentDisplayPage)
  }
}
