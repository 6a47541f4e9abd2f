// Native open and save dialogs. Chosen files become readable through
// convertFileSrc.
import { post } from './bridge'

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface OpenDialogOptions {
  title?: string
  multiple?: boolean
  directory?: boolean
  filters?: DialogFilter[]
  defaultPath?: string
}

export interface SaveDialogOptions {
  title?: string
  filters?: DialogFilter[]
  defaultPath?: string
}

/** Answers the chosen path (an array when `multiple`), or null when cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return post({ kind: 'op', op: 'dialog.open', args: { ...options } }) as Promise<string | string[] | null>
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return post({ kind: 'op', op: 'dialog.save', args: { ...options } }) as Promise<string | null>
}
