// The shell's context menu (right click or long press) and language menu.
import { createIcon, el, shieldFromBook } from './shell-dom.js'
import { normalizeContextMenuItems } from '../shared/config.js'
import { resolveVisibleLanguages } from './ui-texts.js'

export const CONTEXT_GROUPS = [
  ['read', 'contextReadTools', 'search', ['search', 'textSelect', 'thumbs', 'toc']],
  ['page', 'contextPageNav', 'next', ['first', 'prev', 'next', 'last']],
  ['view', 'contextView', 'zoomIn', ['zoomToggle', 'fullscreen']],
  ['playback', 'contextPlayback', 'autoplay', ['sound', 'autoplay']],
  ['share', 'contextShareExport', 'share', ['share', 'home', 'download', 'about', 'print']],
]

/**
 * The menu's layout from the visible entry ids: plain entries in order, or
 * with submenus a group of two or more entries in place of its first entry.
 */
export function layoutContextMenu(ids, submenus) {
  if (!submenus) return ids.map((id) => ({ id }))
  const groupOf = (id) => CONTEXT_GROUPS.find((g) => g[3].includes(id))
  const out = []
  const done = new Set()
  for (const id of ids) {
    const group = groupOf(id)
    const members = group ? ids.filter((x) => group[3].includes(x)) : [id]
    if (!group || members.length < 2) out.push({ id })
    else if (!done.has(group[0])) {
      done.add(group[0])
      out.push({ group: group[0], textKey: group[1], icon: group[2], items: members })
    }
  }
  return out
}

export class ShellMenus {
  constructor(shell) {
    this.shell = shell
    const o = shell.options
    this.enabled = o.contextMenuEnabled === true
    this.submenus = o.contextMenuSubmenusEnabled === true
    this.items = normalizeContextMenuItems(o.contextMenuItems)
    this.context = el('div', 'qv-engine-context-menu', { role: 'menu' })
    this.context.hidden = true
    this.language = el('div', 'qv-engine-language-menu', { role: 'menu' })
    this.language.hidden = true
    shieldFromBook(this.context)
    shieldFromBook(this.language)
    shell.root.append(this.context, this.language)
    shell.root.addEventListener('contextmenu', (e) => this.#onContextMenu(e))
    shell.root.addEventListener('pointerdown', (e) => {
      if (!this.context.contains(e.target)) this.closeContext()
      if (!this.language.contains(e.target) && !e.target.closest?.('[data-button-id="language"]')) this.closeLanguage()
    })
    window.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') this.closeAll()
    })
  }

  closeAll() {
    this.closeContext()
    this.closeLanguage()
  }

  // ---- context menu --------------------------------------------------------------------

  setOptions({ enabled, contextMenuEnabled, submenusEnabled, contextMenuSubmenusEnabled, items, contextMenuItems } = {}) {
    const on = enabled ?? contextMenuEnabled
    const sub = submenusEnabled ?? contextMenuSubmenusEnabled
    const list = items ?? contextMenuItems
    if (on !== undefined) this.enabled = on === true
    if (sub !== undefined) this.submenus = sub === true
    if (list !== undefined) this.items = normalizeContextMenuItems(list)
    if (!this.enabled) this.closeContext()
    else if (!this.context.hidden) this.#renderContext()
    return true
  }

  visibleIds() {
    return this.items
      .filter((i) => i.visible !== false)
      .map((i) => i.id)
      .filter((id) => !(id === 'thumbs' && !this.shell.enableThumbPanel) && !(id === 'toc' && !this.shell.enableTocPanel))
  }

  #onContextMenu(e) {
    const target = e.target instanceof Element ? e.target : null
    // The page field and the dialogs' fields keep the browser's own menu.
    if (target?.closest('input, textarea, .qv-engine-page-form')) return
    e.preventDefault()
    this.openContext(e.clientX, e.clientY)
  }

  openContext(x, y) {
    if (!this.enabled || !this.visibleIds().length) return false
    this.shell.closeOverflowMenu?.()
    this.closeLanguage()
    this.#renderContext()
    this.context.hidden = false
    const root = this.shell.root.getBoundingClientRect()
    const width = Math.min(220, Math.max(160, this.context.offsetWidth || 188))
    const height = Math.min(this.context.offsetHeight || 0, root.height - 20)
    const px = Number.isFinite(x) ? x - root.left : 12
    const py = Number.isFinite(y) ? y - root.top : 12
    const left = Math.max(10, Math.min(px, root.width - width - 10))
    const top = Math.max(10, Math.min(py, root.height - height - 10))
    Object.assign(this.context.style, { left: `${left}px`, top: `${top}px`, width: `${width}px`, maxHeight: `${root.height - 20}px` })
    return true
  }

  closeContext() {
    this.context.hidden = true
  }

  #entry(id) {
    const source = this.shell.nodes[id]
    const checkbox = id === 'textSelect' || source?.hasAttribute('aria-pressed')
    const button = el('button', 'qv-engine-context-item', { type: 'button', role: checkbox ? 'menuitemcheckbox' : 'menuitem' })
    button.dataset.itemId = id
    if (checkbox) button.setAttribute('aria-checked', String(source?.getAttribute('aria-pressed') === 'true'))
    button.appendChild(createIcon(source?.dataset.icon || id))
    const label = el('span', 'qv-engine-context-label')
    label.textContent = source?.dataset.buttonLabel ?? id
    button.appendChild(label)
    button.disabled = !!source?.disabled
    button.classList.toggle('is-active', !!source?.classList.contains('is-active'))
    button.addEventListener('click', () => {
      if (button.disabled) return
      this.closeContext()
      this.shell.runButtonAction(id)
    })
    return button
  }

  #renderContext() {
    this.context.replaceChildren()
    for (const part of layoutContextMenu(this.visibleIds(), this.submenus)) {
      if (part.id) {
        this.context.appendChild(this.#entry(part.id))
        continue
      }
      const group = el('div', 'qv-engine-context-group')
      const trigger = el('button', 'qv-engine-context-item qv-engine-context-trigger', {
        type: 'button',
        'aria-haspopup': 'menu',
        'aria-expanded': 'false',
      })
      const label = el('span', 'qv-engine-context-label')
      label.textContent = this.shell.t(part.textKey)
      trigger.append(createIcon(part.icon), label, createIcon('next'))
      const sub = el('div', 'qv-engine-context-submenu', { role: 'menu' })
      sub.hidden = true
      for (const id of part.items) sub.appendChild(this.#entry(id))
      const open = (flag) => {
        if (flag) for (const other of this.context.querySelectorAll('.qv-engine-context-submenu')) if (other !== sub) other.hidden = true
        sub.hidden = !flag
        trigger.setAttribute('aria-expanded', String(flag))
        if (flag) this.#placeSubmenu(group, sub)
      }
      trigger.addEventListener('click', () => open(sub.hidden))
      trigger.addEventListener('keydown', (e) => {
        if (['ArrowRight', 'Enter', ' '].includes(e.key)) {
          e.preventDefault()
          open(true)
          sub.querySelector('button:not(:disabled)')?.focus()
        }
      })
      sub.addEventListener('keydown', (e) => {
        if (e.key !== 'Escape') return
        e.stopPropagation()
        open(false)
        trigger.focus()
      })
      let leaveTimer = 0
      group.addEventListener('pointerenter', (e) => {
        if (e.pointerType === 'touch') return
        clearTimeout(leaveTimer)
        open(true)
      })
      group.addEventListener('pointerleave', () => {
        leaveTimer = setTimeout(() => !group.matches(':hover') && !group.contains(document.activeElement) && open(false), 320)
      })
      group.append(trigger, sub)
      this.context.appendChild(group)
    }
  }

  #placeSubmenu(group, sub) {
    const root = this.shell.root.getBoundingClientRect()
    const g = group.getBoundingClientRect()
    const width = sub.offsetWidth || 180
    const right = root.right - g.right - 6 - 8
    const left = g.left - root.left - 6 - 8
    const onRight = right >= width || right >= left
    const room = onRight ? right : left
    sub.dataset.side = onRight ? 'right' : 'left'
    sub.style.maxWidth = `${Math.min(220, Math.max(148, room + 6))}px`
    const h = sub.offsetHeight || 0
    let top = -5
    if (g.top + top + h > root.bottom - 8) top = root.bottom - 8 - h - g.top
    if (g.top + top < root.top + 8) top = root.top + 8 - g.top
    sub.style.top = `${top}px`
  }

  // ---- language menu -------------------------------------------------------------------

  openLanguage(anchor) {
    this.shell.dialogs?.closePageMode()
    this.closeContext()
    this.language.replaceChildren()
    for (const lang of resolveVisibleLanguages(this.shell.enabledLanguages)) {
      const current = lang.id === this.shell.language
      const item = el('button', 'qv-engine-language-item', { type: 'button', role: 'menuitemradio', 'aria-checked': String(current) })
      item.dataset.language = lang.id
      const check = createIcon('check')
      check.style.visibility = current ? 'visible' : 'hidden'
      const label = el('span', 'qv-engine-language-label')
      label.textContent = lang.label
      item.append(check, label)
      item.addEventListener('click', () => this.shell.chooseLanguage(lang.id))
      this.language.appendChild(item)
    }
    this.language.hidden = false
    const root = this.shell.root.getBoundingClientRect()
    const a = (anchor ?? this.shell.nodes.language).getBoundingClientRect()
    const width = Math.min(188, Math.max(150, this.language.offsetWidth || 166))
    const left = Math.max(10, Math.min(a.left - root.left, root.width - width - 10))
    const bottomBar = this.shell.theme?.uiLayout === 'bottom'
    const top = bottomBar ? a.top - root.top - 8 - this.language.offsetHeight : a.bottom - root.top + 8
    Object.assign(this.language.style, { left: `${left}px`, top: `${Math.max(10, top)}px`, width: `${width}px` })
    return true
  }

  closeLanguage() {
    this.language.hidden = true
  }
}
