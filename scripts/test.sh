#!/usr/bin/env bash
# Builds and runs every test: formatting and lint checks, web type checks, unit and browser tests, the
# native test build (ASan + UBSan) with its unit and end-to-end tests under
# Xvfb, and a short fuzz smoke run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${QV_JOBS:-$(nproc)}"

bash scripts/install-deps.sh

if [ -f web/package.json ]; then
  echo "== web: install"
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi

# Formatting and lint first: they take seconds and fail before the long builds.
bash scripts/check.sh

if [ -f web/package.json ]; then
  echo "== web: build, test"
  (cd web && npm run build && npm test)
fi

echo "== native: configure and build (test preset)"
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"

echo "== native: fuzz smoke"
bash scripts/fuzz-smoke.sh

echo "== native: unit and end-to-end tests"
# GUI tests need a display: one Xvfb server and one session bus for the run.
xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --preset test -j "$jobs"
