// The 3D flip-book runtime's reader joins the frame as the reader of opened
// books of kind "image-book"; its code loads when the first such book opens.
import { defineAsyncComponent } from 'vue'
import { registerReader } from '../app/readerRegistry'

registerReader(
  'image-book',
  defineAsyncComponent(() => import('./ImageBookReaderModal.vue')),
)
