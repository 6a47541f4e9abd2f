// The notes file of a folder package and the summary of the chosen settings.
export interface ExportOptions {
  includeDetailImages?: boolean
  useCoverIcon?: boolean
  customIconBytes?: Uint8Array | null
  allowShareButtons?: boolean
  themeId?: string
}

// The folder packages carry a launcher for each desktop: the batch file for
// Windows and the shell script (python3's server) elsewhere.
export const SHELL_LAUNCHER_NOTE: [string, string] = [
  'Linux / macOS',
  '在终端运行「sh 启动3D预览.sh」（需要 python3）即可在本机起服务阅读。',
]

export function buildExportNotes(pairs: [string, string | number][]): string {
  return '\uFEFF' + pairs.map(([k, v]) => `${k}：${v}`).join('\r\n') + '\r\n'
}

export function describeExportSettings(options: ExportOptions): string {
  return [
    options.includeDetailImages === false ? '高清图层：不包含' : '高清图层：包含',
    options.allowShareButtons ? '分享/下载入口：开放' : '分享/下载入口：关闭',
    options.customIconBytes?.length ? '应用图标：自选图片' : options.useCoverIcon === false ? '应用图标：未使用封面' : '应用图标：封面',
    '页数：整本',
  ].join('，')
}
