#!/usr/bin/env bash
# The fast checks that run before any build: native formatting (clang-format),
# web formatting (Prettier) and web lint (ESLint with type information).
# `bash scripts/format.sh` fixes what the formatters report; lint findings
# that ESLint cannot fix itself need a hand.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source scripts/native-sources.sh

status=0
echo "== check: native formatting (clang-format-19)"
mapfile -t native < <(native_sources)
# One line per file that differs, not every changed line.
if ! report="$(clang-format-19 --dry-run --Werror "${native[@]}" 2>&1)"; then
  grep -oE '^[^:[:space:]]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2 || true
  echo "native formatting differs in the files above: run bash scripts/format.sh" >&2
  status=1
fi

echo "== check: web formatting (prettier) and lint (eslint)"
cd web
if ! npx --no-install prettier --check --log-level warn .; then
  echo "web formatting differs in the files above: run bash scripts/format.sh" >&2
  status=1
fi
# The lint cache lives in the repository's git-ignored .cache/, not in node_modules, which `npm ci`
# wipes; it is keyed on file contents, so a checkout that only touches files keeps it.
npx --no-install eslint --cache --cache-strategy content --cache-location ../.cache/eslint/ --max-warnings 0 . || status=1
exit "$status"
