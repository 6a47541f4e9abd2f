// Path data of the reader's icon set: 24 × 24 stroke icons (paths marked
// `fill` are filled with the current colour), and the aliases that older
// icon-font class names map to.

const p = (d, extra = {}) => ({ d, ...extra })

export const APP_ICONS = {
  circle: { paths: [p('M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z')] },
  first: { paths: [p('M6 5v14'), p('M18 6l-7 6l7 6')] },
  prev: { paths: [p('M15 5l-7 7l7 7')] },
  next: { paths: [p('M9 5l7 7l-7 7')] },
  last: { paths: [p('M18 5v14'), p('M6 6l7 6l-7 6')] },
  zoomIn: { paths: [p('M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 1 0 0-13z'), p('M15.5 15.5L20 20'), p('M10.5 7.5v6M7.5 10.5h6')] },
  zoomOut: { paths: [p('M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 1 0 0-13z'), p('M15.5 15.5L20 20'), p('M7.5 10.5h6')] },
  language: {
    paths: [
      p('M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z'),
      p('M3.5 9h17M3.5 15h17'),
      p('M12 3c-2.6 2.6-3.6 5.6-3.6 9s1 6.4 3.6 9c2.6-2.6 3.6-5.6 3.6-9S14.6 5.6 12 3z'),
    ],
  },
  search: { paths: [p('M10.5 4a6.5 6.5 0 1 0 0 13a6.5 6.5 0 1 0 0-13z'), p('M15.5 15.5L20 20')] },
  textSelect: { paths: [p('M5 6V4h14v2'), p('M12 4v16'), p('M9 20h6'), p('M3 10v4M21 10v4', { opacity: 0.7 })] },
  pageMode: { paths: [p('M3 5.5c2.8-1 5.8-1 9 1c3.2-2 6.2-2 9-1v13c-2.8-1-5.8-1-9 1c-3.2-2-6.2-2-9-1z'), p('M12 6.5v13')] },
  thumbs: { paths: [p('M4 4h6.5v6.5H4zM13.5 4H20v6.5h-6.5zM4 13.5h6.5V20H4zM13.5 13.5H20V20h-6.5z')] },
  toc: { paths: [p('M9 6h11M9 12h11M9 18h11'), p('M4 6h.01M4 12h.01M4 18h.01', { strokeWidth: 2.6 })] },
  sound: { paths: [p('M4 9.5h3.5L12 5.5v13l-4.5-4H4z'), p('M15.5 9a4 4 0 0 1 0 6'), p('M18 6.5a7.5 7.5 0 0 1 0 11')] },
  soundOff: { paths: [p('M4 9.5h3.5L12 5.5v13l-4.5-4H4z'), p('M16 9.5l5 5M21 9.5l-5 5')] },
  share: {
    paths: [
      p(
        'M18 3.5a2.5 2.5 0 1 0 0 5a2.5 2.5 0 1 0 0-5zM6 9.5a2.5 2.5 0 1 0 0 5a2.5 2.5 0 1 0 0-5zM18 15.5a2.5 2.5 0 1 0 0 5a2.5 2.5 0 1 0 0-5z',
      ),
      p('M8.2 10.8l7.6-4.1M8.2 13.2l7.6 4.1'),
    ],
  },
  qr: {
    paths: [
      p('M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4z'),
      p('M14 14h2.5v2.5H14zM17.5 17.5H20V20h-2.5zM14 18.5V20M20 14v1.5', { strokeWidth: 1.6 }),
    ],
  },
  home: { paths: [p('M4 11l8-7l8 7'), p('M6 9.5V20h4.5v-5.5h3V20H18V9.5')] },
  download: { paths: [p('M12 4v11'), p('M7.5 10.5L12 15l4.5-4.5'), p('M5 19.5h14')] },
  about: { paths: [p('M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z'), p('M12 11v5.5'), p('M12 7.5h.01', { strokeWidth: 2.6 })] },
  print: {
    paths: [
      p('M7 9V4h10v5'),
      p('M7 17H5a1.5 1.5 0 0 1-1.5-1.5v-5A1.5 1.5 0 0 1 5 9h14a1.5 1.5 0 0 1 1.5 1.5v5A1.5 1.5 0 0 1 19 17h-2'),
      p('M7 14h10v6H7z'),
    ],
  },
  file: { paths: [p('M14 3.5H7A1.5 1.5 0 0 0 5.5 5v14A1.5 1.5 0 0 0 7 20.5h10a1.5 1.5 0 0 0 1.5-1.5V8z'), p('M14 3.5V8h4.5')] },
  fullscreen: { paths: [p('M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5')] },
  compress: { paths: [p('M9 4v5H4M20 9h-5V4M15 20v-5h5M4 15h5v5')] },
  autoplay: { paths: [p('M7.5 5v14l11-7z', { fill: true })] },
  forward: { paths: [p('M4 6l8 6l-8 6zM12 6l8 6l-8 6z')] },
  backward: { paths: [p('M20 6l-8 6l8 6zM12 6l-8 6l8 6z')] },
  repeat: {
    paths: [p('M17 3.5L20 6.5L17 9.5'), p('M4 11.5v-1a4 4 0 0 1 4-4h12'), p('M7 20.5L4 17.5L7 14.5'), p('M20 12.5v1a4 4 0 0 1-4 4H4')],
  },
  random: {
    paths: [
      p('M17 4l3 3l-3 3'),
      p('M4 7h3.5c4.5 0 4.5 10 9 10H20'),
      p('M17 14l3 3l-3 3'),
      p('M4 17h3.5c1.6 0 2.6-1.3 3.4-3M13.1 10c.8-1.7 1.8-3 3.4-3H20'),
    ],
  },
  indent: { paths: [p('M4 5h16M11 10h9M11 14h9M4 19h16'), p('M4 9l3 3l-3 3')] },
  dedent: { paths: [p('M4 5h16M11 10h9M11 14h9M4 19h16'), p('M7 9l-3 3l3 3')] },
  sliders: { paths: [p('M4 7h9M17 7h3M4 17h3M11 17h9'), p('M15 5v4M9 15v4')] },
  settings: {
    paths: [
      p('M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z'),
      p(
        'M19.4 13.5l1.6 1.2l-2 3.4l-1.9-.7a7.4 7.4 0 0 1-1.9 1.1l-.3 2h-3.8l-.3-2a7.4 7.4 0 0 1-1.9-1.1l-1.9.7l-2-3.4l1.6-1.2a7.6 7.6 0 0 1 0-2.9L3 9.3l2-3.4l1.9.7a7.4 7.4 0 0 1 1.9-1.1l.3-2h3.8l.3 2a7.4 7.4 0 0 1 1.9 1.1l1.9-.7l2 3.4l-1.6 1.2a7.6 7.6 0 0 1 0 2.9z',
      ),
    ],
  },
  link: {
    paths: [p('M10 14a4 4 0 0 0 5.7 0l3.1-3.1a4 4 0 0 0-5.7-5.7l-1.2 1.2'), p('M14 10a4 4 0 0 0-5.7 0l-3.1 3.1a4 4 0 0 0 5.7 5.7l1.2-1.2')],
  },
  shareSquare: {
    paths: [p('M14 4h6v6'), p('M20 4l-9 9'), p('M18 14v4.5A1.5 1.5 0 0 1 16.5 20h-11A1.5 1.5 0 0 1 4 18.5v-11A1.5 1.5 0 0 1 5.5 6H10')],
  },
  info: { paths: [p('M12 10.5V18'), p('M12 6h.01', { strokeWidth: 2.8 }), p('M9.5 18h5')] },
  email: { paths: [p('M4 6h16v12H4z'), p('M4 7l8 6l8-6')] },
  facebook: { paths: [p('M14.5 8H17V4.5h-2.5A3.5 3.5 0 0 0 11 8v2.5H8.5V14H11v6h3.5v-6H17l.5-3.5h-3V8.5a.5.5 0 0 1 .5-.5z')] },
  twitter: { paths: [p('M5 4h4l10 16h-4z'), p('M19 4l-6.2 7M5 20l6.2-7')] },
  pinterest: { paths: [p('M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z'), p('M11 8.5c3.5-1 6 1 5 4s-4 3-4.5 1L10 20')] },
  googlePlus: { paths: [p('M15 11.5H9.5v2.5h3a3.5 3.5 0 1 1-1-4.5'), p('M18.5 9v5M16 11.5h5')] },
  pause: { paths: [p('M7 5h3.5v14H7zM13.5 5H17v14h-3.5z', { fill: true })] },
  close: { paths: [p('M6 6l12 12M18 6L6 18')] },
  check: { paths: [p('M4.5 12.5l5 5l10-11')] },
  more: { paths: [p('M5.5 12h.01M12 12h.01M18.5 12h.01', { strokeWidth: 3 })] },
  key: { paths: [p('M8 10.5a4.5 4.5 0 1 0 0 .01z'), p('M12 11h9M17.5 11v3M20.5 11v2.5')] },
}

export const APP_ICON_ALIASES = {
  'step-backward': 'first',
  'fast-backward': 'first',
  'angle-double-left': 'first',
  'chevron-left': 'prev',
  'angle-left': 'prev',
  'chevron-right': 'next',
  'angle-right': 'next',
  'step-forward': 'last',
  'fast-forward': 'last',
  'angle-double-right': 'last',
  'step-forward-ad': 'last',
  'step-forwardAD': 'last',
  plus: 'zoomIn',
  zoomToggle: 'zoomIn',
  minus: 'zoomOut',
  play: 'autoplay',
  playScreen: 'autoplay',
  'play-screen': 'autoplay',
  playAD: 'autoplay',
  pauseAD: 'pause',
  expand: 'fullscreen',
  expandAD: 'fullscreen',
  compressAD: 'compress',
  backward: 'backward',
  forward: 'forward',
  shuffle: 'random',
  'volume-up': 'sound',
  'volume-off': 'soundOff',
  'share-alt': 'share',
  'share-square-o': 'shareSquare',
  file: 'file',
  'file-o': 'file',
  'list-ol': 'toc',
  'th-large': 'thumbs',
  'text-select': 'textSelect',
  'page-spread': 'pageMode',
  pageModeToggle: 'pageMode',
  'ellipsis-h': 'more',
  'check-circle': 'check',
  'window-close': 'close',
  times: 'close',
  close: 'close',
  'download-pdf': 'download',
  downloadPdf: 'download',
  cog: 'settings',
  gear: 'settings',
  chain: 'link',
  'send-o': 'email',
  'paper-plane-o': 'email',
  'google-plus': 'googlePlus',
}

/** The icon data module: every icon with its view box (default "0 0 24 24"). */
export const AppIconData = Object.freeze({
  icons: Object.freeze(
    Object.fromEntries(
      Object.entries(APP_ICONS).map(([name, icon]) => [name, Object.freeze({ viewBox: icon.viewBox ?? '0 0 24 24', paths: icon.paths })]),
    ),
  ),
  aliases: Object.freeze({ ...APP_ICON_ALIASES }),
})
