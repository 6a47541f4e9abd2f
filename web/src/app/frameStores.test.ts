import { afterEach, describe, expect, it, vi } from 'vitest'
import { createNotices } from './notices'
import { createSelection } from './selection'
import { createReaders } from './readers'
import { setPdfReaderChoice } from './pdfReaderChoices'
import type { BookCard } from '../bookfiles/bookCard'

vi.mock('./bookOpening', () => {
  const opened = async (card: { id: string }, kind: string, load: (c: unknown) => Promise<unknown>) => {
    await load(card)
    return { kind, bookId: card.id, dispose: vi.fn() }
  }
  return {
    openBookWith: (card: { id: string }, load: (c: unknown) => Promise<unknown>) => opened(card, 'pdf', load),
    openPdfBookWith: (card: { id: string }, mode: string, load: (c: unknown) => Promise<unknown>) => opened(card, mode, load),
  }
})
vi.mock('./dialogRegistry', () => ({ openDialog: vi.fn(), closeDialog: vi.fn() }))

afterEach(() => {
  localStorage.clear()
  vi.useRealTimers()
})

describe('notices', () => {
  it('replaces a notice, clears it after its delay, and keeps error texts', () => {
    vi.useFakeTimers()
    const n = createNotices()
    n.setNotice('已导入 1 本', 1000)
    n.setNotice('已导入 2 本', 5000)
    vi.advanceTimersByTime(1500)
    expect(n.notice.value).toBe('已导入 2 本')
    vi.advanceTimersByTime(4000)
    expect(n.notice.value).toBe('')
    n.showError(new Error('坏了'), '回退')
    expect(n.error.value).toBe('坏了')
    n.showError('not an error', '回退')
    expect(n.error.value).toBe('回退')
  })
})

describe('selection and menus', () => {
  it('toggles one toolbar menu at a time; opening settings closes the menus, the book menu selects its book', () => {
    const s = createSelection()
    s.toggleMenu('music')
    s.toggleMenu('search')
    expect(s.openMenu.value).toBe('search')
    s.toggleMenu('search')
    expect(s.openMenu.value).toBe('')
    s.openBookMenu('b2', 10, 20)
    expect([s.selectedId.value, s.bookMenu.id, s.bookMenu.x]).toEqual(['b2', 'b2', 10])
    s.toggleMenu('theme')
    s.toggleSettings()
    expect([s.settingsOpen.value, s.openMenu.value, s.bookMenu.id]).toEqual([true, '', ''])
  })
})

describe('readers', () => {
  const pdfText = JSON.stringify({ magic: 'qv-3dbook-vyl', request: { sourceType: 'pdf' } })
  const cards: Record<string, Partial<BookCard>> = {
    link: { id: 'link', title: 'L', packageText: JSON.stringify({ magic: 'qv-link-book', url: 'https://example.com/b' }), packageHead: '' },
    badlink: {
      id: 'badlink',
      title: 'B',
      packageText: JSON.stringify({ magic: 'qv-link-book', url: 'javascript:alert(1)' }),
      packageHead: '',
    },
    pdf: { id: 'pdf', title: 'P', pdfBacked: true, packageText: pdfText, packageHead: '' },
    plain: { id: 'plain', title: 'E', packageText: '{}', packageHead: '' },
  }
  function setup(load = vi.fn(async (c: BookCard) => ({ ...c }))) {
    const music = { state: { playing: false }, bookMediaChanged: vi.fn(), readerClosed: vi.fn() }
    const errors: string[] = []
    const opening: string[] = []
    const r = createReaders({
      findBook: (id) => cards[id] as BookCard | undefined,
      music: music as never,
      loadComplete: load as never,
      bookOpening: (id) => opening.push(id),
      showError: (e, f) => errors.push(e instanceof Error ? e.message : f),
    })
    return { r, music, errors, opening, load }
  }

  it('routes each book: link books by address, PDF books by the remembered choice or by asking, the rest to reading', async () => {
    const { r, errors, opening } = setup()
    await r.openBook('link')
    expect(r.opened.value).toMatchObject({ kind: 'link', url: 'https://example.com/b' })
    await r.openBook('pdf')
    expect(r.opened.value).toBeNull()
    expect(r.pdfWaiting.value).toEqual(['pdf'])
    await r.choosePdfReader('slides', false)
    expect(r.opened.value).toMatchObject({ kind: 'slides', bookId: 'pdf' })
    setPdfReaderChoice('pdf', 'flip')
    await r.openBook('pdf')
    expect(r.opened.value).toMatchObject({ kind: 'flip' })
    await r.openBook('plain')
    expect(r.opened.value).toMatchObject({ kind: 'pdf', bookId: 'plain' })
    await r.openBook('badlink')
    expect(r.opened.value).toBeNull()
    expect(errors).toEqual(['二维码书刊的网址无效。请重新导入二维码。'])
    expect(opening).toEqual(['link', 'pdf', 'pdf', 'plain', 'badlink'])
  })

  it('closes the open book before the next one and takes media reports only from the open book', async () => {
    const { r, music } = setup()
    await r.openBook('plain')
    const first = r.opened.value!
    r.setBookMediaActive(true, first)
    r.setBookMediaActive(true, { other: true })
    expect(music.bookMediaChanged).toHaveBeenCalledTimes(1)
    await r.openBook('link')
    expect(first.dispose).toHaveBeenCalled()
    expect(music.readerClosed).toHaveBeenCalled()
  })

  it('reports a book whose text cannot be loaded and clears the unpacking line', async () => {
    const { r, errors } = setup(
      vi.fn(async () => {
        throw new Error('读不出来')
      }),
    )
    r.openingTitle.value = 'E'
    await r.openBook('plain')
    expect(errors).toEqual(['读不出来'])
    expect(r.openingTitle.value).toBe('')
  })
})
