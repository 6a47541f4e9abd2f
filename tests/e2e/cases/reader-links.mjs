// A generated PDF with page links opened as a 3D flip-book in the studio:
// the reader lays titled link buttons over the drawn pages, a real click on
// the internal one turns to its target, and text-copy mode takes the buttons
// away and gives them back. Opened again from its instant-open cache entry
// (page images, no PDF), search still finds a word and the link still jumps.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { makeHome, startStudio } from "../lib/studio.mjs";
import { importFirstBook, openAsFlipbook } from "../lib/flipbook.mjs";
import { makePdf } from "../../../web/tests/browser/fixtures/pdf-fixtures.mjs";
import { until } from "../lib/until.mjs";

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
    if (n === 4) content += text("Wombat burrow", 400);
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

/** Turns to the spread of page 2 and clicks its internal link; waits for the jump. */
async function followInternalLink(session) {
  await session.execute(() => {
    const app = window.__QV_PREVIEW_ENGINE_APP__;
    void app.goToDisplayPage(app.navigationPageOfActual(2));
  });
  await session.waitFor(
    () =>
      document.querySelector(
        '.qv-engine-link-layer:not([hidden]) .qv-engine-link-page[data-page="2"] .qv-engine-link-hit',
      ) && !window.__QV_PREVIEW_ENGINE_APP__.isTurnActive()
        ? true
        : null,
    { timeout: 60_000, what: "the link button of page 2" },
  );
  await session.click('.qv-engine-link-page[data-page="2"] .qv-engine-link-hit');
  await session.waitFor(
    (page) => {
      const app = window.__QV_PREVIEW_ENGINE_APP__;
      return app.currentDisplayPage === app.navigationPageOfActual(page) && !app.isTurnActive() ? true : null;
    },
    { timeout: 30_000, what: "the jump to the link's page" },
    TARGET,
  );
}

test("link buttons over a PDF flip-book in the studio follow a real click, also opened again from the instant-open cache", async () => {
  const home = makeHome("reader-links");
  let studio;
  try {
    studio = await startStudio(home, { name: "reader-links" });
    const { session } = studio;
    const id = await importFirstBook(session, linkedPdf(home.files));
    await openAsFlipbook(studio, id);

    await session.switchToFrame(FRAME);
    // The first opening reads the stored PDF.
    assert.equal(await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.pageSource.renderMode), "pdf");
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
    await followInternalLink(session);
    await session.parentFrame();
    await studio.shot("after-link");

    // The flip-book entry is on disk (built in the background after the first opening),
    // its pages' text and links kept in the configuration.
    const folder = path.join(
      home.env.XDG_DATA_HOME,
      "rur.av.aduvaziri",
      "open-cache",
      `flip-${id.replace(/[^A-Za-z0-9_-]/g, "")}`,
    );
    const entryFile = path.join(folder, "entry.json");
    await until(() => existsSync(entryFile), { timeout: 120_000 });
    assert.ok(existsSync(entryFile), `entry in ${folder}`);
    const stored = JSON.parse(readFileSync(entryFile, "utf8")).config.pdfImageManifest.pages;
    assert.equal(stored.find((p) => p.page === 4)?.textContent, "Lane page 4 Wombat burrow");

    // Reopened, the book comes from the cache: its pages are the entry's images, not the PDF.
    await session.click('[data-testid="image-book-reader"] .reader-header__back');
    await session.waitFor(() => (document.querySelector('[data-testid="image-book-reader"]') ? null : true), {
      what: "the reader to close",
    });
    await openAsFlipbook(studio, id);
    await session.switchToFrame(FRAME);
    assert.equal(
      await session.execute(() => window.__QV_PREVIEW_ENGINE_APP__.pageSource.renderMode),
      "image",
      "opened from the cached page images, not the PDF",
    );
    await session.click('[data-button-id="search"].qv-engine-toolbar-button');
    await session.sendKeys(".qv-engine-search-input", "wombat");
    await session.click(".qv-engine-search-submit");
    const results = await session.waitFor(
      () => {
        const s = window.__QV_PREVIEW_ENGINE_APP__.shell.searchState;
        return s?.status === "ready" ? s.results.map((r) => r.page) : null;
      },
      { timeout: 60_000, what: "the search results, from the cache" },
    );
    assert.deepEqual(results, [4]);
    // The text layer that selection uses has the page's boxes again.
    assert.deepEqual(
      await session.execute(() =>
        window.__QV_PREVIEW_ENGINE_APP__.pageSource.getPageTextLayerInfo(4).boxes.map((b) => b.text),
      ),
      ["Lane page 4", "Wombat burrow"],
    );
    await session.parentFrame();
    await studio.shot("cached-search");
    await session.switchToFrame(FRAME);
    await session.click('[data-button-id="search"].qv-engine-toolbar-button');
    await followInternalLink(session);
    await session.parentFrame();
    await studio.shot("cached-after-link");
  } finally {
    await studio?.stop();
  }
});
