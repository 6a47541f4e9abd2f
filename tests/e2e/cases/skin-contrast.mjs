// Every skin keeps the studio's texts readable in WebKitGTK: the toolbar, its menus and panels, the settings
// centre and panel, and the import-failed notice reach WCAG AA contrast (4.5:1; 3:1 for large text), computed
// from the rendered styles of each text (tests/e2e/lib/contrast.mjs). Each light skin's toolbar with its import
// menu open is shot for a look.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { withStudio } from "../lib/studio.mjs";
import { importFirstBook } from "../lib/flipbook.mjs";
import { realPdf } from "../lib/fixtures.mjs";
import { textContrastFailures } from "../lib/contrast.mjs";
import { SKIN_SURFACES } from "../lib/skinSurfaces.mjs";

test("every skin: menus, panels and notices reach AA text contrast", async () => {
  await withStudio("skin-contrast", {}, async (studio, home) => {
    const s = studio.session;
    // A book on the shelf, so that the search panel has a result to show.
    await importFirstBook(s, realPdf(home.files));
    const title = await s.execute(
      () =>
        document
          .getElementById("app")
          ._vnode.component.exposed.shelfState()
          .pages.flat()[0].title,
    );
    const surfaces = SKIN_SURFACES.map((surface) =>
      surface.name === "search results"
        ? {
            ...surface,
            type: { ...surface.type, text: [...title].slice(0, 2).join("") },
          }
        : surface,
    );
    const broken = path.join(home.files, "broken.pdf");
    writeFileSync(broken, "not a pdf");
    const failures = [];
    const skins = await s.execute(() => {
      document.querySelector('[data-testid="theme-button"]').click();
      return new Promise((resolve) =>
        requestAnimationFrame(() => {
          const n = document.querySelectorAll(
            '[data-testid="theme-menu"] button',
          ).length;
          document.querySelector('[data-testid="theme-button"]').click();
          resolve(n);
        }),
      );
    });
    assert.ok(skins >= 8, `skins: ${skins}`);
    for (let skin = 0; skin < skins; skin++) {
      await s.click('[data-testid="theme-button"]');
      await s.waitFor(
        () => !!document.querySelector('[data-testid="theme-menu"]'),
      );
      const name = await s.execute((i) => {
        const chip = document.querySelectorAll(
          '[data-testid="theme-menu"] button',
        )[i];
        const label =
          chip.querySelector("strong, span")?.textContent.trim() ??
          chip.textContent.trim();
        chip.click();
        return label;
      }, skin);
      await s.waitFor(
        () => !document.querySelector('[data-testid="theme-menu"]'),
        { what: "the skin menu to close" },
      );
      for (const surface of surfaces) {
        for (const css of [surface.open ?? []].flat()) await s.click(css);
        if (surface.file)
          await s.sendKeys('[data-testid="book-file-input"]', broken);
        if (surface.type) {
          await s.waitFor(
            (css) => !!document.querySelector(css),
            { what: surface.type.into },
            surface.type.into,
          );
          await s.execute(
            (css, text) => {
              const input = document.querySelector(css);
              input.value = text;
              input.dispatchEvent(new Event("input", { bubbles: true }));
            },
            surface.type.into,
            surface.type.text,
          );
        }
        await s.waitFor(
          (css) => !!document.querySelector(css),
          { timeout: 60_000, what: `${surface.name} in ${name}` },
          surface.check[0],
        );
        // Menus fade in; measure once the fade is over.
        await s.animationsDone({ what: `${surface.name} in ${name} to settle` });
        for (const f of await s.execute(textContrastFailures, surface.check))
          failures.push({ skin: name, surface: surface.name, ...f });
        if (surface.name === "import menu" && /奶油|黄梨/.test(name))
          await studio.shot(`skin-${skin}-import-menu`);
        if (surface.close) {
          await s.click(surface.close);
          await s.waitFor(
            (css) => !document.querySelector(css),
            { what: `${surface.name} to close` },
            surface.check[0],
          );
        }
      }
    }
    console.log(
      `skin contrast: ${skins} skins × ${SKIN_SURFACES.length} surfaces, ${failures.length} texts below AA`,
    );
    assert.deepEqual(failures, []);
  });
});
