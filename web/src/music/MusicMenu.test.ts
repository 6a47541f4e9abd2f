import { afterEach, describe, expect, it } from 'vitest'
import { createApp, h, nextTick, type App } from 'vue'
import MusicMenu from './MusicMenu.vue'
import { createMusicPlayer, type MusicStore } from './musicPlayer'

const stored = ['a', 'b', 'c'].map((id, i) => ({ id, name: `Song ${id}`, src: `blob:${id}`, createdAt: i }))
let app: App | null = null
afterEach(() => {
  app?.unmount()
  app = null
  document.body.innerHTML = ''
  localStorage.clear()
})

async function open(tracks = stored, fail = false) {
  const renamed: string[] = []
  const store: MusicStore = {
    load: async () => tracks.map((t) => ({ ...t })),
    store: async () => {
      throw new Error('no')
    },
    rename: async (_t, name) => {
      if (fail) throw new Error('no')
      renamed.push(name)
    },
    remove: async () => {
      if (fail) throw new Error('no')
    },
  }
  const player = createMusicPlayer(
    store,
    () => ({ play: async () => {}, pause() {}, removeAttribute() {}, load() {} }) as unknown as HTMLAudioElement,
  )
  await player.loadPlaylist()
  const el = document.createElement('div')
  document.body.appendChild(el)
  app = createApp({ render: () => h(MusicMenu, { player }) })
  app.mount(el)
  await nextTick()
  const q = (s: string) => el.querySelector(s) as HTMLElement
  const all = (s: string) => Array.from(el.querySelectorAll(s)) as HTMLElement[]
  const button = (label: string) => all('button').find((b) => b.textContent?.trim() === label || b.getAttribute('aria-label') === label)!
  const settle = async () => {
    for (let i = 0; i < 3; i++) {
      await Promise.resolve()
      await nextTick()
    }
  }
  return { el, q, all, button, player, renamed, settle }
}

describe('music menu', () => {
  it('shows the empty queue and disables stepping', async () => {
    const { q, button } = await open([])
    expect(q('[data-testid="music-status"]').textContent).toBe('等待添加')
    expect(q('[data-testid="music-current"]').textContent).toBe('还没有音乐')
    expect(q('.music-menu__empty').textContent).toContain('暂无音乐')
    expect(q('.music-menu__hint').textContent).toBe('添加音乐后显示播放进度')
    expect(['上一首', '随机播放', '下一首'].map((l) => (button(l) as HTMLButtonElement).disabled)).toEqual([true, true, true])
    expect(q('[data-testid="music-message"]').textContent).toBe('拖动左侧把手可调整播放顺序')
  })

  it('opens track menus downward in the first half, renames inline and deletes', async () => {
    const { q, all, player, renamed, settle } = await open()
    const more = () => all('[data-testid="music-track"] [aria-label="更多"]')
    more()[0].click()
    await nextTick()
    expect(q('.music-menu__track-menu').className).toContain('down')
    more()[2].click()
    await nextTick()
    expect(all('.music-menu__track-menu')).toHaveLength(1)
    expect(q('.music-menu__track-menu').className).toContain('up')
    all('[role="menuitem"]')
      .find((b) => b.textContent === '重命名')!
      .click()
    await nextTick()
    const field = q('.music-menu__rename input') as HTMLInputElement
    expect(field.maxLength).toBe(120)
    field.value = '  New name  '
    field.dispatchEvent(new Event('input'))
    q('.music-menu__rename').dispatchEvent(new Event('submit'))
    await settle()
    expect(renamed).toEqual(['New name'])
    expect(all('[data-testid="music-track-name"]').map((b) => b.textContent)).toEqual(['Song a', 'Song b', 'New name'])
    more()[0].click()
    await nextTick()
    all('[role="menuitem"]')
      .find((b) => b.textContent === '删除')!
      .click()
    await settle()
    expect(player.state.playlist.map((t) => t.id)).toEqual(['b', 'c'])
    expect(q('[data-testid="music-queue"] .music-menu__num').textContent).toBe('01')
    expect(q('.music-menu__track-menu')).toBeNull()
  })

  it('shows store failures in the footer and keeps the old name', async () => {
    const { q, all, settle } = await open(stored, true)
    all('[aria-label="更多"]')[1].click()
    await nextTick()
    all('[role="menuitem"]')
      .find((b) => b.textContent === '重命名')!
      .click()
    await nextTick()
    const field = q('.music-menu__rename input') as HTMLInputElement
    field.value = 'Other'
    field.dispatchEvent(new Event('input'))
    q('.music-menu__rename').dispatchEvent(new Event('submit'))
    await settle()
    expect(all('[data-testid="music-track-name"]')[1].textContent).toBe('Song b')
    expect(q('[data-testid="music-message"]').textContent).toBe('重命名失败，请稍后重试。')
    all('[aria-label="更多"]')[1].click()
    await nextTick()
    all('[role="menuitem"]')
      .find((b) => b.textContent === '删除')!
      .click()
    await settle()
    expect(q('[data-testid="music-message"]').textContent).toBe('移除音乐失败，请稍后重试。')
  })
})
