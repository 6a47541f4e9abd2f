// The on-screen frame statistics shown when runtime debugging is on; a click
// copies its lines.
import { formatStatsLines } from './frame-stats.js'

export class PerformanceHud {
  constructor(texts) {
    this.texts = { ...texts }
    this.el = document.createElement('pre')
    this.el.className = 'qv-book-perf-hud'
    Object.assign(this.el.style, {
      position: 'fixed',
      right: '8px',
      bottom: '8px',
      zIndex: '2147483647',
      margin: '0',
      padding: '7px 9px',
      borderRadius: '8px',
      background: 'rgba(0, 0, 0, 0.72)',
      color: '#c8ffd8',
      font: '11px/1.35 Consolas, monospace',
      cursor: 'copy',
      whiteSpace: 'pre',
    })
    this.el.title = this.texts.performanceCopyTitle
    this.lines = []
    this.copiedUntil = 0
    this.el.addEventListener('click', () => void this.#copy())
    document.body.appendChild(this.el)
  }

  setTexts(texts) {
    Object.assign(this.texts, texts)
    this.el.title = this.texts.performanceCopyTitle
  }

  update(stats) {
    this.lines = formatStatsLines(stats)
    this.#render()
  }

  #render() {
    const copied = performance.now() < this.copiedUntil
    this.el.textContent = this.lines.join('\n') + (copied ? `\n\n${this.texts.performanceCopied}` : '')
  }

  async #copy() {
    const text = this.lines.join('\n')
    try {
      await navigator.clipboard.writeText(text)
    } catch {
      const area = document.createElement('textarea')
      area.value = text
      area.style.position = 'fixed'
      area.style.opacity = '0'
      document.body.appendChild(area)
      area.select()
      document.execCommand('copy')
      area.remove()
    }
    this.copiedUntil = performance.now() + 1200
    this.#render()
    setTimeout(() => this.#render(), 1210)
  }

  destroy() {
    this.el.remove()
  }
}
