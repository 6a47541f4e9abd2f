// Bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A–U+202E,
// U+2066–U+2069): in a file or folder name they reorder how it reads
// ("report\u202Efdp.exe" shows as "reportexe.pdf"), so names the studio writes drop them.
const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g

export function stripBidiControls(text: string): string {
  return text.replace(BIDI_CONTROLS, '')
}
