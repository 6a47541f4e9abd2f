// Opening a shelf book as a 3D flip-book in the studio, shared by the reader cases.
import { endNewBookFlash } from "./studio.mjs";

/** The runtime's shown page and page count, once it reports them (runs in the studio page). */
export const shownPage = () => {
  const w = document.querySelector("iframe.qv-runtime-frame")?.contentWindow;
  if (!w || typeof w.__qvGetCurrentDisplayPage !== "function") return null;
  const page = w.__qvGetCurrentDisplayPage();
  const total = w.__qvGetDisplayedPageCount();
  return page >= 1 && total >= 1 ? { page, total } : null;
};

// A short-lived notice may lie over a button for a moment: try the click again.
export async function clickWhenFree(session, css) {
  for (let attempt = 0; ; attempt += 1) {
    try {
      await session.click(css);
      return;
    } catch (error) {
      if (attempt >= 20 || !/intercepted/.test(String(error?.message)))
        throw error;
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

/**
 * Imports one file through the import menu; answers the first shelf book's id. The new book's flash
 * is ended unless `keepFlash` (a case about the hop itself).
 */
export async function importFirstBook(session, file, { keepFlash = false } = {}) {
  await clickWhenFree(session, '[data-testid="import-menu-button"]');
  await session.sendKeys('[data-testid="book-file-input"]', file);
  const id = await session.waitFor(
    () =>
      document
        .getElementById("app")
        ._vnode.component.exposed.shelfState()
        .pages.flat()[0]?.id ?? null,
    { timeout: 240_000, what: "the import" },
  );
  if (!keepFlash) await endNewBookFlash(session);
  return id;
}

/**
 * Opens a book as a 3D flip-book (the first opening of a PDF asks; the choice
 * is remembered for the next) and waits until the runtime shows it, its
 * loading screen gone and the reader ready. Answers the shown page.
 */
export async function openAsFlipbook(studio, id) {
  const { session } = studio;
  await studio.exposed(`app.openBook(${JSON.stringify(id)})`);
  const asked = await session.waitFor(
    () =>
      document.querySelector("#pdf-choice-title")?.textContent ===
      "选择打开方式"
        ? "asked"
        : document.querySelector('[data-testid="image-book-reader"]')
          ? "open"
          : null,
    { what: "the choice dialog or the reader" },
  );
  if (asked === "asked")
    await clickWhenFree(
      session,
      '[data-testid="pdf-choice"] [data-mode="flip"]',
    );
  await session.waitFor(
    () =>
      document.querySelector('[data-testid="image-book-reader"]')?.dataset
        .loaded === "1",
    { timeout: 60_000, what: "the runtime frame to load" },
  );
  const shown = await session.waitFor(shownPage, {
    timeout: 120_000,
    what: "the runtime to show the book",
  });
  await session.waitFor(
    () => {
      const frame = document.querySelector("iframe.qv-runtime-frame");
      return (
        frame?.contentDocument?.getElementById("qv-preview-loading")?.dataset
          .state === "hidden" &&
        frame.contentWindow.__QV_PREVIEW_ENGINE_APP__?.ready === true
      );
    },
    { timeout: 60_000, what: "the runtime's loading screen to go" },
  );
  return shown;
}
