// The export dialog and the book menu's export entries join the frame here.
import { defineAsyncComponent } from 'vue'
import { registerDialog } from '../app/dialogRegistry'
import { registerBookMenuEntry, registerBookMenuFlyoutTag } from '../app/menuRegistry'
import { EXPORT_DIALOG_ID, ORIGINAL_EXPORT_KIND } from './exportDialog'
import { registerExportKind, registerPackageBuilder, registerPackageExporter } from './exportRegistry'
import { buildEbookReaderPackage, exportEpubWebPackageFolder } from './ebookReaderPackage'
import { buildLinkLandingPackage } from './linkLanding'
import { buildPdfReaderPackage, exportPdfReaderPackage } from './pdfReaderPackage'
import { exportOriginalFormat } from './originalExport'
import { exportSourcePackage } from './sourceExport'
import { exportMenuState } from './exportMenu'
import { SOURCE_TYPE_TAGS } from './exportOptions'
import ExportMenuItems from './ExportMenuItems.vue'

// The book's own file, as it was imported.
registerExportKind(ORIGINAL_EXPORT_KIND)
registerPackageExporter('export-original', (record, progress) => exportOriginalFormat(record, progress))
// A link book's book program is its landing page.
registerPackageBuilder('landing', buildLinkLandingPackage)
// The reader packages: the book's own PDF or e-book file with a stand-alone
// reader shell, as a folder (or zip) and as the project of a book program.
registerPackageBuilder('pdf-reader', buildPdfReaderPackage)
registerPackageBuilder('ebook-reader', buildEbookReaderPackage)
registerPackageExporter('export-pdf-reader', exportPdfReaderPackage)
registerPackageExporter('export-ebook-reader', exportEpubWebPackageFolder)
// The HTML kind's last resort: landing page, source folders or the lite reader.
registerPackageExporter('export-html', (record, progress, options) => exportSourcePackage(record, progress, options))

registerDialog(
  EXPORT_DIALOG_ID,
  defineAsyncComponent(() => import('./ExportDialog.vue')),
)
registerBookMenuEntry({
  id: 'export-kinds',
  label: '导出',
  place: 'export',
  order: 10,
  component: ExportMenuItems,
  visible: (ctx) => !ctx.readerOnly,
  run: () => {},
})
registerBookMenuFlyoutTag('export', (ctx) =>
  exportMenuState.capability && exportMenuState.bookId === ctx.book.id ? SOURCE_TYPE_TAGS[exportMenuState.capability.sourceType] : '',
)
