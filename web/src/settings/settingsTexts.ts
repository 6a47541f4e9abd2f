// The settings panel's own English texts. In English the panel shows these; in
// every other language it shows the Chinese text, which the page translator
// then translates like any other text.
import { computed } from 'vue'
import { currentLanguage } from '../i18n'

const EN: Record<string, string> = {
  记住阅读进度: 'Remember reading progress',
  '开启后重开书刊会自动回到上次阅读的位置。支持 EPUB、PDF、Office 文档与 3D 翻页电子书。':
    'Reopen a book to pick up where you left off. Works with EPUB, PDF, Office documents and 3D flip books.',
  '新导入 PDF 的默认打开方式': 'Default mode for new PDFs',
  '只对还没单独设过打开方式的 PDF 生效。右键书刊或打开书刊详情可以逐本设置。':
    'Only applies to PDFs without their own choice. Right-click a book or open its details to set one.',
  应用标识: 'App Identity',
  标题栏图标: 'Title bar icon',
  应用名称: 'Application name',
  选择图标: 'Choose icon',
  恢复默认图标: 'Restore default icon',
  恢复默认: 'Restore defaults',
  澄页书架: 'QV Rizudeduv',
  '图标已更新。': 'Icon updated.',
  '请选择 PNG、JPEG、WebP 或 GIF 图片。': 'Choose a PNG, JPEG, WebP, or GIF image.',
  '图标图片不能超过 512 KB。': 'Icon image must be 512 KB or smaller.',
  '无法读取该图标图片。': 'Unable to read this icon image.',
  展示机: 'Display Unit',
  仅阅读模式: 'Reading-only mode',
  '隐藏导入、导出这类维护操作，展示机上只能打开书刊阅读。': 'Hide import and export so the shelf only opens for reading.',
  保护密码: 'Protection password',
  新密码: 'New password',
  确认密码: 'Repeat password',
  保存密码: 'Save password',
  修改密码: 'Update password',
  清除密码: 'Remove password',
  '已设置密码。': 'Password is set.',
  '还没设置密码。': 'No password yet.',
  '忘记密码只能清除应用本地数据恢复；没设密码时下面的锁无法打开。':
    'Without the password you can only reset the app local data. Locks stay off until a password is saved.',
  '密码长度需要 4-32 个字符。': 'Use 4-32 characters.',
  '两次输入的密码不一致。': 'The two passwords do not match.',
  '密码已保存。': 'Password saved.',
  '密码已清除，两把锁同时关闭。': 'Password removed and both locks are off.',
  打开设置需要密码: 'Ask password to open settings',
  关闭书架需要密码: 'Ask password to close the app',
  '弹框里按 Esc 可以取消。': 'Press Esc in the dialog to cancel.',
  阅读秒开缓存: 'Instant-open cache',
  '{k} 个条目': '{k} item(s)',
  '更改位置…': 'Change location…',
  清空缓存: 'Clear cache',
  打开缓存目录: 'Open cache folder',
  'cache:恢复默认': 'Restore default',
  '当前已是默认位置。': 'Already using the default location.',
  '正在迁移缓存…': 'Moving cache…',
  选择缓存文件夹: 'Choose cache folder',
  '缓存操作失败，请重试。': 'Cache operation failed. Please try again.',
  '已迁回 {k} MB（{n} 个条目）到默认位置。': 'Moved {k} MB ({n} items) back to the default location.',
  '已迁移 {k} MB（{n} 个条目）到新位置。': 'Moved {k} MB ({n} items) to the new location.',
  '已清理 {k} MB 缓存。下次打开书刊会自动重建。': 'Cleared {k} MB of cache. Books will rebuild it on next open.',
}

export const panelInEnglish = computed(() => currentLanguage.value === 'en' || currentLanguage.value === 'en-US')

/**
 * The panel text for a Chinese key, with {k}/{n} filled in. A key may carry a
 * "context:" prefix where one Chinese text has two English ones.
 */
export function panelText(key: string, values: Record<string, string | number> = {}): string {
  const chinese = key.replace(/^[a-z]+:/, '')
  const text = panelInEnglish.value ? (EN[key] ?? EN[chinese] ?? chinese) : chinese
  return text.replace(/\{(\w)\}/g, (m, name: string) => (name in values ? String(values[name]) : m))
}
