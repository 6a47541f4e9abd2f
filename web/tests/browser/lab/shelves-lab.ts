// Test page: exposes the shelf settings, background store and music player.
import * as libraryDb from '../../../src/library/libraryDb'
import * as musicStore from '../../../src/music/musicStore'
import * as backgroundImage from '../../../src/shelves/backgroundImage'
import { createShelfSettings } from '../../../src/shelves/shelfSettings'
import { createMusicPlayer } from '../../../src/music/musicPlayer'

const lab = {
  ...libraryDb,
  ...musicStore,
  ...backgroundImage,
  createShelfSettings,
  createMusicPlayer,
  player: null as null | ReturnType<typeof createMusicPlayer>,
}
document.getElementById('play')!.addEventListener('click', () => lab.player?.playMusic())
;(window as unknown as { __lab: typeof lab }).__lab = lab
document.title = 'lab-ready'
