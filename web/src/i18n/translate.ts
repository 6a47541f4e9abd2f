// Lookup of the Chinese source texts in the current language's table: exact
// entries, then patterns with placeholders (longest first), then fragments.
import { shallowReactive } from 'vue'
import { currentLanguage, resolveLanguageId, LANGUAGE_STORAGE_KEY } from './languages'
import { tableLoader, type Table } from './tables'
interface Compiled {
  patterns: { re: RegExp; indexes: number[]; target: string }[]
  fragments: Map<string, string>
}

const compiled = new Map<string, Compiled>()
const CJK = /[\u3400-\u9fff]/
const PLACEHOLDER = /\{(\d)\}/g

// The tables loaded so far. Reactive, so that a component which rendered
// before its language's table arrived renders again when it does.
const loaded = shallowReactive<Record<string, Table>>({})
const loading = new Map<string, Promise<void>>()

function tableFor(lang: string): Table | null {
  return loaded[lang] ?? null
}

/** Loads a language's table once; zh-CN and unknown ids need none. A failed load leaves the Chinese texts. */
export function loadLanguage(id: string): Promise<void> {
  const load = tableLoader(id)
  if (!load || loaded[id]) return Promise.resolve()
  let pending = loading.get(id)
  if (!pending) {
    pending = load()
      .then((table) => {
        loaded[id] = table
      })
      .catch(() => {
        loading.delete(id)
      })
    loading.set(id, pending)
  }
  return pending
}

function escapeRe(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

function compile(lang: string, table: Table): Compiled {
  const hit = compiled.get(lang)
  if (hit) return hit
  const sources = Object.keys(table)
    .filter((k) => /\{\d\}/.test(k))
    .sort((a, b) => b.length - a.length)
  const patterns = sources.map((src) => {
    const indexes: number[] = []
    let re = ''
    let last = 0
    for (const m of src.matchAll(PLACEHOLDER)) {
      re += escapeRe(src.slice(last, m.index)) + '([\\s\\S]*?)'
      indexes.push(Number(m[1]))
      last = (m.index ?? 0) + m[0].length
    }
    re += escapeRe(src.slice(last))
    return { re: new RegExp(`^${re}$`), indexes, target: table[src] }
  })
  const fragments = new Map<string, string>()
  for (const src of Object.keys(table).filter((k) => /\{\d\}/.test(k))) {
    const from = src
      .split(PLACEHOLDER)
      .filter((_, i) => i % 2 === 0)
      .map((s) => s.trim())
    const to = table[src]
      .split(PLACEHOLDER)
      .filter((_, i) => i % 2 === 0)
      .map((s) => s.trim())
    from.forEach((piece, i) => {
      if (piece.length >= 2 && CJK.test(piece) && to[i]) fragments.set(piece, to[i])
    })
  }
  const out = { patterns, fragments }
  compiled.set(lang, out)
  return out
}

function fillParams(text: string, params?: unknown[] | Record<string, unknown>): string {
  if (!params) return text
  return text.replace(PLACEHOLDER, (m, k: string) => {
    if (Array.isArray(params)) return params[Number(k)] !== undefined ? String(params[Number(k)]) : m
    if (params[k] !== undefined) return String(params[k])
    const byIndex = Object.values(params)[Number(k)]
    return byIndex !== undefined ? String(byIndex) : m
  })
}

export function translateText(text: string, params?: unknown[] | Record<string, unknown>, lang = currentLanguage.value): string {
  const raw = String(text ?? '')
  const key = raw.trim() || raw
  const table = tableFor(lang)
  let result: string | undefined
  if (table) {
    result = table[raw] ?? table[key]
    if (result === undefined) {
      const { patterns, fragments } = compile(lang, table)
      for (const p of patterns) {
        const m = p.re.exec(key)
        if (!m) continue
        result = p.target.replace(PLACEHOLDER, (ph, k: string) => {
          const at = p.indexes.indexOf(Number(k))
          return at >= 0 && m[at + 1] !== undefined ? m[at + 1] : ph
        })
        break
      }
      if (result === undefined && CJK.test(key)) result = fragments.get(key)
    }
  }
  if (result === undefined) return params ? fillParams(raw, params) : raw
  result = fillParams(result, params)
  if (raw === key) return result
  const lead = /^\s*/.exec(raw)?.[0] ?? ''
  const trail = /\s*$/.exec(raw)?.[0] ?? ''
  return lead + result + trail
}

/** Applies a language to the document (lang, direction, title); stores it unless this is the load. */
export function applyLanguage(id: string, store: boolean): void {
  if (typeof document !== 'undefined') {
    document.documentElement.lang = id
    document.documentElement.dir = 'ltr'
    document.title = translateText('澄页书架', undefined, id)
  }
  if (store) {
    try {
      localStorage.setItem(LANGUAGE_STORAGE_KEY, id)
    } catch {
      /* storage full or blocked */
    }
  }
}

let lastRequest = 0
/** Switches the language once its table is loaded (the last call wins); answers when it has. */
export async function setLanguage(id: string): Promise<void> {
  const resolved = resolveLanguageId(id)
  const request = ++lastRequest
  await loadLanguage(resolved)
  if (request !== lastRequest) return
  currentLanguage.value = resolved
  applyLanguage(resolved, true)
}

let dialogsInstalled = false
/** The page's alert and confirm show translated messages. */
export function installTranslatedDialogs(win: Window = window): void {
  if (dialogsInstalled) return
  dialogsInstalled = true
  const alertFn = win.alert.bind(win)
  const confirmFn = win.confirm.bind(win)
  win.alert = (message?: unknown) => alertFn(translateText(String(message ?? '')))
  win.confirm = (message?: string) => confirmFn(translateText(String(message ?? '')))
}
