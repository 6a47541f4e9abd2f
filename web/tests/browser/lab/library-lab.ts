// Test page: exposes the library and book-file modules to browser tests.
import * as libraryDb from '../../../src/library/libraryDb'
import * as coverCompression from '../../../src/library/coverCompression'
import * as bookCard from '../../../src/bookfiles/bookCard'
import * as openBook from '../../../src/bookfiles/openBook'
import * as importVyl from '../../../src/bookfiles/importVyl'
import * as shareFile from '../../../src/sharefile/shareFile'
import * as importShareFile from '../../../src/sharefile/importShareFile'
import * as base64 from '../../../src/bookfiles/base64'
import * as pdfImport from '../../../src/importing/pdfImport'
import * as pdfRender from '../../../src/importing/renderPdfPages'
import * as pdfLoaders from '../../../src/shared/pdfLoaders'

const lab = {
  ...libraryDb,
  ...coverCompression,
  ...bookCard,
  ...openBook,
  ...importVyl,
  ...shareFile,
  ...importShareFile,
  ...base64,
  ...pdfImport,
  ...pdfRender,
  ...pdfLoaders,
}
;(window as unknown as { __lab: typeof lab }).__lab = lab
document.title = 'lab-ready'
