// How the settings panel writes cache sizes.
const MIB = 1_048_576

/** One decimal below 10 MiB, none from 10 MiB on; zero is "0 MB". */
export function cacheSizeText(bytes: number): string {
  if (!(bytes > 0)) return '0 MB'
  const mib = bytes / MIB
  return `${mib < 10 ? mib.toFixed(1) : mib.toFixed(0)} MB`
}

/** A moved or freed size in whole MiB. */
export function wholeMib(bytes: number): number {
  return bytes > 0 ? Math.round(bytes / MIB) : 0
}
