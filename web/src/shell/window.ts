// Operations on the window that holds this page, and on child web views.
import { post } from './bridge'

function op<T = void>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return post({ kind: 'op', op: name, args }) as Promise<T>
}

export interface PhysicalSize {
  width: number
  height: number
}
export interface Position {
  x: number
  y: number
}

export const appWindow = {
  minimize: () => op('window.minimize'),
  maximize: () => op('window.maximize'),
  unmaximize: () => op('window.unmaximize'),
  toggleMaximize: () => op('window.toggleMaximize'),
  setFullscreen: (fullscreen: boolean) => op('window.setFullscreen', { fullscreen }),
  setTitle: (title: string) => op('window.setTitle', { title }),
  startDragging: () => op('window.startDragging'),
  close: () => op('window.close'),
  destroy: () => op('window.destroy'),
  title: () => op<string>('window.title'),
  scaleFactor: () => op<number>('window.scaleFactor'),
  innerSize: () => op<PhysicalSize>('window.innerSize'),
  outerSize: () => op<PhysicalSize>('window.outerSize'),
  innerPosition: () => op<Position>('window.innerPosition'),
  outerPosition: () => op<Position>('window.outerPosition'),
  isMaximized: () => op<boolean>('window.isMaximized'),
  isMinimized: () => op<boolean>('window.isMinimized'),
  isFullscreen: () => op<boolean>('window.isFullscreen'),
  isFocused: () => op<boolean>('window.isFocused'),
  isVisible: () => op<boolean>('window.isVisible'),
  isDecorated: () => op<boolean>('window.isDecorated'),
  isResizable: () => op<boolean>('window.isResizable'),
  cursorPosition: () => op<Position>('window.cursorPosition'),
}

export const listWindows = () => op<string[]>('window.list')

export interface ChildWebviewOptions {
  label: string
  /** An http(s) address, or a studio page ("qv://localhost/…"). */
  url: string
  x: number
  y: number
  width: number
  height: number
  /** Takes the keyboard focus once shown. */
  focus?: boolean
  /** Native drag and drop; the shell offers none, so only false is accepted (drops reach the page). */
  dragDropEnabled?: boolean
  /** Whether the view's developer tools may open. */
  devtools?: boolean
  /** "#rrggbb", shown until the page paints. */
  backgroundColor?: string
}

export interface WebviewInfo {
  label: string
  windowLabel: string
}

/** Child web views placed inside the window that holds this page. */
export const webviews = {
  create: (options: ChildWebviewOptions) => op('webview.create', { ...options }),
  list: () => op<WebviewInfo[]>('webview.list'),
  setFocus: (label: string) => op('webview.setFocus', { label }),
  setPosition: (label: string, x: number, y: number) => op('webview.setPosition', { label, x, y }),
  setSize: (label: string, width: number, height: number) => op('webview.setSize', { label, width, height }),
  close: (label: string) => op('webview.close', { label }),
  position: (label: string) => op<Position>('webview.position', { label }),
  size: (label: string) => op<PhysicalSize>('webview.size', { label }),
}

export const app = {
  name: () => op<string>('app.name'),
  version: () => op<string>('app.version'),
  identifier: () => op<string>('app.identifier'),
}
