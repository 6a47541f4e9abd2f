// A generated PDF with page links opened as a 3D flip-book in the studio:
// the reader lays titled link buttons over the drawn pages, a real click on
// the internal one turns to its target, and text-copy mode takes the buttons
// away and gives them back.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { writeFileSync } from "node:fs";
import { makeHome, startStudio } from "../lib/studio.mjs";
import { importFirstBook, openAsFlipbook } from "../lib/flipbook.mjs";
import { makePdf } from "../../../web/tests/browser/fixtures/pdf-fixtures.mjs";

const FRAME = "iframe.qv-runtime-frame";
const TARGET = 5;
const EXTERNAL = "https://example.com/manual";

function linkedPdf(dir) {
  const text = (s, y) => `BT /F1 24 Tf 72 ${y} Td (${s}) Tj ET\n`;
  const pages = Array.from({ length: 6 }, (_, i) => {
    const n = i + 1;
    let content = text(`Lane page ${n}`, 760);
    if (n === 2) content += text("Go to page five", 500);
    if (n === 3) content += text("Read the manual", 200);
    const links =
      {
        2: [{ rect: [60, 490, 320, 530], page: TARGET - 1 }],
        3: [{ rect: [60, 190, 280, 230], uri: EXTERNAL }],
      }[n] ?? [];
    return { width: 595, height: 842, content, links };
  });
  const file = path.join(dir, "linked-pages.pdf");
  writeFileSync(file, makePdf({ pages }));
  return file;
}

test("link buttons over a PDF flip-book in the studio follow a real click", async () => {
  const home = makeHome("reader-links");
  let studio;
  try {
    studio = await startStudio(home, { name: "reader-links" });
    const { session } = studio;
    const id = await importFirstBook(session, linkedPdf(home.files));
    await openAsFlipbook(studio, id);

    await session.switchToFrame(FRAME);
    await session.execute(() => {
      const app = window.__QV_PREVIEW_ENGINE_APP__;
      void app.goToDisplayPage(app.navigationPageOfActual(2));
    });
    // Both pages of the spread carry their button, each inside its drawn page.
    const buttons = await session.waitFor(
      () => {
        const app = window.__QV_PREVIEW_ENGINE_APP__;
        const stage = app.shell.getStageElement().getBoundingClientRect();
        const frames = app.renderer.getVisiblePageFrames();
        const out = [2, 3].map((p) => {
          const b = document.querySelector(
            `.qv-engine-link-layer:not([hidden]) .qv-engine-link-page[data-page="${p}"] .qv-engine-link-hit`,
          );
          const f = frames.find((x) => x.actualPage === p);
          if (!b || !f) return null;
          const r = b.getBoundingClientRect();
          const cx = r.left + r.width / 2 - stage.left;
          const cy = r.top + r.height / 2 - stage.top;
          return {
            title: b.title,
            inside:
              cx > f.rect.left &&
              cx < f.rect.left + f.rect.width &&
              cy > f.rect.top &&
              cy < f.rect.top + f.rect.height,
            width: r.width,
          };
        });
        return out.every(Boolean) && !app.isTurnActive() ? out : null;
      },
      { timeout: 60_000, what: "the link buttons of spread 2-3" },
    );
    assert.deepEqual(
      buttons.map((b) => [b.title, b.inside]),
      [
        [`跳转到第 ${TARGET} 页`, true],
        [EXTERNAL, true],
      ],
    );
    assert.ok(buttons.every((b) => b.width > 20), JSON.stringify(buttons));
    await session.parentFrame();
    await studio.shot("link-buttons");

    // Text-copy mode takes the buttons away; off again, they come back.
    await session.switchToFrame(FRAME);
    await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.setTextSelectionEnabled(true));
    await session.waitFor(() => (document.querySelector(".qv-engine-link-hit") ? null : true), {
      what: "no link buttons in text-copy mode",
    });
    await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.setTextSelectionEnabled(false));
    await session.waitFor(
      () => document.querySelector('.qv-engine-link-layer:not([hidden]) .qv-engine-link-page[data-page="2"] .qv-engine-link-hit') || null,
      { what: "the link buttons back" },
    );

    // A real click on the internal link turns to its page.
    await session.click('.qv-engine-link-page[data-page="2"] .qv-engine-link-hit');
    await session.waitFor(
      (page) => {
        const app = window.__QV_PREVIEW_ENGINE_APP__;
        return app.currentDisplayPage === app.navigationPageOfActual(page) && !app.isTurnActive() ? true : null;
      },
      { timeout: 30_000, what: "the jump to the link's page" },
      TARGET,
    );
    await session.parentFrame();
    await studio.shot("after-link");
  } finally {
    await studio?.stop();
  }
});
