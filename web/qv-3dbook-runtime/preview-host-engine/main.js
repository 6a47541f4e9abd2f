// Engine entry: reads the configuration, sets the language and loading
// screen, starts the reader application and tells the host how it went.
import { readPreviewConfig } from './shared/config.js'
import { showMessage } from './shared/message.js'
import { applyLoadingAppearance } from './shared/loading-appearance.js'
import { hideLoadingOverlay, setLoadingStatus } from './shared/loading-screen.js'
import { postToHost } from './shared/host-messages.js'
import { getRuntimeBaseUrl } from './shared/runtime-url.js'
import './shared/app-icon-runtime.js'
import { PREVIEW_UI_LANGUAGE_IDS, PREVIEW_UI_TEXT_KEYS, formatUiText, translateUi } from './ui/host-shell.js'
import { PreviewBookApp } from './core/preview-app.js'

const ENGINE_SCRIPT_STARTED_AT = performance.now()

const CONSOLE_NOISE = ['THREE.WebGLRenderer 82dev', 'moz-chunked-arraybuffer', 'willReadFrequently']

function isNoise(first) {
  const text = typeof first === 'string' ? first : first instanceof Error ? first.message : ''
  if (!text) return false
  if (text.includes('Refused to get unsafe header') && text.includes('Accept-Ranges')) return true
  return CONSOLE_NOISE.some((n) => text.includes(n))
}

function installConsoleNoiseFilter() {
  if (console.__qvNoiseFiltered) return
  for (const method of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[method]
    if (typeof original !== 'function') continue
    console[method] = function filtered(...args) {
      if (isNoise(args[0])) return
      return original.apply(this, args)
    }
  }
  console.__qvNoiseFiltered = true
}

function runtimeLanguage(config) {
  const id = typeof config.defaultLanguage === 'string' ? config.defaultLanguage.trim() : ''
  return PREVIEW_UI_LANGUAGE_IDS.includes(id) ? id : 'zh-CN'
}

/** The text shown for a failed start: the error's own key when the dictionary knows it. */
export function describeStartError(error, language) {
  const code = error && typeof error.code === 'string' ? error.code : ''
  if (code && PREVIEW_UI_TEXT_KEYS.includes(code)) return formatUiText(language, code, error.details ?? {})
  return translateUi(language, 'previewStartFailedDetail')
}

export async function boot() {
  installConsoleNoiseFilter()
  const config = readPreviewConfig()
  const language = runtimeLanguage(config)
  document.documentElement.setAttribute('lang', language)
  document.documentElement.setAttribute('dir', language === 'ar' ? 'rtl' : 'ltr')
  if (!config.title) {
    config.title = translateUi(language, 'ebookDefaultTitle')
    config.__qvUsesLocalizedDefaultTitle = true
  }
  const pageCount = config.pdfImageManifest?.pages?.length ?? config.pdfImageManifest?.pageCount ?? 0
  console.info(`[QV-PREVIEW-ENGINE] boot start title=${config.title} pages=${pageCount}`)
  applyLoadingAppearance(
    config,
    {
      defaultTitle: translateUi(language, 'ebookDefaultTitle'),
      status: translateUi(language, 'loadingPreparing'),
    },
    { base: getRuntimeBaseUrl() },
  )
  try {
    const app = new PreviewBookApp({ config, language, engineStartedAt: ENGINE_SCRIPT_STARTED_AT })
    const result = await app.init()
    postToHost('qv-preview-ready', { totalPages: result.totalPages, currentPage: result.currentPage })
    console.info(`[QV-PREVIEW-ENGINE] boot ready totalPages=${result.totalPages} currentPage=${result.currentPage}`)
    return app
  } catch (error) {
    console.error('[QV-PREVIEW-ENGINE] boot failed', error)
    setLoadingStatus(translateUi(language, 'previewStartFailed'))
    hideLoadingOverlay()
    const message = describeStartError(error, language)
    showMessage(message, { kind: 'overlay' })
    postToHost('qv-preview-error', { message })
    return null
  }
}

if (typeof window !== 'undefined' && !window.__QV_PREVIEW_ENGINE_BOOTED__) {
  window.__QV_PREVIEW_ENGINE_BOOTED__ = true
  void boot()
}
