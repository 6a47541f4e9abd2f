// Trimming a laid-out page to what its cover shows. Photographing copies the
// computed style of every element, which in the studio's engine costs
// milliseconds each: a document without page breaks is laid out as one page
// thousands of elements long, and a slide may hold text far below its edge.

/**
 * Removes the elements of `root` that begin `limit` CSS pixels or more below its
 * top; an element that crosses the line keeps its children above it. Answers how
 * many elements were removed. Everything is measured before anything is removed,
 * so the layout of what stays is read as it was.
 */
export function keepFirstPage(root: HTMLElement, limit: number): number {
  if (!(limit > 0)) return 0
  const top = root.getBoundingClientRect().top
  const doomed: Element[] = []
  const visit = (el: Element) => {
    for (const child of Array.from(el.children)) {
      const box = child.getBoundingClientRect()
      if (box.top - top >= limit && box.height > 0) doomed.push(child)
      else if (box.bottom - top > limit || box.height === 0) visit(child)
    }
  }
  visit(root)
  for (const el of doomed) el.remove()
  return doomed.length
}
