/** A refusal of a hostile book that importers and readers show as is instead of falling back. */
export class BookRefusedError extends Error {}
