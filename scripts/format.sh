#!/usr/bin/env bash
# Rewrites what scripts/check.sh reports: native code through clang-format,
# web code through Prettier, then the lint findings ESLint can fix itself.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/native-sources.sh

mapfile -t native < <(native_sources)
clang-format-19 -i "${native[@]}"
cd web
npx --no-install prettier --write --log-level warn .
# Prettier settles a few inline-element layouts only on a second pass.
mapfile -t again < <(npx --no-install prettier --list-different . || true)
if [ "${#again[@]}" -gt 0 ]; then npx --no-install prettier --write --log-level warn "${again[@]}"; fi
npx --no-install eslint --cache --cache-strategy content --cache-location ../.cache/eslint/ --fix . || {
  echo "eslint: the findings above need a hand" >&2
  exit 1
}
