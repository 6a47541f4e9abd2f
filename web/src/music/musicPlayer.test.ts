import { beforeEach, describe, expect, it } from 'vitest'
import { createMusicPlayer, type MusicStore } from './musicPlayer'

class FakeAudio {
  src: string
  volume = 1
  preload = ''
  currentTime = 0
  duration = NaN
  paused = true
  refuse = false
  ontimeupdate: (() => void) | null = null
  onloadedmetadata: (() => void) | null = null
  onended: (() => void) | null = null
  onerror: (() => void) | null = null
  constructor(src: string) {
    this.src = src
  }
  play() {
    if (this.refuse) return Promise.reject(new Error('no'))
    this.paused = false
    return Promise.resolve()
  }
  pause() {
    this.paused = true
  }
  removeAttribute() {
    this.src = ''
  }
  load() {}
}

const tracks = ['a', 'b', 'c'].map((id, i) => ({ id, name: id.toUpperCase(), src: `blob:${id}`, createdAt: i }))
function setup(list = tracks) {
  const made: FakeAudio[] = []
  const store: MusicStore = {
    load: async () => list,
    store: async () => {
      throw new Error('x')
    },
    rename: async () => {
      throw new Error('x')
    },
    remove: async () => {},
  }
  const player = createMusicPlayer(store, (src) => {
    const a = new FakeAudio(src)
    made.push(a)
    return a as unknown as HTMLAudioElement
  })
  return { player, made }
}
const tick = () => new Promise((r) => setTimeout(r, 0))

describe('music player', () => {
  beforeEach(() => localStorage.clear())
  it('loads in stored order, plays, continues at the end and ignores a released element', async () => {
    localStorage.setItem('qv-daverazez.musicOrder', '["c"]')
    const { player, made } = setup()
    await player.loadPlaylist()
    expect(player.state.playlist.map((t) => t.id)).toEqual(['c', 'a', 'b'])
    expect(player.state.currentId).toBe('c')
    player.playMusic()
    expect(player.state.playing).toBe(true)
    made[0].currentTime = 3
    made[0].ontimeupdate!()
    expect(player.state.position).toBe(3)
    const old = made[0]
    const oldEnded = old.onended!
    oldEnded()
    expect(player.state.currentId).toBe('a')
    old.currentTime = 9
    oldEnded()
    expect(player.state.currentId).toBe('a')
    expect(made).toHaveLength(2)
  })
  it('reports errors, refusals, book media and an empty playlist', async () => {
    const { player, made } = setup()
    player.playMusic()
    expect(player.state.message).toBe('暂无可播放的音乐。')
    await player.loadPlaylist()
    player.state.bookMediaActive = true
    player.playMusic()
    expect(player.state.message).toBe('书刊音频播放中，背景音乐已暂停。')
    player.state.bookMediaActive = false
    player.playMusic()
    made[0].onerror!()
    expect(player.state).toMatchObject({ playing: false, message: '无法播放「A」，请检查音频文件。' })
    const { player: p2, made: m2 } = setup()
    await p2.loadPlaylist()
    p2.playMusic()
    p2.pauseMusic()
    m2[0].refuse = true
    p2.playMusic()
    await tick()
    expect(p2.state.message).toBe('浏览器阻止了音频播放，请再次点击播放。')
  })
  it('selecting while paused changes the track without playing; stepping back wraps; volume is stored', async () => {
    const { player, made } = setup()
    await player.loadPlaylist()
    player.selectTrack('b')
    expect(player.state).toMatchObject({ currentId: 'b', playing: false })
    expect(made).toHaveLength(0)
    player.stepTrack(-1)
    player.stepTrack(-1)
    expect(player.state.currentId).toBe('c')
    player.setVolume(3)
    expect(localStorage.getItem('qv-daverazez.musicVolume')).toBe('1')
  })
  it('a failed rename restores the old name; removing the current track stops it', async () => {
    const { player } = setup()
    await player.loadPlaylist()
    await player.renameTrack('a', 'New')
    expect(player.state.playlist[0].name).toBe('A')
    expect(player.state.message).toBe('重命名失败，请稍后重试。')
    player.playMusic()
    await player.removeTrack('a')
    expect(player.state).toMatchObject({ currentId: '', playing: false })
    expect(JSON.parse(localStorage.getItem('qv-daverazez.musicOrder')!)).toEqual(['b', 'c'])
  })
  it('book media pauses playing music and brings it back when the book is quiet or its reader closes', async () => {
    const { player, made } = setup()
    await player.loadPlaylist()
    player.playMusic()
    player.bookMediaChanged(true)
    expect(player.state).toMatchObject({ playing: false, bookMediaActive: true, resumeAfterBookMedia: true })
    expect(made[0].paused).toBe(true)
    player.playMusic()
    expect(player.state.playing).toBe(false)
    player.bookMediaChanged(false)
    expect(player.state).toMatchObject({ playing: true, bookMediaActive: false, resumeAfterBookMedia: false })
    expect(made).toHaveLength(1)
    expect(made[0].paused).toBe(false)
    player.bookMediaChanged(true)
    player.readerClosed()
    expect(player.state).toMatchObject({ playing: true, bookMediaActive: false })
    player.pauseMusic()
    player.bookMediaChanged(true)
    player.readerClosed()
    expect(player.state.playing).toBe(false)
  })
})
