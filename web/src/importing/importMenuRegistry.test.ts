import { describe, expect, it } from 'vitest'
import { importMenuEntries, registerImportMenuEntry, withRegisteredEntries } from './importMenuRegistry'

describe('registered import-menu entries', () => {
  it('go after their anchors (also after each other), to the top, to the end, or stay hidden', () => {
    importMenuEntries.splice(0)
    let narrow = false
    registerImportMenuEntry({ kind: 'shelf', label: '', hint: '', after: 'book', run: () => {} })
    registerImportMenuEntry({ kind: 'book', label: '', hint: '', after: 'vyl', run: () => {} })
    registerImportMenuEntry({ kind: 'url', label: '', hint: '', run: () => {} })
    registerImportMenuEntry({ kind: 'scan', label: '', hint: '', atStart: true, visible: () => narrow, run: () => {} })
    const builtin = ['pdf', 'vyl', 'epub', 'qr'].map((kind) => ({ kind }))
    const kinds = () => withRegisteredEntries(builtin, (e) => ({ kind: e.kind })).map((k) => k.kind)
    expect(kinds()).toEqual(['pdf', 'vyl', 'book', 'shelf', 'epub', 'qr', 'url'])
    narrow = true
    expect(kinds()).toEqual(['scan', 'pdf', 'vyl', 'book', 'shelf', 'epub', 'qr', 'url'])
    importMenuEntries.splice(0)
  })
})
