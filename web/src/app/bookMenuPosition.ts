// Where the book context menu opens: near the pointer, kept inside the window.

export function bookMenuPosition(x: number, y: number, width: number, height: number) {
  const left = Math.max(12, Math.min(x + 12, width - 200))
  const top = Math.max(12, Math.min(y + 12, height - 292))
  return { left, top, subLeft: left + 188 + 12 + 232 > width }
}
