// Reader components by the kind of opened book; each reader registers itself
// when it lands, and the frame shows the one of the open book's kind.
import { shallowReactive, type Component } from 'vue'

export type ReaderKind = 'pdf' | 'image-book' | 'link' | 'html' | 'epub' | 'document'
export const readerComponents = shallowReactive<Partial<Record<ReaderKind, Component>>>({})

export function registerReader(kind: ReaderKind, component: Component): void {
  readerComponents[kind] = component
}
