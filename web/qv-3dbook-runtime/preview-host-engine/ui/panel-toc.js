// The contents panel: the outline as a list, and the entry of the pages in
// view marked. Mixed into SidePanels.
import { createIcon, el } from './shell-dom.js'

/** The contents entry to mark: an exact current page first, then the higher page, the deeper, the later. */
export function pickActiveTocEntry(entries, currentPages) {
  const pages = (currentPages ?? []).filter(Number.isFinite)
  if (!pages.length) return null
  const max = Math.max(...pages)
  const better = (a, b) => {
    for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return a[i] > b[i]
    return false
  }
  let best = null
  entries.forEach((entry, order) => {
    if (!Number.isFinite(entry.page) || entry.page > max) return
    const rank = [pages.includes(entry.page) ? 1 : 0, entry.page, entry.depth, order]
    if (!best || better(rank, best.rank)) best = { entry, rank }
  })
  return best?.entry ?? null
}

export class TocPanelMethods {
  setTocItems(items) {
    const list = Array.isArray(items) ? items : []
    const json = JSON.stringify(list)
    if (json === this.tocJson) return
    this.tocJson = json
    this.tocItems = list
    this._renderToc(list)
  }

  _renderToc(list) {
    const body = this.panels.toc.body
    body.replaceChildren()
    this.tocEntries = []
    const build = (items, depth, parent) => {
      const group = el('div', 'qv-engine-toc-group')
      for (const item of items) {
        const node = el('div', 'qv-engine-toc-node')
        node.style.setProperty('--qv-toc-depth', String(depth))
        const row = el('div', 'qv-engine-toc-row')
        const children = Array.isArray(item.items) ? item.items : []
        const entry = { node, parent, page: Number.isFinite(item.page) ? item.page : NaN, depth, collapsed: false }
        if (children.length) {
          const toggle = el('button', 'qv-engine-toc-toggle', { type: 'button', 'aria-label': this.shell.t('expandCollapse') })
          toggle.appendChild(createIcon('next'))
          toggle.addEventListener('click', () => {
            entry.collapsed = !entry.collapsed
            node.classList.toggle('is-collapsed', entry.collapsed)
          })
          row.appendChild(toggle)
        }
        const button = el('button', 'qv-engine-toc-item', { type: 'button' })
        const title = el('span', 'qv-engine-toc-title')
        title.textContent = item.title || this.shell.tf('chapter', { index: depth + 1 })
        button.appendChild(title)
        if (Number.isFinite(entry.page)) {
          const badge = el('span', 'qv-engine-toc-page')
          badge.textContent = String(entry.page)
          button.appendChild(badge)
          button.title = this.shell.tf('jumpToPage', { page: entry.page })
          button.addEventListener('click', () => {
            this.shell.handlers.onTocSelect?.(entry.page)
            if (this.shell.closesPanelsOnSelect?.()) this.toggle('toc', false)
          })
        } else button.disabled = true
        entry.button = button
        row.appendChild(button)
        node.appendChild(row)
        this.tocEntries.push(entry)
        if (children.length) node.appendChild(build(children, depth + 1, entry))
        group.appendChild(node)
      }
      return group
    }
    body.appendChild(build(list, 0, null))
    this.syncActiveToc(this.shell.state.currentActualPages)
  }

  syncActiveToc(currentPages) {
    const active = pickActiveTocEntry(this.tocEntries, currentPages)
    for (const entry of this.tocEntries) {
      entry.button.classList.toggle('is-active', entry === active)
      entry.node.classList.remove('qv-ancestor-active')
    }
    for (let p = active?.parent; p; p = p.parent) {
      p.node.classList.add('qv-ancestor-active')
      p.collapsed = false
      p.node.classList.remove('is-collapsed')
    }
  }
}
