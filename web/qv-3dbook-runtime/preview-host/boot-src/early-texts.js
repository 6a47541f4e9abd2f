// The loading screen's own small set of texts, readable before the engine
// has loaded, and the language rules they are picked by.
import { canonicalizeLanguageTag } from '../../preview-host-engine/shared/languages.js'

export const EARLY_KEYS = Object.freeze(['defaultTitle', 'loadingSubtitle', 'loadingPreparing', 'startFailed', 'engineLoadFailed'])

export const EARLY_TEXTS = Object.freeze({
  'zh-CN': ['电子书', '正在整理页面、材质与交互界面，稍后进入预览。', '正在准备电子书预览...', '电子书启动失败', '预览引擎脚本加载失败：'],
  'zh-TW': ['電子書', '正在整理頁面、材質與互動介面，稍後進入預覽。', '正在準備電子書預覽...', '電子書啟動失敗', '預覽引擎腳本載入失敗：'],
  en: [
    'Ebook',
    'Preparing pages, materials, and controls. The preview will open shortly.',
    'Preparing the ebook preview...',
    'The ebook failed to start',
    'Failed to load the preview engine script: ',
  ],
  ja: [
    '電子書籍',
    'ページ、質感、操作画面を準備しています。まもなくプレビューが開きます。',
    '電子書籍のプレビューを準備しています...',
    '電子書籍を起動できませんでした',
    'プレビューエンジンのスクリプトを読み込めませんでした：',
  ],
  ko: [
    '전자책',
    '페이지, 질감, 조작 화면을 준비하고 있습니다. 곧 미리보기가 열립니다.',
    '전자책 미리보기를 준비하는 중...',
    '전자책을 시작하지 못했습니다',
    '미리보기 엔진 스크립트를 불러오지 못했습니다: ',
  ],
  fr: [
    'Livre numérique',
    'Préparation des pages, des matières et des commandes. L’aperçu va s’ouvrir.',
    'Préparation de l’aperçu du livre...',
    'Le livre n’a pas pu démarrer',
    'Impossible de charger le script du moteur d’aperçu : ',
  ],
  de: [
    'E-Book',
    'Seiten, Materialien und Bedienelemente werden vorbereitet. Die Vorschau öffnet sich gleich.',
    'E-Book-Vorschau wird vorbereitet...',
    'Das E-Book konnte nicht gestartet werden',
    'Das Skript der Vorschau-Engine konnte nicht geladen werden: ',
  ],
  es: [
    'Libro electrónico',
    'Preparando páginas, materiales y controles. La vista previa se abrirá en un momento.',
    'Preparando la vista previa del libro...',
    'No se pudo iniciar el libro',
    'No se pudo cargar el script del motor de vista previa: ',
  ],
  pt: [
    'E-book',
    'Preparando páginas, materiais e controles. A pré-visualização abrirá em instantes.',
    'Preparando a pré-visualização do e-book...',
    'Não foi possível iniciar o e-book',
    'Não foi possível carregar o script do mecanismo de pré-visualização: ',
  ],
  it: [
    'E-book',
    'Preparazione di pagine, materiali e comandi. L’anteprima si aprirà a breve.',
    'Preparazione dell’anteprima dell’e-book...',
    'Impossibile avviare l’e-book',
    'Impossibile caricare lo script del motore di anteprima: ',
  ],
  ru: [
    'Электронная книга',
    'Готовим страницы, материалы и элементы управления. Предпросмотр скоро откроется.',
    'Готовим предпросмотр книги...',
    'Не удалось запустить книгу',
    'Не удалось загрузить скрипт модуля предпросмотра: ',
  ],
  ar: [
    'كتاب إلكتروني',
    'جارٍ تجهيز الصفحات والخامات وعناصر التحكم. ستفتح المعاينة بعد قليل.',
    'جارٍ تجهيز معاينة الكتاب الإلكتروني...',
    'تعذّر تشغيل الكتاب الإلكتروني',
    'تعذّر تحميل برنامج محرك المعاينة: ',
  ],
  hi: [
    'ई-बुक',
    'पृष्ठ, सामग्री और नियंत्रण तैयार किए जा रहे हैं। पूर्वावलोकन जल्द ही खुलेगा।',
    'ई-बुक का पूर्वावलोकन तैयार हो रहा है...',
    'ई-बुक शुरू नहीं हो सकी',
    'पूर्वावलोकन इंजन की स्क्रिप्ट लोड नहीं हो सकी: ',
  ],
})

export const BUILTIN_EARLY_IDS = Object.freeze(Object.keys(EARLY_TEXTS))

const asMap = (list) => Object.fromEntries(EARLY_KEYS.map((k, i) => [k, list[i]]))

/** Creates the early-translation state: built-in texts plus added packs. */
export function createEarlyTexts() {
  const messages = Object.fromEntries(BUILTIN_EARLY_IDS.map((id) => [id, asMap(EARLY_TEXTS[id])]))
  const directions = { ar: 'rtl' }

  function normalizeLanguage(value) {
    const raw = typeof value === 'string' ? value.trim().replace(/_/g, '-') : ''
    if (!raw) return 'zh-CN'
    const lower = raw.toLowerCase()
    if (lower === 'zh' || lower === 'zh-cn' || lower === 'zh-hans' || lower.startsWith('zh-hans-')) return 'zh-CN'
    if (['zh-tw', 'zh-hk', 'zh-mo', 'zh-hant'].includes(lower) || lower.startsWith('zh-hant-')) return 'zh-TW'
    const ids = Object.keys(messages)
    const exact = ids.find((id) => id.toLowerCase() === lower)
    if (exact) return exact
    const prefixed = ids.find((id) => lower.startsWith(id.toLowerCase() + '-'))
    if (prefixed) return prefixed
    const primary = lower.split('-')[0]
    const byPrimary = ids.find((id) => id.toLowerCase() === primary)
    return byPrimary ?? 'zh-CN'
  }

  function translate(key, language) {
    const lang = normalizeLanguage(language)
    const own = messages[lang]?.[key]
    if (typeof own === 'string' && own) return own
    const ref = messages['zh-CN'][key]
    return typeof ref === 'string' && ref ? ref : String(key)
  }

  function registerPacks(packs) {
    const added = []
    for (const pack of Array.isArray(packs) ? packs : []) {
      if (!pack || typeof pack !== 'object') continue
      const id = canonicalizeLanguageTag(pack.id)
      if (!id || BUILTIN_EARLY_IDS.some((b) => b.toLowerCase() === id.toLowerCase()) || messages[id]) continue
      const early = pack.earlyPreview
      if (!early || typeof early !== 'object') continue
      const keys = Object.keys(early)
      if (keys.length !== EARLY_KEYS.length || !EARLY_KEYS.every((k) => typeof early[k] === 'string' && early[k].trim())) continue
      messages[id] = Object.fromEntries(EARLY_KEYS.map((k) => [k, early[k]]))
      if (pack.direction === 'rtl') directions[id] = 'rtl'
      added.push(id)
    }
    return added
  }

  function validate() {
    const errors = []
    for (const language of BUILTIN_EARLY_IDS) {
      const m = messages[language]
      const missing = EARLY_KEYS.filter((k) => !Object.hasOwn(m, k))
      const extra = Object.keys(m).filter((k) => !EARLY_KEYS.includes(k))
      const empty = EARLY_KEYS.filter((k) => Object.hasOwn(m, k) && !String(m[k]).trim())
      if (missing.length || extra.length || empty.length) errors.push({ language, missing, extra, empty })
    }
    return { ok: errors.length === 0, languages: [...BUILTIN_EARLY_IDS], keys: [...EARLY_KEYS], errors }
  }

  return {
    normalizeLanguage,
    translate,
    registerPacks,
    validate,
    direction: (language) => directions[normalizeLanguage(language)] ?? 'ltr',
    reference: () => ({ ...messages['zh-CN'] }),
    ids: () => Object.keys(messages),
  }
}
