import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useSpeechReader } from './useSpeechReader'

// A voice that records each utterance; the test ends them or reports word boundaries.
interface Said {
  text: string
  rate: number
  onend?: () => void
  onboundary?: (e: { charIndex: number }) => void
}
let said: Said[] = []
beforeEach(() => {
  said = []
  ;(window as unknown as Record<string, unknown>).SpeechSynthesisUtterance = class {
    rate = 1
    volume = 1
    voice = null
    lang = ''
    constructor(public text: string) {}
  }
  Object.defineProperty(window, 'speechSynthesis', {
    configurable: true,
    value: {
      getVoices: () => [],
      speak: (u: Said) => said.push(u),
      cancel: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
    },
  })
})
afterEach(() => {
  document.body.innerHTML = ''
  window.getSelection()?.removeAllRanges()
})

function reader(visible: () => Range | null = () => null) {
  let ended = 0
  const speech = useSpeechReader({
    getView: () => ({ renderer: { getContents: () => [{ doc: document }] } }),
    getCurrentVisibleRange: visible,
    onSpeechEnd: () => void ended++,
  })
  return { speech, ended: () => ended }
}

describe('read-aloud', () => {
  it('speaks 20,000 characters as chunks of 8,000, 8,000 and 4,000, then ends', () => {
    document.body.innerHTML = `<p>${'字'.repeat(20_000)}</p>`
    const { speech, ended } = reader()
    expect(speech.speakCurrentSection()).toBe(true)
    for (let i = 0; i < 3; i++) said[i].onend?.()
    expect(said.map((u) => u.text.length)).toEqual([8000, 8000, 4000])
    expect(ended()).toBe(1)
    expect(speech.isSpeaking.value).toBe(false)
  })

  it('reads only the selection when there is one, else the visible range', () => {
    document.body.innerHTML = '<p id="a">第一段不读。</p><p id="b">只读这一句。</p><p id="c">可见的部分。</p>'
    const sel = window.getSelection()!
    const range = document.createRange()
    range.selectNodeContents(document.getElementById('b')!)
    sel.addRange(range)
    const visible = document.createRange()
    visible.selectNodeContents(document.getElementById('c')!)
    const { speech } = reader(() => visible)
    speech.speakCurrentSection()
    expect(said.at(-1)!.text).toBe('只读这一句。')
    speech.stopSpeaking()
    sel.removeAllRanges()
    speech.speakCurrentSection()
    expect(said.at(-1)!.text).toBe('可见的部分。')
  })

  it('a rate change goes on from the current word with the new rate', () => {
    document.body.innerHTML = '<p>The quick brown fox jumps over the lazy dog.</p>'
    const { speech } = reader()
    speech.speakCurrentSection()
    said[0].onboundary?.({ charIndex: 16 })
    speech.setRate(1.5)
    expect(said).toHaveLength(2)
    expect(said[1].rate).toBe(1.5)
    expect(said[1].text).toBe('fox jumps over the lazy dog.')
    // The first utterance's late events are ignored.
    said[0].onend?.()
    expect(speech.isSpeaking.value).toBe(true)
  })

  it('a blank section starts nothing', () => {
    document.body.innerHTML = '<p>   </p>'
    expect(reader().speech.speakCurrentSection()).toBe(false)
    expect(said).toHaveLength(0)
  })
})
