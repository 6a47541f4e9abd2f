// The PDF reader joins the frame as the reader of opened books of kind "pdf";
// its code (and pdf.js) loads when the first PDF opens.
import { defineAsyncComponent } from 'vue'
import { registerReader } from '../app/readerRegistry'

registerReader('pdf', defineAsyncComponent(() => import('./PdfReaderModal.vue')))
