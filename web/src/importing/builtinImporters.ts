// The studio's own book files join the import dispatcher.
import { registerImporter } from './importDispatcher'
import { importVylFile } from '../bookfiles/importVyl'
import { importShareFile } from '../sharefile/importShareFile'
import { importPdfFile } from './pdfImport'

registerImporter(['.vylx'], importShareFile)
registerImporter(['.vyl'], importVylFile)
registerImporter(['.pdf'], importPdfFile)
