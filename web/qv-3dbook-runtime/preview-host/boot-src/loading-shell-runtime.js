// The deferred boot loader: appended by the entry page once the loading
// screen has been painted. Loads styles, texts, the boot script and the
// configuration, keeps the loading screen in step with the configuration,
// then starts the engine (module tree, or the one-script build).
import { applyLoadingAppearance } from '../../preview-host-engine/shared/loading-appearance.js'
import { isSameOriginScriptPath } from '../../preview-host-engine/shared/runtime-url.js'

const VERSION_QUERY = '?v=20261019-cache5'
const FALLBACK_TEXTS = {
  defaultTitle: '电子书',
  loadingSubtitle: '正在整理页面、材质与交互界面，稍后进入预览。',
  loadingPreparing: '正在准备电子书预览...',
  startFailed: '电子书启动失败',
  engineLoadFailed: '预览引擎脚本加载失败：',
}

const withVersion = (path) => path + VERSION_QUERY

function earlyText(key, language) {
  if (typeof window.__qvPreviewEarlyTranslate === 'function') return window.__qvPreviewEarlyTranslate(key, language)
  return FALLBACK_TEXTS[key] ?? key
}

// ---- 1. page preparation --------------------------------------------------------------
try {
  if ('scrollRestoration' in history) history.scrollRestoration = 'manual'
  window.scrollTo(0, 0)
} catch {
  /* not scrollable yet */
}

function readQueryParam(name) {
  const search = window.location.search || ''
  if (typeof URLSearchParams === 'function') {
    try {
      return new URLSearchParams(search).get(name)
    } catch {
      /* fall through to the hand parser */
    }
  }
  for (const part of search.replace(/^\?/, '').split('&')) {
    const eq = part.indexOf('=')
    const key = decodeURIComponent((eq < 0 ? part : part.slice(0, eq)).replace(/\+/g, ' '))
    if (key === name) return decodeURIComponent((eq < 0 ? '' : part.slice(eq + 1)).replace(/\+/g, ' '))
  }
  return null
}
window.__qvReadPreviewQueryParam = readQueryParam

const skin = (readQueryParam('skin') || '').trim().toLowerCase()
if (skin === 'light' || skin === 'dark') {
  document.documentElement.classList.add(`qv-host-skin-${skin}`)
  document.documentElement.style.colorScheme = skin
}

// ---- error overlay for pages opened from disk -----------------------------------------
const isFilePage = window.location.protocol === 'file:'
let errorOverlay = null

function lastSegments(path) {
  return String(path || '')
    .split('/')
    .filter(Boolean)
    .slice(-3)
    .join('/')
}

function hideLoadingOverlay() {
  const overlay = document.getElementById('qv-preview-loading')
  if (overlay) overlay.dataset.state = 'hidden'
  document.body?.classList.remove('qv-preview-booting')
  document.documentElement.classList.remove('qv-preview-shell-pending')
  window.__QV_INITIAL_LOADING_SHELL_RELEASED__ = true
}

function showErrorOverlay(message, source, line, column) {
  if (!errorOverlay) {
    errorOverlay = document.createElement('pre')
    errorOverlay.id = 'qv-preview-runtime-error'
    errorOverlay.setAttribute('role', 'alert')
    errorOverlay.setAttribute(
      'style',
      'position:fixed;left:12px;right:12px;bottom:12px;max-height:45vh;overflow:auto;margin:0;padding:12px 14px;font:13px/1.45 monospace;white-space:pre-wrap;color:#ffe9e9;background:rgba(40,8,8,0.94);border:1px solid rgba(255,120,120,0.5);border-radius:8px;z-index:2147483647',
    )
    document.body.appendChild(errorOverlay)
  }
  const lines = [earlyText('startFailed'), String(message ?? '')]
  if (source) lines.push(lastSegments(source))
  if (line) lines.push(`line ${line}:${column ?? 0}`)
  errorOverlay.textContent = lines.join('\n')
  hideLoadingOverlay()
}

if (isFilePage) {
  window.addEventListener('error', (event) => {
    if (event.target && event.target !== window) return
    showErrorOverlay(event.message || event.error?.message, event.filename, event.lineno, event.colno)
  })
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason
    showErrorOverlay(reason?.message ?? String(reason), '', 0, 0)
  })
}

// ---- title synchroniser -----------------------------------------------------------------
function currentConfig() {
  const global = window.__QV_BOOK_CONFIG__
  if (global && typeof global === 'object' && !Array.isArray(global)) return global
  if (typeof window.readPreviewQueryConfig === 'function') {
    try {
      return window.readPreviewQueryConfig() || {}
    } catch {
      return {}
    }
  }
  return {}
}

function syncLoadingTitleFromConfig() {
  const config = currentConfig()
  const language = (typeof config.defaultLanguage === 'string' && config.defaultLanguage.trim()) || 'zh-CN'
  const applied = typeof window.__qvPreviewEarlyApplyLanguage === 'function' ? window.__qvPreviewEarlyApplyLanguage(language) : language
  applyLoadingAppearance(
    config,
    {
      defaultTitle: earlyText('defaultTitle', applied),
      subtitle: earlyText('loadingSubtitle', applied),
      status: earlyText('loadingPreparing', applied),
    },
    { base: window.__QV_PREVIEW_RUNTIME_BASE_URL__ || document.baseURI },
  )
}
window.__qvSyncLoadingTitleFromConfig = syncLoadingTitleFromConfig

// ---- loading helpers -----------------------------------------------------------------------
function loadScript(src, { module = false } = {}) {
  return new Promise((resolve, reject) => {
    const s = document.createElement('script')
    if (module) s.type = 'module'
    s.src = src
    s.async = false
    s.onload = () => resolve()
    s.onerror = () => reject(new Error(src.split('?')[0]))
    document.head.appendChild(s)
  })
}

function loadStyle(href) {
  return new Promise((resolve) => {
    const l = document.createElement('link')
    l.rel = 'stylesheet'
    l.href = href
    // A missing stylesheet must not stop the book from starting.
    l.onload = () => resolve()
    l.onerror = () => resolve()
    document.head.appendChild(l)
  })
}

function nextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()))
}

function paintEntries() {
  try {
    return performance.getEntriesByType('paint')
  } catch {
    return []
  }
}

/** The paint of the loading screen (first-contentful-paint, an existing first-paint also counts). */
function waitForPaint() {
  const existing = paintEntries().find((e) => e.name === 'first-contentful-paint') || paintEntries().find((e) => e.name === 'first-paint')
  if (existing || window.__QV_PREVIEW_LOADING_FCP_AT__) return Promise.resolve()
  return new Promise((resolve) => {
    let done = false
    const finish = () => {
      if (done) return
      done = true
      clearTimeout(timer)
      try {
        observer?.disconnect()
      } catch {
        /* already gone */
      }
      resolve()
    }
    const timer = setTimeout(finish, 8000)
    let observer = null
    try {
      observer = new PerformanceObserver((list) => {
        if (list.getEntries().some((e) => e.name === 'first-contentful-paint')) finish()
      })
      observer.observe({ type: 'paint', buffered: true })
    } catch {
      setTimeout(finish, 180)
    }
  })
}

async function presentationGate() {
  await waitForPaint()
  const overlay = document.getElementById('qv-preview-loading')
  if (overlay) overlay.dataset.engineGate = 'waiting'
  const paintedAt = Number(window.__QV_PREVIEW_LOADING_FCP_AT__) || performance.now()
  const wait = Math.max(0, 220 - (performance.now() - paintedAt))
  if (wait > 0) await new Promise((r) => setTimeout(r, wait))
  await nextFrame()
  await nextFrame()
  if (overlay) overlay.dataset.engineGate = 'released'
}

function configScriptPath() {
  const fromGlobal = typeof window.__QV_PREVIEW_CONFIG_FILE__ === 'string' ? window.__QV_PREVIEW_CONFIG_FILE__.trim() : ''
  const path = fromGlobal || (readQueryParam('configFile') || '').trim()
  if (!path) return ''
  // Only a script of the runtime's own origin: never "//host/…" or "/\host/…".
  if (!isSameOriginScriptPath(path, document.baseURI || window.location.href)) {
    console.warn('[QV-PREVIEW-BOOT] configuration script refused:', path)
    return ''
  }
  return path
}

function useSingleScriptEngine() {
  if (isFilePage) return true
  if (window.__QV_PREVIEW_SINGLE_DOCUMENT_ENTRY__ === true) return true
  if (typeof window.__QV_PREVIEW_CONFIG_FILE__ === 'string' && window.__QV_PREVIEW_CONFIG_FILE__.trim()) return true
  // The studio serves its embedded assets on its own scheme.
  return window.location.protocol === 'qv:'
}

function bootFailure(error) {
  const message = error?.message ?? String(error)
  const text = `${earlyText('startFailed')}\n${message}`
  console.error('[QV-PREVIEW-BOOT]', text)
  if (errorOverlay || isFilePage) {
    showErrorOverlay(message, '', 0, 0)
    return
  }
  const status = document.getElementById('qv-preview-loading-status')
  if (status) status.textContent = text
  const box = document.getElementById('preview-message')
  if (box) {
    box.textContent = text
    box.hidden = false
  }
}

async function loadEngine() {
  const bundle = withVersion('../preview-host-engine/main.bundle.js')
  const fail = (src) => new Error(`${earlyText('engineLoadFailed')}${src.message ?? src}`)
  if (useSingleScriptEngine()) {
    await loadScript(bundle).catch((e) => Promise.reject(fail(e)))
    return
  }
  try {
    await loadScript(withVersion('../preview-host-engine/main.js'), { module: true })
  } catch (moduleError) {
    console.warn('[QV-PREVIEW-BOOT] module engine failed, loading the single-script engine', moduleError)
    await loadScript(bundle).catch((e) => Promise.reject(fail(e)))
  }
}

async function boot() {
  const styles = Promise.all([
    loadStyle(withVersion('./styles/common.css')),
    loadStyle(withVersion('./styles/host.css')),
    loadStyle(withVersion('../preview-host-engine/styles/engine.css')),
  ])
  const configPath = configScriptPath()
  const scripts = [loadScript(withVersion('./scripts/early-i18n.js')), loadScript(withVersion('./scripts/bootstrap.js'))]
  if (configPath) scripts.push(loadScript(configPath).catch((e) => console.warn('[QV-PREVIEW-BOOT] configuration script failed', e)))
  await Promise.all(scripts)
  await loadScript(withVersion('./scripts/host-config.js'))
  syncLoadingTitleFromConfig()
  await styles
  await presentationGate()
  await loadEngine()
}

boot().catch(bootFailure)
