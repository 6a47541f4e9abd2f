// The document reader joins the frame as the reader of opened books of kind
// "document" (Word and PowerPoint books); its code loads on first use.
import { defineAsyncComponent } from 'vue'
import { registerReader } from '../app/readerRegistry'

registerReader(
  'document',
  defineAsyncComponent(() => import('./DocumentReaderModal.vue')),
)
