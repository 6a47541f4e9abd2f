// The shell's dialogs: share, download, about and print in one overlay, the
// page-mode dialog, and the small bubble that confirms a copy.
import { createIcon, el, shieldFromBook } from './shell-dom.js'
import { PREVIEW_UI_LANGUAGE_IDS, translateUi } from './ui-texts.js'

const KINDS = {
  share: ['shareDialog', 'share'],
  download: ['downloadDialog', 'download'],
  about: ['aboutDialog', 'about'],
  print: ['printDialog', 'print'],
}
const PAGE_MODES = [
  ['auto', 'pageModeAuto'],
  ['double', 'pageModeDouble'],
  ['single', 'pageModeSingle'],
]
const ABOUT_SYSTEM_LABELS = {
  companyName: 'aboutCompanyName',
  address: 'aboutAddress',
  phone: 'aboutPhone',
  email: 'aboutEmail',
  website: 'aboutWebsite',
  wechat: 'aboutWechat',
}

/** The about dialog's "more information" rows: system labels translated, placeholder labels in the current language. */
export function aboutExtraRows(items, t) {
  const placeholders = new Set(PREVIEW_UI_LANGUAGE_IDS.map((id) => translateUi(id, 'aboutCustomItem')).filter(Boolean))
  const rows = []
  for (const item of Array.isArray(items) ? items : []) {
    const value = String(item?.value ?? '').trim()
    if (!value) continue
    let label = item.id === 'qq' ? 'QQ' : ABOUT_SYSTEM_LABELS[item.id] ? t(ABOUT_SYSTEM_LABELS[item.id]) : String(item.label ?? '')
    if (placeholders.has(label)) label = t('aboutCustomItem')
    rows.push({ label, value })
  }
  return rows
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
    this.#buildPageMode()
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
    this.#render()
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
    if (this.activeKind) this.#render()
    if (this.pageModeOpen) this.#renderPageModeOptions()
    this.#applyPageModeTexts()
  }

  #render() {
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
    if (kind === 'about') this.#renderAbout(body)
    if (kind === 'print') this.dialog.appendChild(this.#renderPrint(body))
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

  // ---- about ---------------------------------------------------------------------------

  #renderAbout(body) {
    const a = this.about
    const hero = el('div', 'qv-engine-about-hero')
    if (a.logoDataUrl) {
      hero.appendChild(el('img', 'qv-engine-about-logo', { src: a.logoDataUrl, alt: a.companyName || a.title || this.t('aboutDialog') }))
    } else {
      const mark = el('div', 'qv-engine-about-mark')
      mark.textContent = ([...(a.companyName || a.title || 'B')][0] ?? 'B').toUpperCase()
      hero.appendChild(mark)
    }
    const heading = el('div', 'qv-engine-about-heading')
    const kicker = el('div', 'qv-engine-about-kicker')
    kicker.textContent = a.companyName || a.author || this.t('aboutBookInfo')
    const title = el('h3', 'qv-engine-about-title')
    title.textContent = a.title || '3D Book'
    heading.append(kicker, title)
    if (a.description) {
      const p = el('p', 'qv-engine-about-description')
      p.textContent = a.description
      heading.appendChild(p)
    }
    const meta = [
      a.author ? this.tf('aboutAuthorBrandValue', { value: a.author }) : '',
      a.pageCount > 0 ? this.tf('aboutPageCount', { count: a.pageCount }) : '',
    ]
      .filter(Boolean)
      .join(' · ')
    if (meta) {
      const line = el('div', 'qv-engine-about-meta')
      line.textContent = meta
      heading.appendChild(line)
    }
    hero.appendChild(heading)
    body.appendChild(hero)
    const section = (titleKey, rows) => {
      if (!rows.length) return
      const box = el('section', 'qv-engine-about-section')
      const h = el('h4', 'qv-engine-about-section-title')
      h.textContent = this.t(titleKey)
      const dl = el('dl', 'qv-engine-about-rows')
      for (const { label, value } of rows) {
        const dt = el('dt')
        dt.textContent = label
        const dd = el('dd')
        dd.textContent = value
        dl.append(dt, dd)
      }
      box.append(h, dl)
      body.appendChild(box)
    }
    section(
      'aboutBookInfo',
      [
        { label: this.t('aboutBookTitle'), value: a.title },
        { label: this.t('aboutAuthorBrand'), value: a.author },
        { label: this.t('aboutTotalPages'), value: a.pageCount > 0 ? this.tf('aboutPageCount', { count: a.pageCount }) : '' },
        { label: this.t('aboutDescription'), value: a.description },
      ].filter((r) => r.value),
    )
    section(
      'aboutPublisherInfo',
      aboutExtraRows(a.customItems, (k) => this.t(k)),
    )
    return null
  }

  // ---- print ---------------------------------------------------------------------------

  #renderPrint(body) {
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
        this.#render()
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
      this.#render()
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

  setShareData(data = {}) {
    this.share = { ...this.share, ...data }
    if (this.activeKind === 'share') this.#render()
  }

  setDownloadItems(items) {
    this.downloads = Array.isArray(items) ? items : []
    if (this.activeKind === 'download') this.#render()
  }

  setAboutData(data = {}) {
    this.about = { ...data }
    if (this.activeKind === 'about') this.#render()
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
    if (this.activeKind === 'print') this.#render()
    return true
  }

  // ---- page mode -----------------------------------------------------------------------

  #buildPageMode() {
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
    this.#applyPageModeTexts()
  }

  #applyPageModeTexts() {
    this.pageModeTitle.replaceChildren(createIcon('pageMode'), document.createTextNode(this.t('pageMode')))
    this.pageModeClose.setAttribute('aria-label', this.t('close'))
    this.pageModeHint.textContent = this.t('pageModeHint')
  }

  #renderPageModeOptions() {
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
    this.#renderPageModeOptions()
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
    if (this.pageModeOpen) this.#renderPageModeOptions()
    return true
  }
}
