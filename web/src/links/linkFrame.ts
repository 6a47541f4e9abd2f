// The link import wired to the studio: the frame's busy flag, progress,
// import entry and library, the native fetch commands and the page's fetch.
import { currentFrame, type Frame } from '../app/frameContext'
import { commands } from '../shell/commands'
import { isVyleafBookAddress, type LinkKind } from './linkAddress'
import { linkImport, type LinkImportDeps } from './linkImport'
import { importVyleafShelf, probeVyleafShelf, type ShelfImportDeps } from './vyleafShelf'
import { deleteShelf, putShelf } from '../library/libraryDb'
import { enrichVyleafMeta, fetchPageMeta, measureImageInPage, type LinkNet } from './pageMeta'
import type { LinkMetaReader } from '../shelves/refreshLinkBooks'

export const studioNet: LinkNet = {
  pageFetch: (input, init) => globalThis.fetch(input, init),
  native: {
    fetchRemoteText: commands.fetchRemoteText,
    fetchRemoteForm: commands.fetchRemoteForm,
    fetchRemoteBinary: commands.fetchRemoteBinary,
    fetchVyleafCover: commands.fetchVyleafCover,
  },
  measureImage: (address) => measureImageInPage(address),
}

/** The page reader behind "刷新书架". */
export const linkMetaReader: LinkMetaReader = {
  fetchPageMeta: (url) => fetchPageMeta(studioNet, url),
  enrichVyleafMeta: (url, kind, meta) =>
    enrichVyleafMeta(studioNet, url, kind, {
      title: meta.title ?? '',
      author: meta.author ?? '',
      description: meta.description ?? '',
      coverUrl: meta.coverUrl ?? '',
      coverWidth: meta.coverWidth,
      coverHeight: meta.coverHeight,
    }),
  isVyleafBookAddress,
  measureImage: (url) => measureImageInPage(url),
}

function requireFrame(): Frame {
  const frame = currentFrame()
  if (!frame) throw new Error('导入失败。')
  return frame
}

export type ShelfMode = 'new-shelf' | 'current-shelf'

function shelfImportDeps(frame: Frame, common: LinkImportDeps): ShelfImportDeps {
  const { library, shelf, settings, imports } = frame
  return {
    ...common,
    shelves: () => library.shelves.value,
    themeIdFor: (id) => library.shelves.value.find((s) => s.id === id)?.themeId || settings.themeId.value,
    putShelf,
    deleteShelf,
    placeRecords: (records) => imports.placeImportedBooks(records, 0),
    showShelf: (id) => {
      shelf.selectShelf(id)
      shelf.sidebarOpen.value = true
    },
  }
}

export function linkImportDeps(frame: Frame, mode: ShelfMode = 'new-shelf'): LinkImportDeps {
  const deps = baseDeps(frame)
  return {
    ...deps,
    importShelf: (address) => importVyleafShelf(address, mode, shelfImportDeps(frame, deps)),
    probeShelf: (address) => probeVyleafShelf(studioNet, address),
  }
}

function baseDeps(frame: Frame): LinkImportDeps {
  const { imports, library, shelf, notices } = frame
  return {
    net: studioNet,
    books: () => library.records.value,
    activeShelfId: () => shelf.activeShelfId.value,
    setBusy: (on) => {
      imports.importing.value = on
    },
    resetProgress: (fileName, phase) => imports.resetFeedback(phase, fileName),
    progress: (fileName, phase, percent) => {
      Object.assign(imports.progress, { fileName, fileIndex: 1, fileCount: 1, phase, filePercent: percent, overallPercent: percent })
      // The closing step leaves the imported-books notice in place.
      if (percent < 100) notices.setNotice(`${phase} ${percent}%`)
    },
    importFile: async (file, allowHtml) => {
      const { records, skippedCount } = await imports.prepareImportBatch([file], '', allowHtml)
      await imports.placeImportedBooks(records, skippedCount)
    },
    saveLinkBook: (record) => imports.placeImportedBooks([record], 0),
    showNotice: (title, detail) => notices.setNotice(`${title}：${detail}`, 4500),
  }
}

export function isImportBusy(): boolean {
  return currentFrame()?.imports.importing.value ?? false
}

/** The import of one address as the link dialog runs it; failures clear the notice and rise to the dialog. */
export async function runLinkImport(text: string, kind: LinkKind, mode: ShelfMode = 'new-shelf'): Promise<void> {
  const frame = requireFrame()
  try {
    await linkImport(text, kind, linkImportDeps(frame, mode))
  } catch (e) {
    frame.notices.setNotice('')
    throw e
  }
}
