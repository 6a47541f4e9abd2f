// The online-book reader joins the frame as the reader of opened books of kind "link".
import { defineAsyncComponent } from 'vue'
import { registerReader } from '../app/readerRegistry'

registerReader(
  'link',
  defineAsyncComponent(() => import('./LinkBookReaderModal.vue')),
)
