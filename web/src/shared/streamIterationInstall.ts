// Side-effect module: adds stream iteration where the engine lacks it. Imported
// first by the pdf.js worker entry so the iteration is there before pdf.js runs.
import { ensureStreamIteration } from './streamIteration'

ensureStreamIteration()
