import { afterEach, describe, expect, it } from 'vitest'
import { createApp, h, nextTick, type App } from 'vue'
import PdfReaderChoiceModal from './PdfReaderChoiceModal.vue'
import { setLanguage } from '../i18n'

let app: App | null = null
afterEach(async () => {
  app?.unmount()
  app = null
  document.body.innerHTML = ''
  await setLanguage('zh-CN')
})

describe('the choice of PDF reader', () => {
  it('names the page and chapter counts in the chosen language and keeps the author as written', async () => {
    await setLanguage('de')
    const el = document.createElement('div')
    document.body.appendChild(el)
    app = createApp({ render: () => h(PdfReaderChoiceModal, { book: { title: '渡口', pageCount: 3, chapterCount: 2, author: '周远' } }) })
    app.mount(el)
    await nextTick()
    expect(document.querySelector('.pdf-choice__summary')?.textContent).toBe('3 Seiten · 2 Kapitel · 周远')
  })
})
