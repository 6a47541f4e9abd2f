// The e-book reader joins the frame as the reader of opened books of kind
// "epub" (text books included); its code and foliate-js load when the first
// e-book opens.
import { defineAsyncComponent } from 'vue'
import { registerReader } from '../app/readerRegistry'

registerReader(
  'epub',
  defineAsyncComponent(() => import('./EpubReaderModal.vue')),
)
