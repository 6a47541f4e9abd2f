// Music tracks kept as binary records: the audio itself is a Blob in the
// `music` store, and the page plays it through an object URL. Tracks saved
// earlier as data-URL strings are still read, and turned into Blobs on load.
import { randomId } from '../library/bookRecord'
import { requestToPromise, withLibraryStores } from '../library/libraryDb'

export interface StoredTrack {
  id: string
  name: string
  src: string
  createdAt: number
  audio?: Blob
}

export const UNNAMED_MUSIC = '未命名音乐'

export function dataUrlToBlob(dataUrl: string): Blob | null {
  const m = /^data:([^;,]*)((?:;[^;,]*)*?),(.*)$/s.exec(dataUrl)
  if (!m) return null
  const type = m[1] || 'application/octet-stream'
  try {
    if (/;base64/i.test(m[2])) {
      const bin = atob(m[3].replace(/\s+/g, ''))
      const bytes = new Uint8Array(bin.length)
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i)
      return new Blob([bytes], { type })
    }
    return new Blob([decodeURIComponent(m[3])], { type })
  } catch {
    return null
  }
}

// Track names never hold control characters: an older tag reader ran past a
// Vorbis comment's length and stored the binary bytes after the title, so a
// stored name is cut where the first control character stands.
export function mendStoredTrackName(name: unknown): string {
  if (typeof name !== 'string') return UNNAMED_MUSIC
  const control = name.search(/[\u0000-\u0008\u000a-\u001f\u007f]/)
  const kept = (control >= 0 ? name.slice(0, control) : name).trim()
  return kept || UNNAMED_MUSIC
}

// Normalises a raw stored value; answers the audio as a Blob when there is any.
export function readStoredTrack(raw: unknown): StoredTrack | null {
  if (!raw || typeof raw !== 'object') return null
  const v = raw as Record<string, unknown>
  if (typeof v.id !== 'string' || !v.id) return null
  const audio = v.audio instanceof Blob ? v.audio : typeof v.src === 'string' && v.src.startsWith('data:') ? dataUrlToBlob(v.src) : null
  if (!audio) return null
  return {
    id: v.id,
    name: mendStoredTrackName(v.name),
    src: '',
    createdAt: typeof v.createdAt === 'number' && Number.isFinite(v.createdAt) ? v.createdAt : Date.now(),
    audio,
  }
}

const record = (t: StoredTrack) => ({ id: t.id, name: t.name, src: '', audio: t.audio, createdAt: t.createdAt })

// Loads every playable track (store order) and gives each an object URL.
export async function loadStoredTracks(): Promise<StoredTrack[]> {
  const migrated: StoredTrack[] = []
  const tracks = await withLibraryStores(['music'], 'readonly', async ({ music }) => {
    const all = (await requestToPromise(music.getAll())) as unknown[]
    const out: StoredTrack[] = []
    for (const raw of all) {
      const t = readStoredTrack(raw)
      if (!t) continue
      const stored = raw as Record<string, unknown>
      if (!(stored.audio instanceof Blob) || stored.name !== t.name) migrated.push(t)
      out.push(t)
    }
    return out
  })
  if (migrated.length) {
    await withLibraryStores(['music'], 'readwrite', ({ music }) => {
      for (const t of migrated) music.put(record(t))
    }).catch(() => {})
  }
  return tracks.map((t) => ({ ...t, src: URL.createObjectURL(t.audio!) }))
}

export async function storeTrackFile(file: Blob, name: string): Promise<StoredTrack> {
  const track: StoredTrack = { id: 'local-' + randomId(), name, src: '', createdAt: Date.now(), audio: file }
  await withLibraryStores(['music'], 'readwrite', ({ music }) => {
    music.put(record(track))
  })
  return { ...track, src: URL.createObjectURL(file) }
}

export async function renameStoredTrack(track: StoredTrack, name: string): Promise<void> {
  await withLibraryStores(['music'], 'readwrite', ({ music }) => {
    music.put(record({ ...track, name }))
  })
}

export async function deleteStoredTrack(id: string): Promise<void> {
  await withLibraryStores(['music'], 'readwrite', ({ music }) => {
    music.delete(id)
  })
}
