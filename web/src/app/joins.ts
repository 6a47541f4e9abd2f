// Loads every feature's `*.join.ts` file once, at start-up: each registers its
// readers, dialogs and menu entries with the frame's registries
// (readerRegistry, dialogRegistry, menuRegistry). A new feature adds its own
// join file; nothing here or in App.vue changes. Keep join files small: heavy
// components go in through defineAsyncComponent so they load when first shown.
import.meta.glob('../**/*.join.ts', { eager: true })
