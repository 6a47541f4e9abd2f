// The reader's text features: searching the book's page texts, opening a
// result (jump and highlight), and text-copy mode over the text layer.
import { LinkLayer } from './link-layer.js'
import { TextLayer } from './text-layer.js'
import { normalizeSearchText, resultRange } from './text-search.js'

const READER_SEARCH_LIMIT = 200

export class ReaderText {
  constructor(app) {
    this.app = app
    this.layer = new TextLayer(app)
    this.links = new LinkLayer(app, {
      linksOf: async (page) => {
        const source = app.pageSource
        await source?.ensurePageText?.(page)
        return source?.getRecord?.(page)?.annotations ?? []
      },
      translate: (key, values) => app.formatText(key, values),
      onOpen: (link) => app.openLink(link),
    })
    this.searchToken = 0
  }

  #setState(state) {
    this.app.shell?.setSearchState?.(state)
  }

  /** Searches every page; results of an older search are dropped. */
  async performTextSearch(query) {
    const q = normalizeSearchText(query)
    const token = ++this.searchToken
    this.layer.setHighlight(null)
    if (!q) {
      this.#setState({ query: '', status: 'idle', results: [] })
      return []
    }
    const source = this.app.pageSource
    if (typeof source?.searchText !== 'function') {
      this.#setState({ query: q, status: 'ready', results: [] })
      return []
    }
    this.#setState({ query: q, status: 'loading', results: [] })
    try {
      const results = (await source.searchText(q, { limit: READER_SEARCH_LIMIT })) ?? []
      if (token !== this.searchToken) return results
      this.#setState({ query: q, status: 'ready', results })
      return results
    } catch (error) {
      if (token === this.searchToken) this.#setState({ query: q, status: 'error', message: this.app.t('searchFailed'), results: [] })
      console.warn('[qv-preview-engine] search failed', error)
      return []
    }
  }

  /** Jumps to the page of a result and highlights the match there. */
  async openSearchResult(result) {
    const page = Math.round(Number(result?.page))
    if (!(page > 0)) return false
    const app = this.app
    if (app.textSelectionEnabled) app.setTextSelectionEnabled(false)
    const record = await app.pageSource.ensurePageText?.(page)
    const range = resultRange(result, record?.textContent ?? app.pageSource.getRecord(page).textContent)
    this.layer.setHighlight(range ? { page, ...range } : null)
    const target = app.navigationPageOfActual(page)
    const shown = target === app.currentDisplayPage
    await app.goToDisplayPage(target, { source: 'search' })
    if (shown) await app.pageSource.applySearchHighlight?.(page)
    this.layer.requestRefresh()
    return true
  }

  clearSearchHighlight() {
    this.searchToken += 1
    this.layer.setHighlight(null)
  }

  /** Text-copy mode takes the pointer: the link layer goes while it is on and comes back after. */
  setTextSelectionEnabled(flag) {
    this.layer.setEnabled(flag)
    if (flag) this.links.clear()
    else this.links.requestRefresh()
  }

  destroy() {
    this.links.destroy()
    this.layer.destroy()
  }
}
