// Whether the audio and video of a frame's document play: the readers that show
// a book in a frame report it so that the studio's music can yield.

export const MEDIA_EVENTS = ['play', 'playing', 'pause', 'ended', 'emptied', 'abort', 'volumechange'] as const

export const isMediaPlaying = (m: HTMLMediaElement) => !m.paused && !m.ended && !m.muted && m.volume > 0

export interface FrameMediaWatch {
  readonly playing: boolean
  detach(): void
}

/**
 * Listens (capturing) to the media events of a document and calls `changed`
 * whenever the answer "some element plays" changes. Elements already playing
 * count from the start; disconnected ones are dropped.
 */
export function watchDocumentMedia(doc: Document, changed: (playing: boolean) => void): FrameMediaWatch {
  const playingSet = new Set<HTMLMediaElement>()
  for (const m of doc.querySelectorAll<HTMLMediaElement>('audio, video')) if (isMediaPlaying(m)) playingSet.add(m)
  let last = playingSet.size > 0
  const onEvent = (ev: Event) => {
    const t = ev.target as HTMLMediaElement | null
    if (t && typeof t.paused === 'boolean') {
      if (isMediaPlaying(t)) playingSet.add(t)
      else playingSet.delete(t)
    }
    for (const m of [...playingSet]) if (!m.isConnected) playingSet.delete(m)
    const now = playingSet.size > 0
    if (now !== last) {
      last = now
      changed(now)
    }
  }
  for (const e of MEDIA_EVENTS) doc.addEventListener(e, onEvent, true)
  if (last) changed(true)
  return {
    get playing() {
      return last
    },
    detach() {
      for (const e of MEDIA_EVENTS) doc.removeEventListener(e, onEvent, true)
    },
  }
}

/** The document of a frame when this page may reach it. */
export function reachableDocument(frame: HTMLIFrameElement | null | undefined): Document | null {
  try {
    return frame?.contentDocument ?? null
  } catch {
    return null
  }
}
