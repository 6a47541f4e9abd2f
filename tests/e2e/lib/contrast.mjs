// Text contrast read from the rendered styles (WCAG 2 contrast ratio). `textContrastFailures` runs in the page
// (pass it to session.execute / page.evaluate): every visible element under the given selectors that holds text
// of its own is measured against the backgrounds it is drawn on, composed through every translucent ancestor
// down to the first opaque one (or the page's own background colour). Gradients count as the mean of their
// colours. Disabled controls are exempt, as WCAG exempts inactive components.
export function textContrastFailures(selectors, minimum = 4.5) {
  const parse = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text || "");
    if (!m) return null;
    const parts = m[1]
      .split(/[\s,/]+/)
      .filter(Boolean)
      .map(Number);
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
  };
  const gradientColour = (image) => {
    const colours = [...(image || "").matchAll(/rgba?\([^)]+\)/g)]
      .map((m) => parse(m[0]))
      .filter(Boolean);
    if (!colours.length) return null;
    const sum = colours.reduce(
      (a, c) => a.map((v, i) => v + c[i]),
      [0, 0, 0, 0],
    );
    return sum.map((v) => v / colours.length);
  };
  // `top` drawn over the opaque colour `bottom`.
  const over = (top, bottom) =>
    [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const luminance = (c) => {
    const lin = (v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
  };
  const ratio = (a, b) => {
    const [l1, l2] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (l1 + 0.05) / (l2 + 0.05);
  };
  const pageColour = () => {
    for (const el of [document.body, document.documentElement]) {
      const c = parse(getComputedStyle(el).backgroundColor);
      if (c && c[3] > 0) return over(c, [255, 255, 255, 1]);
    }
    return [255, 255, 255, 1];
  };
  const backgroundOf = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      const colour = parse(style.backgroundColor);
      if (colour && colour[3] > 0) layers.push(colour);
      if (colour && colour[3] >= 1) break;
      const gradient = gradientColour(style.backgroundImage);
      if (gradient && gradient[3] > 0) layers.push(gradient);
      if (gradient && gradient[3] >= 1) break;
    }
    let colour =
      layers.length && layers[layers.length - 1][3] >= 1
        ? layers.pop()
        : pageColour();
    while (layers.length) colour = over(layers.pop(), colour);
    return colour;
  };
  const opacityOf = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement)
      o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  const failures = [];
  const seen = new Set();
  for (const selector of selectors) {
    for (const root of document.querySelectorAll(selector)) {
      for (const el of [root, ...root.querySelectorAll("*")]) {
        if (seen.has(el)) continue;
        seen.add(el);
        const own = [...el.childNodes]
          .filter((n) => n.nodeType === 3 && n.textContent.trim())
          .map((n) => n.textContent.trim())
          .join(" ");
        if (!own) continue;
        if (el.closest(':disabled, [aria-disabled="true"]')) continue;
        const style = getComputedStyle(el);
        if (style.visibility === "hidden" || !el.getClientRects().length)
          continue;
        const rect = el.getBoundingClientRect();
        if (rect.width < 1 || rect.height < 1) continue;
        const colour = parse(style.color);
        if (!colour) continue;
        const opacity = opacityOf(el);
        if (opacity < 0.05) continue;
        const background = backgroundOf(el);
        const text = over(
          [colour[0], colour[1], colour[2], colour[3] * opacity],
          background,
        );
        const size = parseFloat(style.fontSize);
        const bold = Number(style.fontWeight) >= 700;
        const needed =
          size >= 24 || (bold && size >= 18.66)
            ? Math.min(minimum, 3)
            : minimum;
        const r = ratio(text, background);
        if (r < needed)
          failures.push({
            text: own.slice(0, 40),
            where: selector,
            ratio: Math.round(r * 100) / 100,
            colour: style.color,
            background: `rgb(${background.slice(0, 3).map(Math.round).join(", ")})`,
          });
      }
    }
  }
  return failures;
}
