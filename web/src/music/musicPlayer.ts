// The background music player: playlist, one audio element at most, and a
// generation counter so events of a released element are ignored.
import { reactive } from 'vue'
import {
  MUSIC_ORDER_KEY,
  MUSIC_SHUFFLE_KEY,
  MUSIC_VOLUME_KEY,
  isAudioFile,
  moveItem,
  nextTrackIndex,
  orderPlaylist,
  previousTrackIndex,
  readVolume,
  trackNameFromFile,
  type PlaylistTrack,
} from './playlist'
import { readAudioTitle } from './audioTitle'
import { deleteStoredTrack, loadStoredTracks, renameStoredTrack, storeTrackFile, type StoredTrack } from './musicStore'

type Track = PlaylistTrack & { audio?: Blob }

export interface MusicStore {
  load(): Promise<StoredTrack[]>
  store(file: Blob, name: string): Promise<StoredTrack>
  rename(track: StoredTrack, name: string): Promise<void>
  remove(id: string): Promise<void>
}

const libraryMusicStore: MusicStore = {
  load: loadStoredTracks,
  store: storeTrackFile,
  rename: renameStoredTrack,
  remove: deleteStoredTrack,
}

function readLocal(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}
function writeLocal(key: string, value: string): void {
  try {
    localStorage.setItem(key, value)
  } catch {
    /* storage unavailable */
  }
}

export function createMusicPlayer(
  store: MusicStore = libraryMusicStore,
  makeAudio: (src: string) => HTMLAudioElement = (src) => new Audio(src),
) {
  let order: unknown = []
  try {
    order = JSON.parse(readLocal(MUSIC_ORDER_KEY) ?? '[]')
  } catch {
    order = []
  }
  const state = reactive({
    playlist: [] as Track[],
    playing: false,
    currentId: '',
    position: 0,
    duration: 0,
    message: '',
    volume: readVolume(readLocal(MUSIC_VOLUME_KEY)),
    shuffle: readLocal(MUSIC_SHUFFLE_KEY) === 'true',
    bookMediaActive: false,
    resumeAfterBookMedia: false,
  })
  let element: HTMLAudioElement | null = null
  let generation = 0

  const currentIndex = () => state.playlist.findIndex((t) => t.id === state.currentId)
  const saveOrder = () => writeLocal(MUSIC_ORDER_KEY, JSON.stringify(state.playlist.map((t) => t.id)))

  function release() {
    if (!element) return
    const el = element
    element = null
    el.ontimeupdate = el.onloadedmetadata = el.onended = el.onerror = null
    try {
      el.pause()
    } catch {
      /* already stopped */
    }
    el.removeAttribute('src')
    try {
      el.load()
    } catch {
      /* nothing loaded */
    }
  }

  function refused() {
    state.playing = false
    state.message = '浏览器阻止了音频播放，请再次点击播放。'
  }

  function playTrack(index: number) {
    const track = state.playlist[index]
    if (!track) return
    const gen = ++generation
    release()
    state.currentId = track.id
    state.position = 0
    state.duration = 0
    state.message = ''
    const el = makeAudio(track.src)
    el.volume = state.volume
    el.preload = 'auto'
    el.ontimeupdate = () => {
      if (gen === generation) state.position = el.currentTime
    }
    el.onloadedmetadata = () => {
      if (gen === generation) state.duration = Number.isFinite(el.duration) ? el.duration : 0
    }
    el.onended = () => {
      if (gen !== generation || !state.playing) return
      playTrack(nextTrackIndex(currentIndex(), state.playlist.length, state.shuffle))
    }
    el.onerror = () => {
      if (gen !== generation) return
      state.playing = false
      state.message = `无法播放「${track.name}」，请检查音频文件。`
    }
    element = el
    void Promise.resolve(el.play()).catch(() => {
      if (gen === generation) refused()
    })
  }

  function playMusic(index?: number) {
    if (state.bookMediaActive) {
      state.message = '书刊音频播放中，背景音乐已暂停。'
      return
    }
    if (!state.playlist.length) {
      state.message = '暂无可播放的音乐。'
      return
    }
    const cur = currentIndex()
    const target = index ?? (cur >= 0 ? cur : 0)
    if (element && !state.playing && state.currentId && (index === undefined || index === cur)) {
      state.playing = true
      const gen = generation
      void Promise.resolve(element.play()).catch(() => {
        if (gen === generation) refused()
      })
      return
    }
    state.playing = true
    playTrack(target)
  }

  function pauseMusic(keepResume = false) {
    if (!keepResume) state.resumeAfterBookMedia = false
    element?.pause()
    state.playing = false
  }

  function stopMusic() {
    generation++
    state.resumeAfterBookMedia = false
    state.playing = false
    release()
    state.position = 0
  }

  function selectTrack(id: string) {
    const index = state.playlist.findIndex((t) => t.id === id)
    if (index < 0) return
    if (state.playing && id === state.currentId) {
      pauseMusic()
      return
    }
    if (state.playing) {
      playMusic(index)
      return
    }
    if (id !== state.currentId) {
      generation++
      release()
      state.currentId = id
      state.position = 0
      state.duration = 0
    }
  }

  function stepTrack(direction: 1 | -1) {
    const n = state.playlist.length
    const next = direction === 1 ? nextTrackIndex(currentIndex(), n, state.shuffle) : previousTrackIndex(currentIndex(), n)
    if (next >= 0) selectTrack(state.playlist[next].id)
  }

  async function loadPlaylist() {
    let tracks: StoredTrack[] = []
    try {
      tracks = await store.load()
    } catch {
      tracks = []
    }
    state.playlist = orderPlaylist(tracks, order)
    if (!state.currentId && state.playlist.length) state.currentId = state.playlist[0].id
    saveOrder()
  }

  async function addMusicFiles(files: File[]) {
    for (const file of files) {
      if (!isAudioFile(file)) continue
      try {
        const name = (await readAudioTitle(file)) ?? trackNameFromFile(file.name)
        const stored = await store.store(file, name)
        state.playlist.push({ ...stored, kind: 'local' })
        if (!state.currentId) state.currentId = stored.id
        saveOrder()
      } catch {
        state.message = `无法读取「${file.name}」。`
      }
    }
  }

  async function renameTrack(id: string, name: string) {
    const track = state.playlist.find((t) => t.id === id)
    const next = name.trim().slice(0, 120)
    if (!track || !next) return
    const old = track.name
    track.name = next
    try {
      await store.rename(track, next)
    } catch {
      track.name = old
      state.message = '重命名失败，请稍后重试。'
    }
  }

  async function removeTrack(id: string) {
    const track = state.playlist.find((t) => t.id === id)
    if (!track) return
    if (id === state.currentId) {
      stopMusic()
      state.currentId = ''
    }
    state.playlist = state.playlist.filter((t) => t.id !== id)
    saveOrder()
    if (track.src.startsWith('blob:')) URL.revokeObjectURL(track.src)
    try {
      await store.remove(id)
    } catch {
      state.message = '移除音乐失败，请稍后重试。'
    }
  }

  function reorder(from: number, to: number) {
    state.playlist = moveItem(state.playlist, from, to)
    saveOrder()
  }

  function setVolume(v: number) {
    state.volume = Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0))
    writeLocal(MUSIC_VOLUME_KEY, String(state.volume))
    if (element) element.volume = state.volume
  }

  function setShuffle(on: boolean) {
    state.shuffle = on
    writeLocal(MUSIC_SHUFFLE_KEY, on ? 'true' : 'false')
  }

  function seek(seconds: number) {
    if (element && Number.isFinite(seconds)) element.currentTime = Math.max(0, seconds)
  }

  // The open book started or stopped its own audio or video: music yields to it
  // and comes back once the book is quiet again.
  function bookMediaChanged(playing: boolean) {
    if (playing) {
      state.bookMediaActive = true
      if (state.playing) {
        state.resumeAfterBookMedia = true
        pauseMusic(true)
      }
      return
    }
    state.bookMediaActive = false
    if (state.resumeAfterBookMedia) {
      state.resumeAfterBookMedia = false
      playMusic()
    }
  }

  // The reader closed: whatever its book was playing is gone with it.
  function readerClosed() {
    const resume = state.resumeAfterBookMedia
    state.bookMediaActive = false
    state.resumeAfterBookMedia = false
    if (resume) playMusic()
  }

  return {
    state,
    loadPlaylist,
    playMusic,
    pauseMusic,
    stopMusic,
    selectTrack,
    stepTrack,
    playTrack,
    addMusicFiles,
    renameTrack,
    removeTrack,
    reorder,
    setVolume,
    setShuffle,
    seek,
    bookMediaChanged,
    readerClosed,
  }
}

export type MusicPlayer = ReturnType<typeof createMusicPlayer>
