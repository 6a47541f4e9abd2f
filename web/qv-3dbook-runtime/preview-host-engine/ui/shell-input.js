// The shell's listeners: tooltips on hover and focus, touch presses, full
// screen, size changes, and the wheel turned into zoom or page steps.
// Mixed into PreviewHostShell.

const WHEEL_THRESHOLD = 68
const WHEEL_STEP_GAP_MS = 92
const WHEEL_PAUSE_RESET_MS = 220

export class ShellInputMethods {
  _installListeners() {
    const root = this.root
    root.addEventListener('pointerover', (e) => {
      const target = e.target instanceof Element ? e.target.closest('[data-tooltip]') : null
      if (target && root.contains(target) && e.pointerType !== 'touch') this._showTooltip(target)
    })
    root.addEventListener('pointerout', (e) => {
      const target = e.target instanceof Element ? e.target.closest('[data-tooltip]') : null
      if (target && target === this.tooltipTarget && !target.contains(e.relatedTarget)) this._hideTooltip()
    })
    root.addEventListener('focusin', (e) => {
      const target = e.target instanceof Element ? e.target.closest('[data-tooltip]') : null
      if (target) this._showTooltip(target)
    })
    root.addEventListener('focusout', () => this._hideTooltip())
    root.addEventListener('pointerdown', (e) => {
      if (e.pointerType === 'touch' || e.pointerType === 'pen') {
        root.classList.add('is-touch-input')
        this._hideTooltip()
        const button = e.target instanceof Element ? e.target.closest('button') : null
        if (button) {
          button.classList.add('is-touch-pressing')
          const release = () =>
            setTimeout(() => {
              button.classList.remove('is-touch-pressing')
              if (document.activeElement === button) button.blur()
            }, 90)
          window.addEventListener('pointerup', release, { once: true })
          window.addEventListener('pointercancel', release, { once: true })
        }
      }
      if (this.overflowOpen && !this.overflow.contains(e.target)) this._closeOverflow()
    })
    this.stage.addEventListener('wheel', (e) => this._onWheel(e), { passive: false })
    const onFullscreen = () => this._syncFullscreenButton()
    for (const name of ['fullscreenchange', 'webkitfullscreenchange', 'mozfullscreenchange', 'MSFullscreenChange'])
      document.addEventListener(name, onFullscreen)
    window.addEventListener('qv-native-fullscreenchange', onFullscreen)
    window.addEventListener('resize', () => this._queueLayoutRefresh())
    if (typeof ResizeObserver === 'function') {
      this.resizeObserver = new ResizeObserver(() => this._queueLayoutRefresh())
      this.resizeObserver.observe(root)
      this.resizeObserver.observe(this.stage)
    }
  }

  _onWheel(e) {
    const s = this.state
    if (s.textSelectionEnabled || e.ctrlKey || e.metaKey || e.altKey) return
    const primary = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY
    if (Math.abs(primary) < 1) return
    const now = performance.now()
    if ((s.zoomLevel > 1.001 || now < (s.wheelZoomLockUntil || 0)) && this.handlers.onWheelZoom) {
      e.preventDefault()
      this.wheel.sum = 0
      const scale = e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? this.stage.clientHeight || 800 : 1
      this.handlers.onWheelZoom(primary * scale)
      return
    }
    if (s.readingMode === 'document') return
    e.preventDefault()
    const w = this.wheel
    if (now - w.lastAt > WHEEL_PAUSE_RESET_MS) w.sum = 0
    w.lastAt = now
    if (w.sum !== 0 && Math.sign(w.sum) !== Math.sign(primary)) w.sum = primary
    else w.sum += primary
    if (Math.abs(w.sum) >= WHEEL_THRESHOLD) this._flushWheel()
  }

  _flushWheel() {
    const w = this.wheel
    clearTimeout(w.timer)
    w.timer = 0
    if (Math.abs(w.sum) < WHEEL_THRESHOLD) {
      w.sum = 0
      return
    }
    const now = performance.now()
    if (now < w.lockUntil) {
      w.timer = setTimeout(() => this._flushWheel(), w.lockUntil - now)
      return
    }
    const direction = w.sum > 0 ? 'forward' : 'backward'
    w.sum -= Math.sign(w.sum) * WHEEL_THRESHOLD
    if (Math.abs(w.sum) < 2) w.sum = 0
    w.lockUntil = now + WHEEL_STEP_GAP_MS
    this.handlers.onWheelStep?.(direction)
    if (Math.abs(w.sum) >= WHEEL_THRESHOLD) w.timer = setTimeout(() => this._flushWheel(), WHEEL_STEP_GAP_MS)
  }
}
