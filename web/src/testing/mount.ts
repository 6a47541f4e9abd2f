import { createApp } from 'vue'
import App from '../App.vue'

/** Mounts the studio root into a fresh element (tests only). */
export async function mount(): Promise<HTMLElement> {
  const el = document.createElement('div')
  document.body.appendChild(el)
  createApp(App).mount(el)
  return el
}
