// The library database "qv-bookshelf": books, external package texts, shelves
// and music. Every operation opens its own connection for one transaction.// Its parts live beside it; this module is their one entry point.
export {
  LIBRARY_DB_NAME,
  LIBRARY_DB_VERSION,
  openLibraryDb,
  requestToPromise,
  withLibraryStores,
  type StoreName,
  type Stores,
} from './libraryDbConnection'
export { prepareBookForStore, prepareBookForUpgrade, prepareBooksForStore, type PackageAction, type PreparedBook } from './libraryDbPrepare'
export * from './libraryDbBooks'
export * from './libraryDbShelves'
export * from './libraryDbMusic'
export * from './libraryDbUpgrade'
export * from './libraryDbComplete'
export { EXTERNAL_THRESHOLD, isLinkBookText, isVylPackageText } from './bookRecord'
