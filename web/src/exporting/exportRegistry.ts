// Package builders and export kinds join the export dialog through these
// registries: the reader, source and landing packages of other modules
// register their builders here when they exist, and the dialog asks for them
// by name instead of importing them.
import { shallowReactive } from 'vue'
import type { ExportBookRecord } from './exportableBook'
import type { ExportFile, ExportProgress } from './exportWriter'
import type { ExportOptions } from './exportNotes'

export interface BuilderResult {
  files: ExportFile[]
  title: string
  author: string
  pageCount: number
}

export type PackageBuilder = (record: ExportBookRecord, progress: ExportProgress, options: ExportOptions) => Promise<BuilderResult>
/** A builder that also writes its result (folder, archive or single file) and answers the written path. */
export type PackageExporter = (record: ExportBookRecord, progress: ExportProgress, options: ExportOptions) => Promise<unknown>

/**
 * Known names: "landing" (link books), "ebook-reader", "pdf-reader" (builders);
 * "export-original", "export-pdf-reader", "export-ebook-reader", "export-html" (exporters).
 */
export const packageBuilders = shallowReactive(new Map<string, PackageBuilder>())
export const packageExporters = shallowReactive(new Map<string, PackageExporter>())

export function registerPackageBuilder(name: string, builder: PackageBuilder): void {
  packageBuilders.set(name, builder)
}
export function registerPackageExporter(name: string, exporter: PackageExporter): void {
  packageExporters.set(name, exporter)
}

export type ExportKind = 'original' | 'html' | 'exe'

export interface ExportKindEntry {
  kind: ExportKind
  /** Name in notices and the dialog's header ("原始格式", "HTML", "EXE"). */
  label: string
  /** The book menu's entry. */
  menuLabel: string
  order: number
}

export const exportKinds = shallowReactive(new Map<ExportKind, ExportKindEntry>())

export function registerExportKind(entry: ExportKindEntry): void {
  exportKinds.set(entry.kind, entry)
}

export function orderedExportKinds(): ExportKindEntry[] {
  return [...exportKinds.values()].sort((a, b) => a.order - b.order)
}
