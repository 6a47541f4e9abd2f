// HTML books join the frame: the folder, zip and export-page importers, the
// native folder picker, unpacking on opening, removal with the book, and the
// reader of opened books of kind "html".
import { defineAsyncComponent } from 'vue'
import { registerReader } from '../app/readerRegistry'
import { setHtmlBookOpening } from '../app/bookOpening'
import { bookDeletionHooks } from '../app/bookActions'
import { setHtmlAssembler } from '../bookfiles/openBook'
import { registerFolderImporters, registerImporter } from '../importing/importDispatcher'
import { registerImportHandoffs } from '../importing/importHandoffs'
import { inStudioShell } from '../app/shellAccess'
import { importHtmlFolder, importHtmlSourcePackage, isExportedSourcePackage } from './htmlFolderImport'
import { expandHtmlZip } from './htmlZip'
import { importHtmlExportPage } from './htmlExportPage'
import { assembleHtmlBookPage } from './htmlAssemble'
import { readUnpackedHtmlBook, removeUnpackedHtmlBook, unpackHtmlBook } from './htmlUnpack'
import { pickHtmlFolder } from './htmlFolderPicker'

registerFolderImporters({ isExportedSourcePackage, importHtmlSourcePackage, importHtmlFolder })
registerImporter(['.html', '.htm'], importHtmlExportPage)
registerImportHandoffs({ expandHtmlZip, ...(inStudioShell() ? { pickHtmlFolder } : {}) })
setHtmlAssembler((entryHtml, files, _lookup, entryPath) => assembleHtmlBookPage(entryHtml, files, entryPath))
setHtmlBookOpening({
  readUnpacked: readUnpackedHtmlBook,
  unpack: (record, writing) => unpackHtmlBook(record, undefined, undefined, writing),
})
bookDeletionHooks.push(removeUnpackedHtmlBook)
registerReader(
  'html',
  defineAsyncComponent(() => import('./HtmlReaderModal.vue')),
)
