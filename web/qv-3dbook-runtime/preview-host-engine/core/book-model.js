// The page model: the only place that maps display pages to spreads (which
// pages lie side by side, where the covers stand, neighbours and labels).

export class BookModel {
  constructor({ totalPages = 1, pageSpreadMode = 'double', singlePage = false, rtl = false } = {}) {
    const n = Math.round(Number(totalPages))
    this.totalPages = Number.isFinite(n) && n >= 1 ? n : 1
    this.pageSpreadMode = pageSpreadMode === 'single' || singlePage === true ? 'single' : 'double'
    this.singlePage = this.pageSpreadMode === 'single'
    this.rtl = rtl === true
  }

  isSinglePageMode() {
    return this.pageSpreadMode === 'single'
  }

  clampDisplayPage(page) {
    const n = Math.round(Number(page))
    if (!Number.isFinite(n)) return 1
    return Math.min(this.totalPages, Math.max(1, n))
  }

  normalizeDisplayPage(page) {
    const p = this.clampDisplayPage(page)
    if (this.isSinglePageMode()) return p
    const total = this.totalPages
    if (p <= 1) return 1
    if (total % 2 === 0 && p === total) return total
    return p % 2 === 0 ? p : p - 1
  }

  getLastDisplayPage() {
    return this.normalizeDisplayPage(this.totalPages)
  }

  getSpread(page) {
    const total = this.totalPages
    const p = this.normalizeDisplayPage(page)
    if (this.isSinglePageMode()) {
      return this.#spread(p, null, p, { isFirst: p === 1, isLast: p === total, isBackCover: false })
    }
    if (p === 1) {
      return this.rtl
        ? this.#spread(1, 1, null, { isFirst: true, isLast: total === 1, isBackCover: false })
        : this.#spread(1, null, 1, { isFirst: true, isLast: total === 1, isBackCover: false })
    }
    if (total % 2 === 0 && p === total) {
      return this.rtl
        ? this.#spread(p, null, total, { isFirst: false, isLast: true, isBackCover: true })
        : this.#spread(p, total, null, { isFirst: false, isLast: true, isBackCover: true })
    }
    const second = Math.min(total, p + 1)
    const flags = { isFirst: false, isLast: p + 1 >= total, isBackCover: false }
    return this.rtl ? this.#spread(p, second, p, flags) : this.#spread(p, p, second, flags)
  }

  #spread(displayPage, left, right, flags) {
    return {
      displayPage,
      leftLogicalPage: left,
      rightLogicalPage: right,
      leftActualPage: left,
      rightActualPage: right,
      ...flags,
    }
  }

  getNextDisplayPage(page) {
    const total = this.totalPages
    const p = this.normalizeDisplayPage(page)
    if (this.isSinglePageMode()) return Math.min(total, p + 1)
    if (p === 1) return Math.min(total, 2)
    if (total % 2 === 0 && p === total) return p
    const next = p + 2
    if (next <= total) return this.normalizeDisplayPage(next)
    return total % 2 === 0 ? total : Math.max(1, total - 1)
  }

  getPrevDisplayPage(page) {
    const p = this.normalizeDisplayPage(page)
    if (this.isSinglePageMode()) return Math.max(1, p - 1)
    if (p <= 2) return 1
    return this.normalizeDisplayPage(Math.max(1, p - 2))
  }

  canGoPrev(page) {
    return this.normalizeDisplayPage(page) > 1
  }

  canGoNext(page) {
    return this.normalizeDisplayPage(page) < this.normalizeDisplayPage(this.totalPages)
  }

  getDisplayPageFromActualPage(page) {
    return this.normalizeDisplayPage(page)
  }

  getActualPageFromLogical(page) {
    return this.clampDisplayPage(page)
  }

  getLogicalPageFromActual(page) {
    return this.clampDisplayPage(page)
  }

  getPageLabel(page) {
    const spread = this.getSpread(page)
    const total = this.totalPages
    if (this.isSinglePageMode()) return `${spread.rightLogicalPage} / ${total}`
    const left = spread.leftLogicalPage
    const right = spread.rightLogicalPage
    let shown
    if (spread.isFirst) shown = '1'
    else if (left === null || right === null) shown = String(left ?? right)
    else if (left === right) shown = String(left)
    else shown = `${Math.min(left, right)}-${Math.max(left, right)}`
    return `${shown} / ${total}`
  }

  getAllNavigablePages() {
    const total = this.totalPages
    if (this.isSinglePageMode()) return Array.from({ length: total }, (_, i) => i + 1)
    const pages = [1]
    for (let p = 2; p <= total; p += 2) pages.push(p)
    if (total % 2 === 1 && total - 1 > 1 && !pages.includes(total - 1)) pages.push(total - 1)
    return [...new Set(pages)]
  }
}
