// The shell's toast and the buttons' tooltip. Mixed into PreviewHostShell.
import { createIcon, el } from './shell-dom.js'

const TOAST_VISIBLE_MS = 1700
const TOAST_FADE_MS = 240

function hoverCapable() {
  try {
    return window.matchMedia?.('(hover: hover) and (pointer: fine)').matches === true
  } catch {
    return false
  }
}

export class ShellToastMethods {
  showShellToast(message, kind = 'success') {
    const text = String(message ?? '').trim()
    if (!text) return false
    for (const t of this.toastTimers) clearTimeout(t)
    this.toast.replaceChildren(createIcon(kind === 'error' ? 'close' : 'check'))
    const label = el('span', 'qv-engine-toast-label')
    label.textContent = text
    this.toast.appendChild(label)
    this.toast.dataset.kind = kind === 'error' ? 'error' : 'success'
    this.toast.hidden = false
    this.toast.classList.remove('is-visible')
    const raf = requestAnimationFrame(() => this.toast.classList.add('is-visible'))
    this.toastTimers = [
      setTimeout(() => {
        cancelAnimationFrame(raf)
        this.toast.classList.remove('is-visible')
      }, TOAST_VISIBLE_MS),
      setTimeout(() => {
        this.toast.hidden = true
      }, TOAST_VISIBLE_MS + TOAST_FADE_MS),
    ]
    return true
  }

  _showTooltip(target) {
    const text = target?.dataset?.tooltip
    if (!text || !hoverCapable()) return
    const tip = this.tooltip
    tip.querySelector('.qv-engine-tooltip-label').textContent = text
    tip.hidden = false
    const rootRect = this.root.getBoundingClientRect()
    const r = target.getBoundingClientRect()
    const w = tip.offsetWidth
    const h = tip.offsetHeight
    const centre = r.left + r.width / 2 - rootRect.left
    const left = Math.min(Math.max(10, centre - w / 2), Math.max(10, rootRect.width - w - 10))
    const above = r.top - rootRect.top - 12 - h >= 10
    const top = above ? r.top - rootRect.top - 12 - h : r.bottom - rootRect.top + 12
    tip.style.left = `${Math.round(left)}px`
    tip.style.top = `${Math.round(top)}px`
    tip.dataset.place = above ? 'top' : 'bottom'
    tip.style.setProperty('--qv-tooltip-arrow-left', `${Math.round(Math.min(Math.max(15, centre - left), w - 15))}px`)
    this.tooltipTarget = target
  }

  _hideTooltip() {
    this.tooltip.hidden = true
    this.tooltipTarget = null
  }
}
