// Splitting the text that read-aloud speaks: chunks of at most 8,000
// characters that end after a sentence when one lies far enough in, and words
// for the spoken-word highlight.
export const SPEECH_CHUNK = 8000
export const SENTENCE_MIN = 1000
const SENTENCE_ENDS = ['。', '！', '？', '.', '!', '?']

export function nextChunkEnd(text: string, position: number): number {
  const hard = Math.min(text.length, position + SPEECH_CHUNK)
  if (hard >= text.length) return text.length
  let best = -1
  for (const mark of SENTENCE_ENDS) best = Math.max(best, text.lastIndexOf(mark, hard - 1))
  return best > position + SENTENCE_MIN ? best + 1 : hard
}

export function chunkLengths(text: string, start = 0): number[] {
  const out: number[] = []
  for (let at = start; at < text.length;) {
    const end = nextChunkEnd(text, at)
    out.push(end - at)
    at = end
  }
  return out
}

export interface Word {
  start: number
  end: number
}

export function findWords(text: string, lang: string): Word[] {
  const words: Word[] = []
  const Seg = (Intl as unknown as { Segmenter?: typeof Intl.Segmenter }).Segmenter
  if (typeof Seg === 'function') {
    try {
      for (const s of new Seg(lang || 'zh-CN', { granularity: 'word' }).segment(text)) {
        if (s.isWordLike && s.segment.trim()) words.push({ start: s.index, end: s.index + s.segment.length })
      }
      return words
    } catch {
      words.length = 0
    }
  }
  for (const m of text.matchAll(/\S+/g)) words.push({ start: m.index!, end: m.index! + m[0].length })
  return words
}

/** The word holding the position, else the last one starting before it, else the first. */
export function wordAt(words: Word[], position: number): Word | null {
  if (!words.length) return null
  let before: Word | null = null
  for (const w of words) {
    if (w.start <= position && position < w.end) return w
    if (w.start <= position) before = w
  }
  return before ?? words[0]
}
