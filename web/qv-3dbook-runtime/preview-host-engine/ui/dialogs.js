// The shell's dialogs: share, download, about and print in one overlay, the
// page-mode dialog, and the small bubble that confirms a copy.
import { createIcon, el, shieldFromBook } from './shell-dom.js'
import { mixMethods } from '../shared/mix-methods.js'
import { AboutDialogMethods } from './dialog-about.js'
import { PrintDialogMethods } from './dialog-print.js'
import { PageModeDialogMethods } from './dialog-page-mode.js'

export { aboutExtraRows } from './dialog-about.js'

const KINDS = {
  share: ['shareDialog', 'share'],
  download: ['downloadDialog', 'download'],
  about: ['aboutDialog', 'about'],
  print: ['printDialog', 'print'],
}
export class ShellDialogs {
  constructor(shell) {
    this.shell = shell
    this.activeKind = ''
    this.share = { title: '', url: '', embedCode: '', qrImageSrc: '' }
    this.downloads = []
    this.about = {}
    this.print = { currentLabel: '', mode: 'current', range: '', busy: false }
    this.pageModeEnabled = shell.pageModeEnabled
    this.pageModeValue = ['auto', 'single', 'double'].includes(shell.options.pageModeValue) ? shell.options.pageModeValue : 'auto'
    this.overlay = el('div', 'qv-engine-dialog-overlay')
    this.overlay.hidden = true
    this.dialog = el('div', 'qv-engine-dialog', { role: 'dialog', 'aria-modal': 'true' })
    this.bubble = el('div', 'qv-engine-dialog-bubble', { role: 'status' })
    this.bubble.hidden = true
    this.overlay.append(this.dialog, this.bubble)
    this.overlay.addEventListener('click', (e) => e.target === this.overlay && this.close())
    shieldFromBook(this.overlay)
    this._buildPageMode()
    shell.root.append(this.overlay, this.pageModeOverlay)
    window.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return
      if (this.pageModeOpen) this.closePageMode()
    })
  }

  t(key) {
    return this.shell.t(key)
  }

  tf(key, values) {
    return this.shell.tf(key, values)
  }

  open(kind) {
    if (!KINDS[kind]) return false
    this.activeKind = kind
    this.shell.activeDialogKind = kind
    this._render()
    this.overlay.hidden = false
    requestAnimationFrame(() => this.overlay.classList.add('is-open'))
    return true
  }

  close() {
    this.activeKind = ''
    this.shell.activeDialogKind = ''
    this.overlay.classList.remove('is-open')
    this.overlay.hidden = true
    this.bubble.hidden = true
  }

  rerender() {
    if (this.activeKind) this._render()
    if (this.pageModeOpen) this._renderPageModeOptions()
    this._applyPageModeTexts()
  }

  _render() {
    const kind = this.activeKind
    const [titleKey, icon] = KINDS[kind]
    const header = el('div', 'qv-engine-dialog-header')
    const title = el('h2', 'qv-engine-dialog-title')
    title.append(createIcon(icon), document.createTextNode(this.t(titleKey)))
    const close = el('button', 'qv-engine-dialog-close', { type: 'button', 'aria-label': this.t('close') })
    close.appendChild(createIcon('close'))
    close.addEventListener('click', () => this.close())
    header.append(title, close)
    const body = el('div', 'qv-engine-dialog-body')
    this.dialog.dataset.kind = kind
    this.dialog.className = `qv-engine-dialog qv-engine-dialog--${kind}`
    this.dialog.setAttribute('aria-label', this.t(titleKey))
    this.dialog.replaceChildren(header, body)
    if (kind === 'share') this.#renderShare(body)
    if (kind === 'download') this.#renderDownload(body)
    if (kind === 'about') this._renderAbout(body)
    if (kind === 'print') this.dialog.appendChild(this._renderPrint(body))
    else if (kind === 'download' || kind === 'about') this.dialog.appendChild(this.#closeFooter())
  }

  #closeFooter() {
    const footer = el('div', 'qv-engine-dialog-footer')
    const button = el('button', 'qv-engine-dialog-button', { type: 'button' })
    button.textContent = this.t('close')
    button.addEventListener('click', () => this.close())
    footer.appendChild(button)
    return footer
  }

  // ---- share ---------------------------------------------------------------------------

  #renderShare(body) {
    const s = this.share
    const card = el('div', 'qv-engine-share-qr')
    if (s.qrImageSrc) {
      const img = el('img', 'qv-engine-share-qr-image', { width: '240', height: '240', alt: this.t('qrAlt') })
      const line = el('div', 'qv-engine-share-qr-status')
      line.textContent = this.t('qrLoading')
      img.addEventListener('load', () => line.remove())
      img.addEventListener('error', () => (line.textContent = this.t('qrError')))
      img.src = s.qrImageSrc
      card.append(img, line)
    } else {
      const none = el('div', 'qv-engine-share-qr-status')
      none.textContent = this.t('noQr')
      card.appendChild(none)
    }
    const caption = el('div', 'qv-engine-share-qr-caption')
    caption.textContent = this.shell.isMobileStyleDevice() ? this.t('qrHintMobile') : this.t('qrHint')
    card.appendChild(caption)

    const linkField = el('div', 'qv-engine-dialog-field')
    const linkLabel = el('label', 'qv-engine-dialog-label')
    linkLabel.textContent = this.t('shareLink')
    const input = el('input', 'qv-engine-share-link', { type: 'text', readonly: '' })
    input.value = s.url
    const copy = el('button', 'qv-engine-dialog-button', { type: 'button' })
    copy.textContent = this.t('copy')
    copy.addEventListener('click', () => void this.copyText(s.url))
    const openButton = el('button', 'qv-engine-dialog-button', { type: 'button' })
    openButton.textContent = this.t('openNewWindow')
    openButton.disabled = !s.url
    openButton.addEventListener('click', () => {
      if (this.shell.handlers.onExternalOpen) this.shell.handlers.onExternalOpen(s.url)
      else window.open(s.url, '_blank', 'noopener,noreferrer')
    })
    const row = el('div', 'qv-engine-dialog-row')
    row.append(input, copy, openButton)
    linkField.append(linkLabel, row)

    const embedField = el('div', 'qv-engine-dialog-field')
    const embedLabel = el('label', 'qv-engine-dialog-label')
    embedLabel.textContent = this.t('embedCode')
    const area = el('textarea', 'qv-engine-share-embed', { readonly: '', rows: '3' })
    area.value = s.embedCode
    const copyEmbed = el('button', 'qv-engine-dialog-button', { type: 'button' })
    copyEmbed.textContent = this.t('copyEmbed')
    copyEmbed.addEventListener('click', () => void this.copyText(s.embedCode))
    embedField.append(embedLabel, area, copyEmbed)
    body.append(card, linkField, embedField)
  }

  /** Clipboard first, then a hidden text area with the copy command; the bubble tells the result. */
  async copyText(value) {
    const text = String(value ?? '')
    if (!text) return this.showBubble(this.t('copyFailed'), 'error')
    let ok = false
    try {
      await navigator.clipboard.writeText(text)
      ok = true
    } catch {
      const area = el('textarea', 'qv-engine-copy-buffer', { readonly: '' })
      area.value = text
      area.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0'
      document.body.appendChild(area)
      area.select()
      try {
        ok = document.execCommand('copy')
      } catch {
        ok = false
      }
      area.remove()
    }
    return this.showBubble(this.t(ok ? 'copySuccess' : 'copyFailed'), ok ? 'success' : 'error')
  }

  showBubble(message, kind = 'success') {
    const text = String(message ?? '').trim()
    if (this.overlay.hidden || !text) return false
    clearTimeout(this.bubbleTimer)
    clearTimeout(this.bubbleHideTimer)
    const label = el('span', 'qv-engine-dialog-bubble-label')
    label.textContent = text
    this.bubble.replaceChildren(createIcon(kind === 'error' ? 'close' : 'check'), label)
    this.bubble.dataset.kind = kind === 'error' ? 'error' : 'success'
    this.bubble.hidden = false
    this.bubble.classList.remove('is-visible')
    requestAnimationFrame(() => this.bubble.classList.add('is-visible'))
    this.bubbleTimer = setTimeout(() => {
      this.bubble.classList.remove('is-visible')
      this.bubbleHideTimer = setTimeout(() => (this.bubble.hidden = true), 220)
    }, 1600)
    return true
  }

  // ---- downloads -----------------------------------------------------------------------

  #renderDownload(body) {
    if (!this.downloads.length) {
      const empty = el('p', 'qv-engine-dialog-empty')
      empty.textContent = this.t('noDownloads')
      body.appendChild(empty)
      return null
    }
    const list = el('div', 'qv-engine-download-list')
    this.downloads.forEach((item, index) => {
      const button = el('button', 'qv-engine-download-item', { type: 'button' })
      const text = el('span', 'qv-engine-download-text')
      const label = el('span', 'qv-engine-download-label')
      label.textContent = item.label || this.tf('attachmentLabel', { index: index + 1 })
      const kind = el('span', 'qv-engine-download-kind')
      const type = item.sourcePath ? 'file' : item.type
      kind.textContent = this.t(type === 'text' ? 'textFile' : type === 'file' ? 'localAttachment' : 'onlineAddress')
      text.append(label, kind)
      button.append(text, createIcon('download'))
      button.addEventListener('click', () => this.shell.handlers.onDownloadItem?.(item))
      list.appendChild(button)
    })
    body.appendChild(list)
    return null
  }

  // ---- print ---------------------------------------------------------------------------

  setShareData(data = {}) {
    this.share = { ...this.share, ...data }
    if (this.activeKind === 'share') this._render()
  }

  setDownloadItems(items) {
    this.downloads = Array.isArray(items) ? items : []
    if (this.activeKind === 'download') this._render()
  }
}

// The larger dialogs' methods live in dialog-*.js; the state stays on this one object.
mixMethods(ShellDialogs, AboutDialogMethods, PrintDialogMethods, PageModeDialogMethods)
