// Translates the page's text nodes and a few attributes in place, remembering
// each node's source so that a language change never translates a translation.
import { watch } from 'vue'
import { currentLanguage } from './languages'
import { translateText } from './translate'

const ATTRIBUTES = ['title', 'aria-label', 'placeholder', 'alt', 'data-tooltip'] as const

interface Memory {
  source: string
  rendered: string
}

export function installPageTranslator(root: HTMLElement): { refresh: () => void; dispose: () => void } {
  const textMemory = new WeakMap<Text, Memory>()
  const attrMemory = new WeakMap<Element, Map<string, Memory>>()
  let running = false
  let scheduled = false
  let disposed = false

  const ignoredElement = (el: Element | null): boolean => {
    for (let e = el; e; e = e.parentElement) {
      if (e.tagName === 'SCRIPT' || e.tagName === 'STYLE' || e.tagName === 'IFRAME') return true
      if (e.hasAttribute('data-i18n-ignore')) return true
      if (e.getAttribute('contenteditable') === 'true') return true
    }
    return false
  }

  const translateValue = (current: string, memory: Memory | undefined): { source: string; next: string } => {
    const source = memory && memory.rendered === current ? memory.source : current
    return { source, next: translateText(source) }
  }

  const pass = () => {
    if (running || disposed) return
    running = true
    observer.disconnect()
    try {
      const scope = document.body ?? root
      const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT)
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const node = n as Text
        if (!node.data.trim() || ignoredElement(node.parentElement)) continue
        const { source, next } = translateValue(node.data, textMemory.get(node))
        if (next !== node.data) node.data = next
        textMemory.set(node, { source, rendered: next })
      }
      for (const el of Array.from(scope.querySelectorAll('*'))) {
        if (ignoredElement(el)) continue
        const skip = (el.getAttribute('data-i18n-ignore-attributes') ?? '').split(/[\s,]+/).filter(Boolean)
        for (const attr of ATTRIBUTES) {
          if (!el.hasAttribute(attr) || skip.includes(attr)) continue
          const current = el.getAttribute(attr) ?? ''
          if (!current.trim()) continue
          let map = attrMemory.get(el)
          if (!map) {
            map = new Map()
            attrMemory.set(el, map)
          }
          const { source, next } = translateValue(current, map.get(attr))
          if (next !== current) el.setAttribute(attr, next)
          map.set(attr, { source, rendered: next })
        }
      }
    } finally {
      running = false
      observe()
    }
  }

  const schedule = () => {
    if (scheduled || disposed) return
    scheduled = true
    queueMicrotask(() => {
      scheduled = false
      pass()
    })
  }

  const observer = new MutationObserver(schedule)
  const observe = () => {
    if (disposed) return
    const opts: MutationObserverInit = {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
      attributeFilter: [...ATTRIBUTES],
    }
    observer.observe(root, opts)
    if (document.body && document.body !== root && !root.contains(document.body)) observer.observe(document.body, opts)
  }

  // After a language change, components re-render first; the pass follows.
  const stopWatch = watch(currentLanguage, () => schedule(), { flush: 'post' })
  pass()
  return {
    refresh: pass,
    dispose: () => {
      disposed = true
      observer.disconnect()
      stopWatch()
    },
  }
}
