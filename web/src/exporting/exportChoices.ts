// What the export dialog offers for the book and kind it was opened with: the
// product name and summary line, the product choices, which sections show,
// and the confirm button's tip. Read from the dialog's one state.
import { computed } from 'vue'
import { translateText } from '../i18n'
import { exportDialog as d, kindLabel } from './exportDialog'

const SOURCE_LABELS: Record<string, string> = {
  html: 'HTML 书刊',
  epub: 'EPUB 电子书',
  pdf: 'PDF',
  docx: 'DOCX',
  pptx: 'PPTX',
  image: '图片书',
  link: '链接书刊',
}
const PRODUCT_NAMES = { flip: '3D 翻页电子书', pdf: 'PDF 阅读器（连续阅读）' }

export type ExportChoice = { id: string; name: string; hint: string; active: boolean; pick: () => void }

export function useExportChoices() {
  const cap = computed(() => d.capability)
  const label = computed(() => kindLabel(d.kind))
  const isLink = computed(() => cap.value?.sourceType === 'link')
  const isEbook = computed(() => cap.value?.sourceType === 'epub')
  const pdfChoice = computed(() => cap.value?.sourceType === 'pdf' && !!cap.value?.pdfViewer)
  const exeOk = computed(() => !!cap.value?.exe.available)

  const productName = computed(() => {
    const c = cap.value
    if (!c) return ''
    if (d.kind === 'original') return '原样成品（不重编码）'
    if (d.kind === 'html') {
      if (isLink.value) return '内嵌网址的单个 HTML 文件'
      if (isEbook.value) return '电子书离线阅读包 / 解包源码'
      if (pdfChoice.value) return translateText('{0}成品', [translateText(PRODUCT_NAMES[d.pdfProduct])])
      if (c.html.mode === 'package' && exeOk.value) return '3D 翻页离线包 / 轻量阅读器'
      return 'HTML 阅读包或真源码'
    }
    return pdfChoice.value ? translateText('加密 EXE 电子书 · {0}', [translateText(PRODUCT_NAMES[d.pdfProduct])]) : '加密 EXE 电子书'
  })
  const summary = computed(() => {
    const c = cap.value
    if (!c) return ''
    // Each part is translated on its own: the joined line matches no table entry.
    const source = SOURCE_LABELS[c.sourceType] ?? ''
    const parts = [translateText(productName.value), source && translateText(source), String(d.book?.author ?? '')]
    const pages = Number(d.book?.pageCount ?? d.book?.previewPageCount ?? 0)
    if (pages > 0) parts.push(translateText('共 {0} 页', [pages]))
    return parts.filter(Boolean).join(' · ')
  })

  const products = computed<ExportChoice[]>(() => {
    const c = cap.value
    if (!c) return []
    if (pdfChoice.value) {
      return [
        {
          id: 'pdf',
          name: 'PDF 阅读器',
          hint: '内置 PDF.js 连续阅读：目录、搜索、缩放、选字复制；只需原始 PDF。',
          active: d.pdfProduct === 'pdf',
          pick: () => {
            d.pdfProduct = 'pdf'
          },
        },
        {
          id: 'flip',
          name: '3D 翻页电子书',
          hint: '整本按页面图做 3D 翻页，观感像实体书；没有页面图时导出会现场渲染整本，页数多会慢。',
          active: d.pdfProduct === 'flip',
          pick: () => {
            d.pdfProduct = 'flip'
          },
        },
      ]
    }
    if (d.kind === 'html' && isEbook.value) {
      return [
        {
          id: 'reader',
          name: '离线阅读包',
          hint: '文件夹成品，自带阅读器与启动脚本，双击即读。',
          active: !d.ebookSource,
          pick: () => {
            d.ebookSource = false
          },
        },
        {
          id: 'source',
          name: '解包源码',
          hint: 'HTML / CSS / 图片与目录数据，可继续改。',
          active: d.ebookSource,
          pick: () => {
            d.ebookSource = true
          },
        },
      ]
    }
    if (d.kind === 'html' && c.html.mode === 'package' && exeOk.value) {
      return [
        {
          id: 'flip',
          name: '3D 翻页离线包',
          hint: '页面图 3D 书，同时也是 EXE 的输入工程。',
          active: d.flipProduct,
          pick: () => {
            d.flipProduct = true
          },
        },
        {
          id: 'lite',
          name: '轻量阅读器',
          hint: '体积小、组装快，适合页数很多的大部头。',
          active: !d.flipProduct,
          pick: () => {
            d.flipProduct = false
          },
        },
      ]
    }
    return []
  })

  const showIcons = computed(() => {
    const c = cap.value
    if (!c || d.kind === 'original') return false
    if (isLink.value) return d.kind === 'exe'
    if (d.kind === 'exe') return exeOk.value
    return ['package', 'reader', 'viewer'].includes(c.html.mode)
  })
  const showDetail = computed(() => exeOk.value && !isLink.value && !isEbook.value && !pdfChoice.value)

  const confirmTip = computed(() => {
    if (isLink.value) return '链接书刊导出成一个文件：HTML 里内嵌线上地址与一键打开按钮，EXE 是同一张落地页的桌面成品，翻开阅读时需要联网。'
    if (d.kind === 'exe')
      return '加密 EXE：整本书封进一个可执行文件，收件人双击即读，不必装书架，也摸不到原始文件。页数越多，加密打包越久。'
    if (d.kind === 'original') return '原样导出：不重编码、不重组，交出去的就是这本书现在这份文件。'
    if (isEbook.value && d.ebookSource) return '解包源码：交出一个文件夹，里面是解包后的 HTML / CSS / 图片与目录数据，适合继续二次加工。'
    if (isEbook.value) return '文件夹成品：里面自带离线阅读器（目录、翻页、字号、深浅色）与启动脚本，双击「启动3D预览.bat」即可阅读。'
    return '文件夹成品：导完就是一个文件夹，双击里面的「启动3D预览.bat」就能本地起服务阅读；要经微信 / 网盘 发送就先自己压一层。整本导出，页数越多体积与耗时越大。'
  })
  return { cap, label, isLink, isEbook, pdfChoice, exeOk, productName, summary, products, showIcons, showDetail, confirmTip }
}
