// Whether the open book makes sound: audio or video playing in its documents,
// or read-aloud speaking. Reports each change and false at the end.
const EVENTS = ['play', 'playing', 'pause', 'ended', 'emptied', 'abort', 'volumechange']

export function useMediaWatch(speaking: () => boolean, report: (playing: boolean) => void) {
  const elements = new Map<Document, Set<HTMLMediaElement>>()
  let last = false

  const audible = (m: HTMLMediaElement) => !m.paused && !m.ended && !m.muted && m.volume > 0
  function update() {
    let playing = speaking()
    for (const set of elements.values()) for (const m of set) if (audible(m)) playing = true
    if (playing !== last) {
      last = playing
      report(playing)
    }
  }
  const onMedia = (e: Event) => {
    const m = e.target as HTMLMediaElement
    if (!(m && 'paused' in m)) return
    const doc = m.ownerDocument
    if (!elements.has(doc)) elements.set(doc, new Set())
    elements.get(doc)!.add(m)
    update()
  }
  function attach(doc: Document) {
    const set = new Set<HTMLMediaElement>()
    for (const m of doc.querySelectorAll<HTMLMediaElement>('audio, video')) if (audible(m)) set.add(m)
    elements.set(doc, set)
    for (const ev of EVENTS) doc.addEventListener(ev, onMedia, true)
    update()
  }
  function detach(doc: Document) {
    for (const ev of EVENTS) doc.removeEventListener(ev, onMedia, true)
    elements.delete(doc)
    update()
  }
  function dispose() {
    for (const doc of [...elements.keys()]) detach(doc)
    last = false
    report(false)
  }
  return { attach, detach, update, dispose }
}
