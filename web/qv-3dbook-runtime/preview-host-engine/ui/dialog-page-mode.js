// The page-mode dialog (automatic, double or single pages), its own small
// overlay beside the other dialogs. Mixed into ShellDialogs.
import { createIcon, el, shieldFromBook } from './shell-dom.js'

const PAGE_MODES = [
  ['auto', 'pageModeAuto'],
  ['double', 'pageModeDouble'],
  ['single', 'pageModeSingle'],
]

export class PageModeDialogMethods {
  _buildPageMode() {
    const overlay = el('div', 'qv-engine-pagemode-overlay')
    overlay.hidden = true
    const menu = el('div', 'qv-engine-pagemode-menu', { role: 'dialog', 'aria-modal': 'true' })
    const header = el('div', 'qv-engine-dialog-header')
    this.pageModeTitle = el('h2', 'qv-engine-dialog-title')
    const close = el('button', 'qv-engine-dialog-close', { type: 'button' })
    close.appendChild(createIcon('close'))
    close.addEventListener('click', () => this.closePageMode())
    this.pageModeClose = close
    header.append(this.pageModeTitle, close)
    this.pageModeHint = el('p', 'qv-engine-pagemode-hint')
    this.pageModeList = el('div', 'qv-engine-pagemode-options', { role: 'radiogroup' })
    menu.append(header, this.pageModeHint, this.pageModeList)
    overlay.appendChild(menu)
    overlay.addEventListener('click', (e) => e.target === overlay && this.closePageMode())
    shieldFromBook(overlay)
    this.pageModeOverlay = overlay
    this.pageModeMenu = menu
    this._applyPageModeTexts()
  }

  _applyPageModeTexts() {
    this.pageModeTitle.replaceChildren(createIcon('pageMode'), document.createTextNode(this.t('pageMode')))
    this.pageModeClose.setAttribute('aria-label', this.t('close'))
    this.pageModeHint.textContent = this.t('pageModeHint')
  }

  _renderPageModeOptions() {
    this.pageModeList.replaceChildren()
    for (const [mode, key] of PAGE_MODES) {
      const button = el('button', 'qv-engine-pagemode-option', {
        type: 'button',
        role: 'radio',
        'aria-checked': String(mode === this.pageModeValue),
      })
      button.classList.toggle('is-active', mode === this.pageModeValue)
      button.dataset.mode = mode
      button.textContent = this.t(key)
      button.addEventListener('click', () => this.choosePageMode(mode))
      this.pageModeList.appendChild(button)
    }
  }

  get pageModeOpen() {
    return !this.pageModeOverlay.hidden
  }

  openPageMode() {
    if (!this.shell.pageModeEnabled) return false
    this.shell.menus?.closeAll()
    this._renderPageModeOptions()
    this.pageModeOverlay.hidden = false
    requestAnimationFrame(() => {
      this.pageModeOverlay.classList.add('is-open')
      this.pageModeList.querySelector('.is-active')?.focus()
    })
    return true
  }

  closePageMode() {
    this.pageModeOverlay.classList.remove('is-open')
    clearTimeout(this.pageModeTimer)
    this.pageModeTimer = setTimeout(() => {
      if (!this.pageModeOverlay.classList.contains('is-open')) this.pageModeOverlay.hidden = true
    }, 200)
  }

  choosePageMode(mode) {
    this.closePageMode()
    this.pageModeValue = mode
    this.shell.handlers.onPageModeChange?.(mode)
    const name = this.t(PAGE_MODES.find(([m]) => m === mode)[1])
    this.shell.showShellToast(this.tf('pageModeSwitchSuccess', { mode: name }), 'success')
  }

  setPageModeValue(value) {
    if (!['auto', 'single', 'double'].includes(value) || value === this.pageModeValue) return false
    this.pageModeValue = value
    if (this.pageModeOpen) this._renderPageModeOptions()
    return true
  }
}
