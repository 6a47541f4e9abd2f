// The shell's element tree: stage, edge buttons, toolbar with its overflow
// menu, the page field, toast and tooltip. Mixed into PreviewHostShell.
import { createIcon, el } from './shell-dom.js'
import { BUTTONS } from './shell-toolbar.js'

export class ShellBuildMethods {
  _build() {
    const root = el('div', 'qv-engine-shell')
    root.dataset.language = this.language
    root.dataset.androidFileRuntime = String(location.protocol === 'file:' && /Android/i.test(navigator.userAgent))
    root.__qvLayoutViewport = null
    this.root = root
    this.stage = el('div', 'qv-engine-stage')
    root.appendChild(this.stage)
    this.edgePrev = this._button('prev', 'qv-engine-edge-nav qv-engine-edge-nav-prev', () => this.handlers.onPrev?.())
    this.edgeNext = this._button('next', 'qv-engine-edge-nav qv-engine-edge-nav-next', () => this.handlers.onNext?.())
    root.append(this.edgePrev, this.edgeNext)

    this.toolbar = el('div', 'qv-engine-toolbar', { role: 'toolbar' })
    this.toolbarBody = el('div', 'qv-engine-toolbar-body')
    this.toolbarMain = el('div', 'qv-engine-toolbar-main')
    this.overflow = el('div', 'qv-engine-toolbar-overflow')
    this.moreButton = this._button('more', 'qv-engine-toolbar-button qv-engine-more-button', () => this._toggleOverflow())
    this.moreButton.hidden = true
    this.overflowMenu = el('div', 'qv-engine-overflow-menu', { role: 'menu' })
    this.overflowMenu.hidden = true
    this.overflow.append(this.moreButton, this.overflowMenu)
    this.toolbarBody.append(this.toolbarMain, this.overflow)
    this.toolbar.appendChild(this.toolbarBody)
    root.appendChild(this.toolbar)

    for (const id of Object.keys(BUTTONS)) this.nodes[id] = this._button(id, 'qv-engine-toolbar-button', () => this._onButton(id))
    this.nodes.currentPage = this._buildPageForm()

    this.toast = el('div', 'qv-engine-toast', { role: 'status', 'aria-live': 'polite' })
    this.toast.hidden = true
    this.tooltip = el('div', 'qv-engine-tooltip', { role: 'tooltip' })
    this.tooltip.innerHTML = '<span class="qv-engine-tooltip-label"></span><span class="qv-engine-tooltip-arrow"></span>'
    this.tooltip.hidden = true
    root.append(this.toast, this.tooltip)
    this.container.appendChild(root)
  }

  _button(id, className, onClick) {
    const button = el('button', className, { type: 'button' })
    button.dataset.buttonId = id
    const icon = id === 'more' ? 'more' : (BUTTONS[id]?.[0] ?? id)
    button.appendChild(createIcon(icon))
    const label = el('span', 'qv-engine-sr-only')
    button.appendChild(label)
    button.addEventListener('click', (event) => {
      event.stopPropagation()
      if (!button.disabled) onClick()
    })
    return button
  }

  _setButtonText(button, labelText, tooltip, icon = null) {
    button.dataset.buttonLabel = labelText
    button.querySelector('.qv-engine-sr-only').textContent = labelText
    button.dataset.tooltip = tooltip
    button.setAttribute('aria-label', tooltip)
    if (icon && button.dataset.icon !== icon) {
      button.dataset.icon = icon
      button.querySelector('svg')?.replaceWith(createIcon(icon))
    }
  }

  _buildPageForm() {
    const form = el('form', 'qv-engine-page-form')
    form.dataset.buttonId = 'currentPage'
    const holder = el('div', 'qv-engine-page-holder')
    this.pageLabel = el('span', 'qv-engine-page-label')
    this.pageLabel.textContent = '1 / 1'
    this.pageInput = el('input', 'qv-engine-page-input', { type: 'text', inputmode: 'numeric', maxlength: '6', autocomplete: 'off' })
    this.pageMeasure = el('span', 'qv-engine-page-measure', { 'aria-hidden': 'true' })
    holder.append(this.pageInput, this.pageLabel, this.pageMeasure)
    form.appendChild(holder)
    this.pageHolder = holder
    let submitting = false
    // WebKit places the caret where the focusing click lands, after the focus
    // handler ran: the selected page number would lose its selection and a
    // typed "7" would read "71". The click that focused the field keeps it.
    let keepSelection = false
    const submit = () => {
      const digits = this.pageInput.value.replace(/\D+/g, '')
      if (digits) this.handlers.onPageSubmit?.(Number.parseInt(digits, 10))
    }
    this.pageInput.addEventListener('mousedown', () => {
      keepSelection = document.activeElement !== this.pageInput
    })
    this.pageInput.addEventListener('mouseup', (event) => {
      if (!keepSelection) return
      keepSelection = false
      event.preventDefault()
      this.pageInput.select()
    })
    this.pageInput.addEventListener('focus', () => {
      this._closeOverflow()
      holder.classList.add('is-editing')
      this.pageInput.value = this.pageInput.dataset.pageValue ?? String(this.state.displayPage)
      this.pageInput.select()
      this._syncPageHolderWidth()
    })
    this.pageInput.addEventListener('input', () => this._syncPageHolderWidth())
    this.pageInput.addEventListener('blur', () => {
      if (!submitting) submit()
      submitting = false
      holder.classList.remove('is-editing')
      this.pageInput.value = ''
      this._syncPageHolderWidth()
    })
    form.addEventListener('submit', (event) => {
      event.preventDefault()
      submit()
      submitting = true
      this.pageInput.blur()
      submitting = false
    })
    return form
  }
}
