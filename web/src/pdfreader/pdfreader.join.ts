// The PDF reader joins the frame as the reader of opened books of kind "pdf"
// (its code and pdf.js load when the first PDF opens), and the open-mode
// dialog joins the frame's dialogs.
import { defineAsyncComponent } from 'vue'
import { registerReader } from '../app/readerRegistry'
import { registerDialog } from '../app/dialogRegistry'
import { PDF_READER_CHOICE_DIALOG } from './pdfReaderChoiceDialog'

registerReader(
  'pdf',
  defineAsyncComponent(() => import('./PdfReaderModal.vue')),
)
registerDialog(
  PDF_READER_CHOICE_DIALOG,
  defineAsyncComponent(() => import('./PdfReaderChoiceModal.vue')),
)
