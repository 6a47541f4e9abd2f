// Layout, insets and the simulated viewport: the toolbar refit once per frame,
// the stage's free area reported to the app, and the studio's device preview.
// Mixed into PreviewHostShell.

export class ShellViewportMethods {
  _queueLayoutRefresh() {
    if (this.layoutFrame) return
    const run = () => {
      cancelAnimationFrame(this.layoutFrame)
      clearTimeout(this.layoutTimer)
      this.layoutFrame = 0
      this.layoutTimer = 0
      this._refreshLayout()
    }
    this.layoutFrame = requestAnimationFrame(run)
    this.layoutTimer = setTimeout(run, 120)
  }

  _refreshLayout() {
    const layout = this._layout()
    this.panels?.place()
    this.controls?.syncPlacement()
    const edgeAllowed = !layout.portrait || this.showMobilePortraitEdgeNav
    this.edgePrev.hidden = !edgeAllowed || this._isHidden('prev')
    this.edgeNext.hidden = !edgeAllowed || this._isHidden('next')
    const rect = this.root.getBoundingClientRect()
    const signature = [
      Math.round(rect.width),
      Math.round(rect.height),
      layout.mobilePortrait,
      layout.mobileLandscape,
      this.theme.buttonStyle,
      this.theme.toolbarSize,
      this.order.join(','),
      this._visibleIds().length,
      this.pageLabel.textContent,
      this.language,
    ].join('|')
    if (signature !== this.overflowSignature) {
      this.overflowSignature = signature
      this._syncToolbarOverflow()
    }
    this.emitViewportInsetsChange()
  }

  getViewportInsets() {
    const m = this.theme.screenMargin
    const rootRect = this.root.getBoundingClientRect()
    const insets = { top: m, right: m, bottom: m, left: m }
    if (!this.toolbar.hidden && this.theme.uiLayout !== 'none') {
      const bar = this.toolbar.getBoundingClientRect()
      if (this.theme.uiLayout === 'bottom') insets.bottom = Math.max(insets.bottom, rootRect.bottom - bar.top + 14 + m)
      else insets.top = Math.max(insets.top, bar.bottom - rootRect.top + 14 + m)
    }
    this.controls?.widenInsets(insets, rootRect, m)
    this.panels?.widenInsets(insets, rootRect, m)
    return insets
  }

  /** A trace line for tall compact portrait layouts, where insets are easiest to get wrong. */
  _traceInsets(insets, rect) {
    if (!this._layout().compactSidePanels || rect.height <= rect.width * 1.35) return
    const line = `[qv-inset] root=${Math.round(rect.width)}x${Math.round(rect.height)} margin=${this.theme.screenMargin} layout=${this.theme.uiLayout} insets=${[insets.top, insets.right, insets.bottom, insets.left].map(Math.round).join(',')} panels=${[...(this.openPanels ?? [])].join(',') || 'none'}`
    const now = performance.now()
    if (line === this.lastInsetTrace && now - this.lastInsetTraceAt < 240) return
    this.lastInsetTrace = line
    this.lastInsetTraceAt = now
    console.info(line)
  }

  /** Repeats the insets notification every frame while panels animate. */
  startPanelLayoutSync(duration = 320) {
    const until = performance.now() + Math.max(260, duration)
    const step = () => {
      this.insetsSignature = ''
      this.emitViewportInsetsChange()
      if (performance.now() < until) requestAnimationFrame(step)
    }
    requestAnimationFrame(step)
  }

  applyViewportInsetsToStage() {
    Object.assign(this.stage.style, { top: '0px', right: '0px', bottom: '0px', left: '0px' })
    return this.getViewportInsets()
  }

  emitViewportInsetsChange() {
    if (this.insetsFrame) return
    this.insetsFrame = requestAnimationFrame(() => {
      this.insetsFrame = 0
      const insets = this.getViewportInsets()
      const rect = this.root.getBoundingClientRect()
      const signature = [insets.top, insets.right, insets.bottom, insets.left, rect.width, rect.height, this.theme.screenMargin]
        .map((v) => Math.round(v))
        .join('|')
      if (signature === this.insetsSignature) return
      this.insetsSignature = signature
      const free = rect.height - insets.top - insets.bottom
      const centre = free > 0 ? insets.top + free / 2 : rect.height / 2
      for (const edge of [this.edgePrev, this.edgeNext]) edge.style.top = `${Math.round(centre)}px`
      if (this.tooltipTarget) this._showTooltip(this.tooltipTarget)
      this._traceInsets(insets, rect)
      this.handlers.onViewportInsetsChange?.(insets)
    })
  }

  setSimulatedViewport({ device, orientation, viewportWidth, viewportHeight } = {}) {
    const w = Math.round(Number(viewportWidth))
    const h = Math.round(Number(viewportHeight))
    if (!(w >= 1) || !(h >= 1)) return false
    const vp = {
      width: w,
      height: h,
      device: ['pc', 'tablet', 'phone'].includes(device) ? device : 'pc',
      orientation: orientation === 'portrait' || orientation === 'landscape' ? orientation : h > w * 1.02 ? 'portrait' : 'landscape',
    }
    this.simulatedViewport = vp
    this.root.__qvLayoutViewport = vp
    const d = this.root.dataset
    d.previewDevice = vp.device
    d.previewOrientation = vp.orientation
    d.previewPortraitDevice = String(vp.orientation === 'portrait')
    d.previewMedium = String(w <= 900)
    d.previewSmall = String(w <= 760)
    d.previewNarrow = String(w <= 560)
    d.previewLowSpace = String(w <= 640 || h <= 540)
    d.previewCompactLandscape = String(w <= 1024 && h <= 560 && w > h * 1.02)
    this.root.style.setProperty('--qv-preview-layout-width', `${w}px`)
    this.root.style.setProperty('--qv-preview-layout-height', `${h}px`)
    this.overflowSignature = ''
    this.insetsSignature = ''
    this._queueLayoutRefresh()
    return true
  }

  isMobileStyleDevice() {
    const vp = this.simulatedViewport
    if (vp?.device === 'phone' || vp?.device === 'tablet') return true
    if (vp?.device === 'pc') return false
    if (/Android|iPhone|iPad|iPod|Mobile|Tablet/i.test(navigator.userAgent)) return true
    const layout = this._layout()
    let coarse = false
    try {
      coarse = window.matchMedia?.('(pointer: coarse)').matches === true
    } catch {
      coarse = false
    }
    return ((navigator.maxTouchPoints ?? 0) > 0 || coarse) && layout.width <= 900 && layout.portrait
  }

  getStageElement() {
    return this.stage
  }
}
