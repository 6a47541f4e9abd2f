/**
 * The files an export-session write call carries, for fakes of the native
 * side (tests only): one for `zeft_export_write`, each entry of
 * `zeft_export_write_batch`, none for any other command.
 */
export function stagedWrites(command: string, args: Record<string, unknown>): { path: string; dataBase64: string }[] {
  if (command === 'zeft_export_write') return [{ path: String(args.path), dataBase64: String(args.dataBase64) }]
  if (command !== 'zeft_export_write_batch') return []
  const paths = args.paths as string[]
  const data = args.dataBase64 as string[]
  if (paths.length !== data.length) throw new Error('batch paths and contents differ in number')
  return paths.map((path, i) => ({ path, dataBase64: data[i] }))
}
