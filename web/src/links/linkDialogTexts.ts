// The link dialog's texts by kind.
import type { LinkKind } from './linkAddress'

export const LINK_DIALOG_TEXTS: Record<LinkKind, { title: string; subtitle: string; label: string; placeholder: string }> = {
  'vyleaf-url': {
    title: '导入 VYLEAF 在线书刊',
    subtitle: '支持将 VYLEAF 在线版电子书刊或直链作为书刊导入',
    label: '链接地址',
    placeholder: '粘贴 VYLEAF 在线书刊链接',
  },
  'vyleaf-shelf': {
    title: '导入VYLEAF书架',
    subtitle: '支持将VYLEAF在线书架链接作为书架内容导入',
    label: '链接地址',
    placeholder: '粘贴 VYLEAF 书架链接',
  },
  qr: {
    title: '导入二维码',
    subtitle: '可直接粘贴二维码内容，或选择二维码图片自动识别',
    label: '二维码内容',
    placeholder: '粘贴二维码识别结果，通常是一个网址',
  },
  'custom-url': {
    title: '导入自定义网址',
    subtitle: '支持网页、PDF、VYL、HTML 导出页以及普通外部网址',
    label: '链接地址',
    placeholder: '粘贴自定义网址，例如 https://example.com/book.pdf',
  },
}

export function emptyInputMessage(kind: LinkKind): string {
  return kind === 'qr' ? '请输入二维码内容。' : '请输入链接地址。'
}
