// The print dialog: current spread, whole book or a page range, and its busy
// state while a print is prepared. Mixed into ShellDialogs.
import { el } from './shell-dom.js'

export class PrintDialogMethods {
  _renderPrint(body) {
    const p = this.print
    const options = el('div', 'qv-engine-print-options', { role: 'radiogroup' })
    const choices = [
      ['current', `${this.t('currentPage')}${p.currentLabel ? `（${p.currentLabel}）` : ''}`],
      ['all', this.t('allPrint')],
      ['range', this.t('rangePrint')],
    ]
    for (const [mode, text] of choices) {
      const label = el('label', 'qv-engine-print-option')
      const radio = el('input', '', { type: 'radio', name: 'qv-print-mode', value: mode })
      radio.checked = p.mode === mode
      radio.disabled = p.busy
      radio.addEventListener('change', () => {
        p.mode = mode
        this._render()
      })
      const span = el('span')
      span.textContent = text
      label.append(radio, span)
      options.appendChild(label)
    }
    const field = el('label', 'qv-engine-dialog-field')
    const fieldLabel = el('span', 'qv-engine-dialog-label')
    fieldLabel.textContent = this.t('pageRange')
    const range = el('input', 'qv-engine-print-range', { type: 'text', placeholder: this.t('pageRangePlaceholder') })
    range.value = p.range
    range.disabled = p.busy
    const toRange = () => {
      if (p.mode === 'range') return
      p.mode = 'range'
      this._render()
      const next = this.dialog.querySelector('.qv-engine-print-range')
      next?.focus()
      next?.setSelectionRange(next.value.length, next.value.length)
    }
    range.addEventListener('pointerdown', toRange)
    range.addEventListener('focus', toRange)
    range.addEventListener('input', () => (p.range = range.value))
    field.append(fieldLabel, range)
    const note = el('p', 'qv-engine-print-note')
    note.textContent = this.t('printNote')
    body.append(options, field, note)
    const footer = el('div', 'qv-engine-dialog-footer')
    const cancel = el('button', 'qv-engine-dialog-button', { type: 'button' })
    cancel.textContent = this.t('cancel')
    cancel.addEventListener('click', () => this.close())
    const start = el('button', 'qv-engine-dialog-button is-accent', { type: 'button' })
    start.textContent = p.busy ? this.t('preparing') : this.t('startPrint')
    start.addEventListener('click', () => !p.busy && this.shell.handlers.onPrintRequest?.({ mode: p.mode, range: p.range }))
    footer.append(cancel, start)
    return footer
  }

  setPrintState({ currentLabel, mode, range, busy } = {}) {
    const p = this.print
    const next = {
      currentLabel: typeof currentLabel === 'string' ? currentLabel : p.currentLabel,
      mode: ['current', 'all', 'range'].includes(mode) ? mode : p.mode,
      range: typeof range === 'string' ? range : p.range,
      busy: busy === undefined ? p.busy : busy === true,
    }
    if (Object.keys(next).every((k) => next[k] === p[k])) return false
    this.print = next
    if (this.activeKind === 'print') this._render()
    return true
  }
}
