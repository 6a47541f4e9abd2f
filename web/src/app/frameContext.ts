// The frame's concerns, made once by App.vue and handed to the frame's own
// parts (toolbar, notices, dialogs) through provide/inject.
import { inject, provide, type InjectionKey, type Ref } from 'vue'
import type { LibraryState } from '../library/libraryState'
import type { ActiveShelf } from '../shelves/activeShelf'
import type { ShelfPages } from '../shelves/shelfPages'
import type { ShelfSettings } from '../shelves/shelfSettings'
import type { MusicPlayer } from '../music/musicPlayer'
import type { ImportState } from '../importing/importState'
import type { createLinkBookRefresh } from '../shelves/refreshLinkBooks'
import type { Selection } from './selection'
import type { Notices } from './notices'
import type { Readers } from './readers'
import type { BookActions } from './bookActions'
import type { WindowState } from './windowState'

export interface Frame {
  readerOnly(): boolean
  desktop: boolean
  selection: Selection
  notices: Notices
  library: LibraryState
  shelf: ActiveShelf
  pages: ShelfPages
  settings: ShelfSettings
  music: MusicPlayer
  imports: ImportState
  readers: Readers
  actions: BookActions
  window: WindowState
  linkRefresh: ReturnType<typeof createLinkBookRefresh>
  shelfHasLinkBooks: Ref<boolean>
  // Spotlights a search result on the shelf.
  focusSearchResult(id: string): void
  chooseTheme(themeId: string): void
}

export const frameKey: InjectionKey<Frame> = Symbol('frame')

export function useFrame(): Frame {
  const frame = inject(frameKey)
  if (!frame) throw new Error('The frame is not provided.')
  return frame
}

// Features that act outside the component tree (import hand-offs, menu entries)
// reach the frame through this once App.vue has made it.
let madeFrame: Frame | null = null

export function provideFrame(frame: Frame): void {
  madeFrame = frame
  provide(frameKey, frame)
}

export function currentFrame(): Frame | null {
  return madeFrame
}
