// The music store: the play queue's tracks.
import { normalizeMusicTrack, type MusicTrack } from './bookRecord'
import { walkCursor, withLibraryStores } from './libraryDbConnection'

export async function loadMusicTracks(): Promise<MusicTrack[]> {
  return withLibraryStores(['music'], 'readonly', async ({ music }) => {
    const out: MusicTrack[] = []
    await walkCursor(music.openCursor(), (c) => {
      out.push(normalizeMusicTrack(c.value))
    })
    return out
  })
}

export async function putMusicTrack(track: Record<string, unknown>): Promise<void> {
  await withLibraryStores(['music'], 'readwrite', ({ music }) => {
    music.put(normalizeMusicTrack(track))
  })
}

export async function deleteMusicTrack(id: string): Promise<void> {
  await withLibraryStores(['music'], 'readwrite', ({ music }) => {
    music.delete(id)
  })
}
