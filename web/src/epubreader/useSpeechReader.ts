// Read-aloud through the page's speech synthesis: the selection, else what is
// visible, else the whole section, spoken in chunks with the current word
// highlighted. Rate, volume and voice changes continue from the current word.
import { computed, ref, shallowRef } from 'vue'
import { findWords, nextChunkEnd, wordAt, type Word } from './speechText'

export const HIGHLIGHT_NAME = 'qv-bookshelf-tts-current-word'
export const HIGHLIGHT_STYLE_ID = 'qv-bookshelf-tts-highlight-style'

interface SpeechOptions {
  getView: () => any
  getCurrentVisibleRange: () => Range | null
  onSpeechEnd: () => void
}

interface TextMap {
  doc: Document
  text: string
  nodes: TextPart[]
  words: Word[]
}

const synth = () => (typeof window !== 'undefined' && 'speechSynthesis' in window ? window.speechSynthesis : null)

export function sortVoices(voices: SpeechSynthesisVoice[]): SpeechSynthesisVoice[] {
  const collator = new Intl.Collator('zh-CN')
  const zh = (v: SpeechSynthesisVoice) => (v.lang.toLowerCase().startsWith('zh') ? 0 : 1)
  return [...voices].sort((a, b) => zh(a) - zh(b) || collator.compare(a.name, b.name))
}

interface TextPart {
  node: Text
  from: number
  to: number
  start: number
}

/** The text nodes of a range, each with the part of it inside the range. */
function textOfRange(doc: Document, range: Range): TextPart[] {
  const parts: TextPart[] = []
  const root = range.commonAncestorContainer
  const walker = doc.createTreeWalker(root.nodeType === 3 ? root.parentNode! : root, NodeFilter.SHOW_TEXT)
  let at = 0
  for (let n = walker.nextNode() as Text | null; n; n = walker.nextNode() as Text | null) {
    if (!range.intersectsNode(n)) continue
    const from = n === range.startContainer ? range.startOffset : 0
    const to = n === range.endContainer ? range.endOffset : n.data.length
    if (to <= from) continue
    parts.push({ node: n, from, to, start: at })
    at += to - from
  }
  return parts
}

export function useSpeechReader(options: SpeechOptions) {
  const supported = computed(() => !!synth())
  const isSpeaking = ref(false)
  const voices = shallowRef<SpeechSynthesisVoice[]>([])
  const selectedVoice = shallowRef<SpeechSynthesisVoice | null>(null)
  const speechRate = ref(1)
  const speechVolume = ref(1)
  let speechNumber = 0
  let map: TextMap | null = null
  let position = 0
  let selectionHighlight: Range | null = null

  function initializeVoices() {
    const s = synth()
    if (!s) return
    const list = sortVoices(s.getVoices())
    voices.value = list
    const current = selectedVoice.value
    selectedVoice.value =
      list.find((v) => current && (v.voiceURI === current.voiceURI || v.name === current.name) && v.lang === current.lang) ??
      list.find((v) => v.lang.toLowerCase().startsWith('zh')) ??
      list[0] ??
      null
  }
  const onVoices = () => initializeVoices()
  synth()?.addEventListener?.('voiceschanged', onVoices)

  function clearHighlight() {
    const doc = map?.doc
    if (!doc) return
    const highlights = (doc.defaultView as unknown as { CSS?: { highlights?: Map<string, unknown> } })?.CSS?.highlights
    highlights?.delete(HIGHLIGHT_NAME)
    if (selectionHighlight) {
      const sel = doc.getSelection()
      if (sel && sel.rangeCount && sel.getRangeAt(0) === selectionHighlight) sel.removeAllRanges()
      selectionHighlight = null
    }
  }

  function highlightSpokenWord(at: number) {
    if (!map) return
    const word = wordAt(map.words, at)
    if (!word) return
    const doc = map.doc
    const locate = (offset: number) => {
      const hit = [...map!.nodes].reverse().find((n) => n.start <= offset) ?? map!.nodes[0]
      return { node: hit.node, offset: Math.min(hit.to, hit.from + Math.max(0, offset - hit.start)) }
    }
    const a = locate(word.start)
    const b = locate(Math.max(word.end, word.start + 1))
    const range = doc.createRange()
    try {
      range.setStart(a.node, a.offset)
      range.setEnd(b.node, Math.max(b.offset, a.node === b.node ? a.offset + 1 : b.offset))
    } catch {
      return
    }
    const win = doc.defaultView as unknown as { CSS?: { highlights?: Map<string, unknown> }; Highlight?: new (r: Range) => unknown }
    if (win?.CSS?.highlights && win.Highlight) {
      if (!doc.getElementById(HIGHLIGHT_STYLE_ID)) {
        const style = doc.createElement('style')
        style.id = HIGHLIGHT_STYLE_ID
        style.textContent = `::highlight(${HIGHLIGHT_NAME}) { background: rgba(242, 192, 82, .45); color: inherit; }`
        ;(doc.head ?? doc.documentElement).appendChild(style)
      }
      win.CSS.highlights.set(HIGHLIGHT_NAME, new win.Highlight(range))
    } else {
      const sel = doc.getSelection()
      sel?.removeAllRanges()
      sel?.addRange(range)
      selectionHighlight = range
    }
  }

  function stopSpeaking() {
    speechNumber += 1
    synth()?.cancel()
    clearHighlight()
    map = null
    isSpeaking.value = false
  }

  function speakFrom(start: number) {
    const s = synth()
    if (!s || !map) return
    const mine = ++speechNumber
    s.cancel()
    isSpeaking.value = true
    const text = map.text
    const speakChunk = (from: number) => {
      if (mine !== speechNumber) return
      if (from >= text.length) {
        isSpeaking.value = false
        clearHighlight()
        map = null
        options.onSpeechEnd()
        return
      }
      const end = nextChunkEnd(text, from)
      const u = new SpeechSynthesisUtterance(text.slice(from, end))
      const voice = selectedVoice.value
      if (voice) {
        u.voice = voice
        u.lang = voice.lang
      }
      u.rate = speechRate.value
      u.volume = speechVolume.value
      u.onboundary = (e) => {
        if (mine !== speechNumber) return
        position = from + e.charIndex
        highlightSpokenWord(position)
      }
      u.onend = () => speakChunk(end)
      u.onerror = () => {
        if (mine !== speechNumber) return
        isSpeaking.value = false
        clearHighlight()
      }
      s.speak(u)
    }
    position = start
    highlightSpokenWord(start)
    speakChunk(start)
  }

  /** Starts reading the current section from a character offset; answers whether speech started. */
  function speakCurrentSection(startOffset = 0): boolean {
    const s = synth()
    const doc: Document | undefined = options.getView()?.renderer?.getContents?.()[0]?.doc
    if (!s || !doc?.body) return false
    const sel = doc.getSelection()
    if (sel && selectionHighlight && sel.rangeCount && sel.getRangeAt(0) === selectionHighlight) sel.removeAllRanges()
    let range: Range | null = null
    if (sel && sel.rangeCount && !sel.isCollapsed && sel.toString().trim()) range = sel.getRangeAt(0)
    else range = options.getCurrentVisibleRange()
    if (!range || range.startContainer.ownerDocument !== doc) {
      const whole = doc.createRange()
      whole.selectNodeContents(doc.body)
      range = whole
    }
    const nodes = textOfRange(doc, range)
    const text = nodes.map((n) => n.node.data.slice(n.from, n.to)).join('')
    if (!text.trim()) return false
    stopSpeaking()
    const lang = selectedVoice.value?.lang || doc.documentElement.lang || 'zh-CN'
    const words = findWords(text, lang)
    if (!words.length) return false
    map = { doc, text, nodes, words }
    speakFrom(Math.min(Math.max(0, startOffset), text.length - 1))
    return true
  }

  function restartAtCurrent() {
    if (isSpeaking.value && map) speakFrom(position)
  }

  function toggleSpeech() {
    if (isSpeaking.value) stopSpeaking()
    else speakCurrentSection(0)
  }
  function selectVoice(v: SpeechSynthesisVoice) {
    selectedVoice.value = v
    restartAtCurrent()
  }
  function setRate(r: number) {
    speechRate.value = r
    restartAtCurrent()
  }
  function setVolume(v: number) {
    speechVolume.value = v
    restartAtCurrent()
  }
  function dispose() {
    stopSpeaking()
    synth()?.removeEventListener?.('voiceschanged', onVoices)
  }

  return {
    supported,
    isSpeaking,
    voices,
    selectedVoice,
    speechRate,
    speechVolume,
    initializeVoices,
    toggleSpeech,
    stopSpeaking,
    selectVoice,
    setRate,
    setVolume,
    speakCurrentSection,
    dispose,
  }
}
