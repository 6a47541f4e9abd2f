// Dialogs by id. A dialog registers its component once (from its feature's
// `*.join.ts` file); anything may then open it with props, and the frame's
// DialogHost shows every open dialog. The component closes itself by emitting
// `close`; the host then drops it. Dialogs never need an edit of App.vue.
import { shallowReactive, type Component } from 'vue'

export interface OpenDialog {
  id: string
  props: Record<string, unknown>
}

export const dialogComponents = shallowReactive<Record<string, Component>>({})
// In opening order: the last one is on top.
export const openDialogs = shallowReactive<OpenDialog[]>([])

export function registerDialog(id: string, component: Component): void {
  dialogComponents[id] = component
}

// Opens the dialog, or replaces the props of the one already open under this id.
export function openDialog(id: string, props: Record<string, unknown> = {}): void {
  if (!dialogComponents[id]) throw new Error(`No dialog registered as "${id}".`)
  const at = openDialogs.findIndex((d) => d.id === id)
  if (at >= 0) openDialogs.splice(at, 1, { id, props })
  else openDialogs.push({ id, props })
}

export function closeDialog(id: string): void {
  const at = openDialogs.findIndex((d) => d.id === id)
  if (at >= 0) openDialogs.splice(at, 1)
}

export function isDialogOpen(id: string): boolean {
  return openDialogs.some((d) => d.id === id)
}
