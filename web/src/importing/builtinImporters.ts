// The studio's own book files, PDFs, texts, Office documents and e-books join
// the import dispatcher; the heavier importers load on first use.
import { registerImporter } from './importDispatcher'
import { importVylFile } from '../bookfiles/importVyl'
import { importShareFile } from '../sharefile/importShareFile'
import { importPdfFile } from './pdfImport'

registerImporter(['.vylx'], importShareFile)
registerImporter(['.vyl'], importVylFile)
registerImporter(['.pdf'], importPdfFile)
registerImporter(['.txt'], async (ctx) => (await import('../ebooks/txtImport')).convertTxtToEpub(ctx))
registerImporter(['.epub', '.mobi', '.azw3', '.fb2', '.cbz'], async (ctx) => (await import('../ebooks/ebookImport')).importEbook(ctx))
registerImporter(['.docx', '.pptx', '.doc', '.ppt'], async (ctx) => (await import('../ebooks/officeImport')).importOfficeDocument(ctx))
