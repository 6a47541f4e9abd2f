// The page half of the instant-open cache: per book, what a reader needs to
// open it again at once (page images of a flip book, or the whole source
// file), kept while the book's package stays the same. Inside the studio the
// entries are folders under the native cache root; in a plain browser they
// live whole in the database "qv-open-cache".
// This module is the cache's one entry point; its parts live beside it.
export * from './openCacheModel'
export { resetOpenCacheClient, currentCacheGeneration } from './openCacheState'
export * from './openCacheFiles'
export * from './openCacheEntries'
export * from './openCacheBuilders'
export * from './openCacheReaders'
export * from './openCacheManage'
export * from './openCachePageImages'
