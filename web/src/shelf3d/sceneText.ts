// The shelf view's own texts, kept together so they stay exact.
export const TEXT = {
  contextLostWarn: '[Shelf3D] WebGL 上下文丢失，暂停渲染并等待恢复。',
  contextRestoredNote: '[Shelf3D] WebGL 上下文已恢复，重建书架场景。',
  webglUnavailableWarn: '[Shelf3D] 无法创建 WebGL 上下文，书架不绘制。',
  frameFailedWarn: '[Shelf3D] 渲染帧失败，暂停渲染等待上下文恢复。',
  recovering: '渲染异常，正在恢复…',
  recovered: '书架渲染已恢复',
  pageAdded: '已添加书架页面',
  untitled: '未命名书刊',
  navLabel: '书架页面导航',
  deletePage: '删除当前书架页面',
  previous: '上一页书架',
  next: '下一页书架',
  addPage: '添加书架页面',
  textureCanvas: '无法创建 3D 纹理画布',
} as const
