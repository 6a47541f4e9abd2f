// Not green yet: an e-book reader package run as a book program shows its
// reader but not the book's text, because the book program's content policy
// (connect-src 'self') refuses the e-book engine's reads of blob: addresses.
// Runs the reader-programs case with the e-book's first page required.
process.env.QV_E2E_EBOOK_PAGE = '1'
await import('../cases/reader-programs.mjs')
