// The eight shelf skins, in menu order; the first is the fallback for unknown ids.
export interface ShelfTheme {
  id: string
  name: string
  tagline: string
  shellStart: string
  shellEnd: string
  canvasStart: string
  canvasEnd: string
  wallTop: string
  wallBottom: string
  shelf: string
  shelfHighlight: string
  shelfEdge: string
  frame: string
  text: string
  muted: string
  accent: string
  accentSoft: string
  plaque: string
  plaqueText: string
  glow: string
  fog: string
  bookShadow: string
  accentText?: string
  chromeDepth?: number
  chromeBase?: string
}

export const SHELF_THEMES: readonly ShelfTheme[] = [
  {"id": "ember-oak", "name": "暖木书廊", "tagline": "更像旧图书馆", "shellStart": "#160f0a", "shellEnd": "#28180f", "canvasStart": "#0d1117", "canvasEnd": "#1b1411", "wallTop": "#352317", "wallBottom": "#1a120c", "shelf": "#6f4728", "shelfHighlight": "#b07d4a", "shelfEdge": "#341f10", "frame": "#20110b", "text": "#f5e8d3", "muted": "#c2ac91", "accent": "#f1b56b", "accentSoft": "rgba(241, 181, 107, 0.22)", "plaque": "#21150f", "plaqueText": "#f7e8d5", "glow": "rgba(255, 197, 122, 0.28)", "fog": "#120d0a", "bookShadow": "rgba(11, 7, 4, 0.52)"},
  {"id": "midnight-archive", "name": "夜航档案", "tagline": "冷静、克制、金属感", "shellStart": "#07111f", "shellEnd": "#101b2e", "canvasStart": "#08101c", "canvasEnd": "#0f1a2f", "wallTop": "#15263c", "wallBottom": "#09111d", "shelf": "#33455a", "shelfHighlight": "#7f95aa", "shelfEdge": "#162133", "frame": "#0c1520", "text": "#ecf5ff", "muted": "#9fb2c7", "accent": "#71d5ff", "accentSoft": "rgba(113, 213, 255, 0.16)", "plaque": "#0b1420", "plaqueText": "#edf7ff", "glow": "rgba(113, 213, 255, 0.22)", "fog": "#070d14", "bookShadow": "rgba(4, 8, 16, 0.56)"},
  {"id": "paper-vault", "name": "奶油现代", "tagline": "奶白底、深咖啡字、胡桃木层板", "shellStart": "#f7f4ee", "shellEnd": "#e7e2d7", "canvasStart": "#faf8f3", "canvasEnd": "#efeae0", "wallTop": "#f4f1ea", "wallBottom": "#dedad0", "shelf": "#c2b6a6", "shelfHighlight": "#ede8df", "shelfEdge": "#6f6759", "frame": "#8a8072", "text": "#3b322a", "muted": "#6e6355", "accent": "#6f573f", "accentSoft": "rgba(111, 87, 63, 0.15)", "plaque": "#f4f0e8", "plaqueText": "#3b322a", "glow": "rgba(173, 158, 134, 0.18)", "fog": "#f1ede5", "bookShadow": "rgba(84, 68, 50, 0.20)", "accentText": "#fdf7ef"},
  {"id": "crystal-modern", "name": "现代玻璃", "tagline": "烟青、香槟金、通透玻璃", "shellStart": "#111a1c", "shellEnd": "#202826", "canvasStart": "#172325", "canvasEnd": "#2d332e", "wallTop": "#213438", "wallBottom": "#3a3428", "shelf": "#5fb4aa", "shelfHighlight": "#83cfc6", "shelfEdge": "#3c8f87", "frame": "#768b83", "text": "#f1f6f2", "muted": "#bac8c1", "accent": "#d7b56d", "accentSoft": "rgba(215, 181, 109, 0.16)", "plaque": "#1c2825", "plaqueText": "#f1f6f2", "glow": "rgba(132, 220, 208, 0.2)", "fog": "#121a18", "bookShadow": "rgba(4, 9, 8, 0.48)"},
  {"id": "forest-glass", "name": "松林秘境", "tagline": "清新、深绿、森林静谧感", "shellStart": "#07120d", "shellEnd": "#122319", "canvasStart": "#07130d", "canvasEnd": "#11271a", "wallTop": "#163021", "wallBottom": "#08110b", "shelf": "#315644", "shelfHighlight": "#68a47d", "shelfEdge": "#1a3127", "frame": "#102219", "text": "#effbf5", "muted": "#a8c7b4", "accent": "#7cedb0", "accentSoft": "rgba(124, 237, 176, 0.16)", "plaque": "#102219", "plaqueText": "#ecfbf5", "glow": "rgba(124, 237, 176, 0.22)", "fog": "#08120c", "bookShadow": "rgba(4, 13, 8, 0.5)"},
  {"id": "mahogany-theater", "name": "深红剧场", "tagline": "浓重、华丽、对比强", "shellStart": "#120707", "shellEnd": "#2a0f0f", "canvasStart": "#0e0707", "canvasEnd": "#1d0d0d", "wallTop": "#341112", "wallBottom": "#150707", "shelf": "#7b2f2f", "shelfHighlight": "#c55f5f", "shelfEdge": "#431414", "frame": "#230909", "text": "#fff0ec", "muted": "#d6a9a6", "accent": "#ff9a8f", "accentSoft": "rgba(255, 154, 143, 0.16)", "plaque": "#2a1010", "plaqueText": "#fff0ec", "glow": "rgba(255, 154, 143, 0.24)", "fog": "#150909", "bookShadow": "rgba(20, 6, 6, 0.6)"},
  {"id": "carbon-lab", "name": "碳黑实验室", "tagline": "极简、冷硬、现代", "shellStart": "#050607", "shellEnd": "#13171c", "canvasStart": "#040506", "canvasEnd": "#10151a", "wallTop": "#1b222b", "wallBottom": "#080b10", "shelf": "#4b5561", "shelfHighlight": "#8a96a2", "shelfEdge": "#1c232b", "frame": "#10161d", "text": "#edf2f7", "muted": "#a0adba", "accent": "#8ecbff", "accentSoft": "rgba(142, 203, 255, 0.14)", "plaque": "#10161d", "plaqueText": "#f4f8fb", "glow": "rgba(142, 203, 255, 0.2)", "fog": "#07090c", "bookShadow": "rgba(5, 8, 12, 0.58)"},
  {"id": "ivory-gallery", "name": "黄梨书阁", "tagline": "暖黄梨木、深棕描边、器物感更强", "shellStart": "#ebe0c9", "shellEnd": "#c9b48d", "canvasStart": "#f4efe3", "canvasEnd": "#dbd0b7", "wallTop": "#d9cdb0", "wallBottom": "#a5906a", "shelf": "#bfa87e", "shelfHighlight": "#e8dabb", "shelfEdge": "#6e5940", "frame": "#6d4a26", "text": "#35271a", "muted": "#6d5740", "accent": "#7d5a2e", "accentSoft": "rgba(125, 90, 46, 0.16)", "plaque": "#f0e9d9", "plaqueText": "#35271a", "glow": "rgba(180, 155, 110, 0.2)", "fog": "#e6ddc9", "bookShadow": "rgba(72, 48, 22, 0.28)", "accentText": "#fff6e6", "chromeDepth": 0.38, "chromeBase": "#a3865c"},
]
