// A real PDF opened as a 3D flip-book in the studio: the reader's search
// panel finds a word through the PDF's own text, a result turns to its page
// and the match is highlighted over the drawn page; in text-copy mode a
// pointer drag selects the run that holds the word.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { makeHome, startStudio } from "../lib/studio.mjs";
import { importFirstBook, openAsFlipbook } from "../lib/flipbook.mjs";
import { realPdfPages } from "../lib/fixtures.mjs";
import { ELEMENT_KEY } from "../lib/webdriver.mjs";

const FRAME = "iframe.qv-runtime-frame";

test("searching a PDF flip-book in the studio turns to the hit and highlights it", async () => {
  const home = makeHome("reader-search");
  let studio;
  try {
    studio = await startStudio(home, { name: "reader-search" });
    const { session } = studio;
    const pdf = realPdfPages(home.files, 6);
    // The machine's shared-mime-info PDF, else the generated two-page book.
    const [word, pagesWithWord] = path.basename(pdf).startsWith("shared-mime")
      ? ["disagreements", [2]]
      : ["two", [2]];
    const id = await importFirstBook(session, pdf);

    await openAsFlipbook(studio, id);

    await session.switchToFrame(FRAME);
    await session.click('[data-button-id="search"].qv-engine-toolbar-button');
    await session.sendKeys(".qv-engine-search-input", word);
    await session.click(".qv-engine-search-submit");
    const results = await session.waitFor(
      () => {
        const s = window.__QV_PREVIEW_ENGINE_APP__.shell.searchState;
        return s?.status === "ready" &&
          document.querySelectorAll(".qv-engine-search-result").length ===
            s.results.length
          ? s.results.map((r) => ({ page: r.page, snippet: r.snippet }))
          : null;
      },
      { timeout: 60_000, what: "the search results" },
    );
    assert.deepEqual(
      results.map((r) => r.page),
      pagesWithWord,
    );
    assert.match(results[0].snippet, new RegExp(word, "i"));

    await session.click(".qv-engine-search-result");
    const hit = await session.waitFor(
      (page) => {
        const app = window.__QV_PREVIEW_ENGINE_APP__;
        if (app.currentDisplayPage !== app.navigationPageOfActual(page))
          return null;
        const layer = document.querySelector(
          ".qv-engine-text-selection-layer",
        );
        const mark = document.querySelector(
          `.qv-engine-text-selection-page[data-page="${page}"] .is-search-result`,
        );
        const frame = app.renderer
          .getVisiblePageFrames()
          .find((f) => f.actualPage === page);
        if (!layer || layer.hidden || !mark || !frame) return null;
        const r = mark.getBoundingClientRect();
        const stage = app.shell.getStageElement().getBoundingClientRect();
        return r.width > 2
          ? {
              mark: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
              page: {
                left: stage.left + frame.rect.left,
                top: stage.top + frame.rect.top,
                right: stage.left + frame.rect.left + frame.rect.width,
                bottom: stage.top + frame.rect.top + frame.rect.height,
              },
            }
          : null;
      },
      { timeout: 30_000, what: "the jump and the highlight" },
      pagesWithWord[0],
    );
    // The highlight lies on the drawn page.
    assert.ok(
      hit.mark.left >= hit.page.left - 1 &&
        hit.mark.right <= hit.page.right + 1 &&
        hit.mark.top >= hit.page.top - 1 &&
        hit.mark.bottom <= hit.page.bottom + 1,
      JSON.stringify(hit),
    );
    await session.parentFrame();
    await new Promise((r) => setTimeout(r, 1500));
    await studio.shot("search-highlight");

    // Text-copy mode: a real pointer drag over the run that holds the word selects that run.
    await session.switchToFrame(FRAME);
    await session.click('[data-button-id="search"].qv-engine-toolbar-button');
    const run = await session.waitFor(
      (w) => {
        const app = window.__QV_PREVIEW_ENGINE_APP__;
        if (!app.textSelectionEnabled) app.setTextSelectionEnabled(true);
        const span = [
          ...document.querySelectorAll(
            ".qv-engine-text-selection-layer:not([hidden]) .qv-engine-text-selection-item",
          ),
        ].find((n) => n.textContent.includes(w));
        if (!span) return null;
        // The same run at the same place on two polls: the layer has settled.
        const rect = JSON.stringify(span.getBoundingClientRect().toJSON());
        if (span.id !== "lane-run" || span.dataset.laneRect !== rect) {
          span.id = "lane-run";
          span.dataset.laneRect = rect;
          return null;
        }
        // Pointer positions relative to the frame's centre (the action origin).
        const r = span.getBoundingClientRect();
        const cx = window.innerWidth / 2;
        const cy = window.innerHeight / 2;
        return {
          text: span.textContent,
          left: Math.ceil(r.left - cx) + 1,
          right: Math.floor(r.right - cx) + 4,
          y: Math.round(r.top + r.height / 2 - cy),
        };
      },
      { timeout: 30_000, what: "the text layer's run holding the word" },
      word,
    );
    // Actions are dispatched from the studio's page with the frame as origin.
    await session.parentFrame();
    const element = await session.find(FRAME);
    const at = (x) => ({
      type: "pointerMove",
      duration: 0,
      origin: { [ELEMENT_KEY]: element },
      x: Math.round(x),
      y: run.y,
    });
    const step = (run.right - run.left) / 4;
    await session.cmd("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            at(run.left),
            { type: "pointerDown", button: 0 },
            at(run.left + step),
            at(run.left + 2 * step),
            at(run.left + 3 * step),
            at(run.right),
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
    await session.cmd("DELETE", "/actions");
    await session.switchToFrame(FRAME);
    const selected = await session.waitFor(
      () => {
        const copy = document.querySelector(".qv-engine-text-selection-copy");
        return copy && !copy.hidden
          ? window.__QV_PREVIEW_ENGINE_APP__.text.layer.selectedText()
          : null;
      },
      { what: "the selection and the copy button" },
    );
    assert.equal(selected, run.text);
    // The highlight painted before the screenshot: two frames of the book's page after the selection.
    await session.settled(undefined, { what: "the selection painted" });
    await session.parentFrame();
    await studio.shot("text-selection");
    // The copy button copies through the web view's copy command.
    await session.switchToFrame(FRAME);
    await session.click(".qv-engine-text-selection-copy");
    const toast = await session.waitFor(
      () => document.querySelector(".qv-engine-toast.is-visible")?.textContent.trim() || null,
      { what: "the copy toast" },
    );
    assert.equal(toast, "复制成功");
    await session.parentFrame();
  } finally {
    await studio?.stop();
  }
});
