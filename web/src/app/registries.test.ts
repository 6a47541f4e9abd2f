import { describe, expect, it, vi } from 'vitest'
import { createApp, defineComponent, h, nextTick } from 'vue'
import { closeDialog, isDialogOpen, openDialog, openDialogs, registerDialog } from './dialogRegistry'
import DialogHost from './DialogHost.vue'
import { appMenuEntries, bookMenuEntriesFor, registerAppMenuEntry, registerBookMenuEntry, runMenuEntry } from './menuRegistry'
import type { BookCard } from '../bookfiles/bookCard'

describe('dialog registry', () => {
  const Probe = defineComponent({
    props: { label: { type: String, default: '' } },
    emits: ['close'],
    setup(props, { emit }) {
      return () => h('button', { class: 'probe', onClick: () => emit('close') }, props.label)
    },
  })

  it('shows an opened dialog with its props and drops it when it emits close', async () => {
    registerDialog('probe', Probe)
    const el = document.createElement('div')
    const app = createApp({ render: () => h(DialogHost) })
    app.mount(el)
    openDialog('probe', { label: 'first' })
    openDialog('probe', { label: 'second' })
    await nextTick()
    expect(Array.from(el.querySelectorAll('.probe')).map((b) => b.textContent)).toEqual(['second'])
    expect(isDialogOpen('probe')).toBe(true)
    ;(el.querySelector('.probe') as HTMLElement).click()
    await nextTick()
    expect(isDialogOpen('probe')).toBe(false)
    expect(el.querySelector('.probe')).toBeNull()
    app.unmount()
  })

  it('refuses an id nobody registered and ignores closing a closed one', () => {
    expect(() => openDialog('nobody')).toThrow(/nobody/)
    closeDialog('nobody')
    expect(openDialogs.length).toBe(0)
  })
})

describe('menu registry', () => {
  const book = { id: 'b1', title: 'T' } as BookCard

  it('keeps entries in order and replaces an entry registered again', () => {
    const base = appMenuEntries.length
    registerAppMenuEntry({ id: 'z', label: 'Z', order: 95, run: () => {} })
    registerAppMenuEntry({ id: 'a', label: 'A', order: 5, run: () => {} })
    registerAppMenuEntry({ id: 'z', label: 'Z2', order: 1, run: () => {} })
    expect(appMenuEntries.length).toBe(base + 2)
    expect(appMenuEntries.slice(0, 2).map((e) => e.label)).toEqual(['Z2', 'A'])
  })

  it('offers a book entry only in its place and where it applies', () => {
    registerBookMenuEntry({ id: 'web', label: '导出网页包', place: 'export', order: 10, run: () => {} })
    registerBookMenuEntry({ id: 'pdf-only', label: 'PDF', place: 'main', order: 10, visible: (c) => !c.readerOnly, run: () => {} })
    expect(bookMenuEntriesFor('export', { book, readerOnly: false }).map((e) => e.id)).toEqual(['web'])
    expect(bookMenuEntriesFor('main', { book, readerOnly: false }).map((e) => e.id)).toEqual(['pdf-only'])
    expect(bookMenuEntriesFor('main', { book, readerOnly: true })).toEqual([])
  })

  it('reports a failing entry instead of throwing or leaving a rejection', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    runMenuEntry(() => {
      throw new Error('sync')
    })
    runMenuEntry(() => Promise.reject(new Error('async')))
    await new Promise((r) => setTimeout(r, 0))
    expect(warn).toHaveBeenCalledTimes(2)
    warn.mockRestore()
  })
})
