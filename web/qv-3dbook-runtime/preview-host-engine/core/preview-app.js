// The reader application: owns the configuration, the page source and the
// renderer, and runs the start-up that ends in the first shown spread.
import { applyBackgroundAppearance, refreshDynamicBackgroundLayering } from '../shared/config.js'
import { codedError } from '../shared/coded-error.js'
import { releaseLoadingOverlay, setLoadingStatus } from '../shared/loading-screen.js'
import { adjustLegacyAssetPath, getRuntimeBaseUrl, resolveRuntimeUrl } from '../shared/runtime-url.js'
import { translateUi, formatUiText } from '../ui/host-shell.js'

function usablePages(config) {
  const manifest = config.pdfImageManifest
  const pages = manifest && Array.isArray(manifest.pages) ? manifest.pages : []
  return pages.filter((p) => p && typeof p === 'object' && (String(p.base ?? '').trim() || String(p.detail ?? '').trim()))
}

function hasPdfSource(config) {
  return !!(String(config.pdfUrl ?? config.pdf_url ?? '').trim() || String(config.pdfBase64 ?? '').trim())
}

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.decoding = 'async'
    img.onload = () => resolve(img)
    img.onerror = () => reject(new Error('image'))
    img.src = url
  })
}

export class PreviewApp {
  constructor({ config, language, engineStartedAt }) {
    this.config = config
    this.language = language
    this.engineStartedAt = engineStartedAt
    this.totalPages = 0
    this.currentPage = 1
  }

  t(key) {
    return translateUi(this.language, key)
  }

  async start() {
    applyBackgroundAppearance(this.config)
    const pages = usablePages(this.config)
    if (!pages.length && !hasPdfSource(this.config)) throw codedError('noPageImages')
    setLoadingStatus(this.t('loadingOpening'))
    this.totalPages = pages.length
    const start = Math.min(Math.max(1, Math.round(this.config.startPage) || 1), Math.max(1, pages.length))
    this.currentPage = start
    if (pages.length) {
      const page = pages[start - 1]
      const url = resolveRuntimeUrl(adjustLegacyAssetPath(String(page.base || page.detail).trim()), getRuntimeBaseUrl())
      try {
        await loadImage(url)
      } catch {
        throw codedError('pageImageLoadFailed', { page: start, detail: `: ${formatUiText(this.language, 'pageImageMissing', { page: start })}` })
      }
    }
    refreshDynamicBackgroundLayering()
    await releaseLoadingOverlay(this.engineStartedAt, this.t('previewReady'))
    return { totalPages: this.totalPages, currentPage: this.currentPage }
  }
}
