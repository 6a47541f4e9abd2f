// The studio's own book files join the import dispatcher.
import { registerImporter } from './importDispatcher'
import { importVylFile } from '../bookfiles/importVyl'
import { importShareFile } from '../sharefile/importShareFile'

registerImporter(['.vylx'], importShareFile)
registerImporter(['.vyl'], importVylFile)
