// Typed wrappers of the studio's native commands.
import { invoke } from './core'

export interface ToolchainStatus {
  available: boolean
  packerPath: string
  runnerPath: string
  reason: string | null
}

export interface RemoteTextResponse {
  status: number
  finalUrl: string
  contentType: string
  body: string
}

export interface RemoteBinaryResponse {
  status: number
  finalUrl: string
  contentType: string
  dataBase64: string
}

export interface OpenCacheStats {
  entries: number
  bytes: number
}

export interface DownloadProgress {
  progress: number
  status: string
}

export interface ReaderMediaState {
  webviewLabel: string
  playing: boolean
}

/** Events pushed by the native side, with their payloads. */
export interface ShellEvents {
  'download-progress': DownloadProgress
  'qv-open-file-paths': string[]
  'qv-reader-media-state': ReaderMediaState
}

export const commands = {
  getAppVersion: () => invoke<string>('get_app_version'),
  takePendingOpenFiles: () => invoke<string[]>('take_pending_open_files'),
  getLaunchAtStartup: () => invoke<boolean>('get_launch_at_startup'),
  setLaunchAtStartup: (enabled: boolean) => invoke<boolean>('set_launch_at_startup', { enabled }),
  openExternalUrl: (url: string) => invoke<null>('open_external_url', { url }),
  openAdNotification: (url: string) => invoke<null>('open_ad_notification', { url }),
  evalWebviewScript: (label: string, script: string) => invoke<null>('eval_webview_script', { label, script }),

  zeftToolchainStatus: () => invoke<ToolchainStatus>('zeft_toolchain_status'),
  zeftExportStart: (title: string) => invoke<string>('zeft_export_start', { title }),
  zeftExportWrite: (session: string, path: string, dataBase64: string) => invoke<null>('zeft_export_write', { session, path, dataBase64 }),
  zeftExportWriteBatch: (session: string, paths: string[], dataBase64: string[]) =>
    invoke<null>('zeft_export_write_batch', { session, paths, dataBase64 }),
  zeftExportCancel: (session: string) => invoke<null>('zeft_export_cancel', { session }),
  zeftExportCommitDirectory: (session: string, targetDir: string, folderName: string) =>
    invoke<string>('zeft_export_commit_directory', { session, targetDir, folderName }),
  zeftExportFinish: (session: string, outputPath: string) => invoke<string>('zeft_export_finish', { session, outputPath }),
  zeftDefaultOutputPath: (title: string) => invoke<string>('zeft_default_output_path', { title }),
  zeftRevealInFolder: (path: string) => invoke<null>('zeft_reveal_in_folder', { path }),

  fetchRemoteText: (url: string) => invoke<RemoteTextResponse>('fetch_remote_text', { url }),
  fetchRemoteForm: (url: string, formBody: string) => invoke<RemoteTextResponse>('fetch_remote_form', { url, formBody }),
  fetchRemoteBinary: (url: string) => invoke<RemoteBinaryResponse>('fetch_remote_binary', { url }),
  fetchVyleafCover: (url: string) => invoke<RemoteBinaryResponse>('fetch_vyleaf_cover', { url }),
  /** Never settles on success: the studio ends. */
  downloadAndInstallUpdate: (url: string, version: string, sha256?: string | null) =>
    invoke<never>('download_and_install_update', { url, version, sha256: sha256 ?? null }),

  getOpenCacheRoot: () => invoke<string>('get_open_cache_root'),
  getOpenCacheDefaultRoot: () => invoke<string>('get_open_cache_default_root'),
  setOpenCacheRoot: (path: string) => invoke<string>('set_open_cache_root', { path }),
  revealOpenCacheRoot: (root: string) => invoke<null>('reveal_open_cache_root', { root }),
  migrateOpenCache: (from: string, to: string) => invoke<number>('migrate_open_cache', { from, to }),
  openCacheSameFolder: (from: string, to: string) => invoke<boolean>('open_cache_same_folder', { from, to }),
  openCacheStats: (root: string) => invoke<OpenCacheStats>('open_cache_stats', { root }),
  clearOpenCache: (root: string) => invoke<number>('clear_open_cache', { root }),
  writeOpenCacheChunk: (root: string, rel: string, dataBase64: string, append: boolean) =>
    invoke<null>('write_open_cache_chunk', { root, rel, dataBase64, append }),
  readOpenCacheFile: (root: string, rel: string) => invoke<ArrayBuffer>('read_open_cache_file', { root, rel }),
  deleteOpenCacheEntryDir: (root: string, name: string) => invoke<null>('delete_open_cache_entry_dir', { root, name }),
  getHtmlResourceRoot: () => invoke<string>('get_html_resource_root'),
  listDirectoryFiles: (root: string) => invoke<string[]>('list_directory_files', { root }),
  saveExportedFile: (path: string, dataBase64: string) => invoke<string>('save_exported_file', { path, dataBase64 }),
}
