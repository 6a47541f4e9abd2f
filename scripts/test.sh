#!/usr/bin/env bash
# Builds and runs every test: formatting and lint checks, web type checks, unit and browser tests, the
# native test build (ASan + UBSan) with its unit and end-to-end tests under
# Xvfb, and a short fuzz smoke run.
# Each phase ends with a "== time:" line and the run with a table of them (scripts/timing.sh), so a
# CI log shows where the time goes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/timing.sh"
cd "$root"
jobs="${QV_JOBS:-$(nproc)}"

in_web() { (cd web && "$@"); }

phase deps bash scripts/install-deps.sh

if [ -f web/package.json ]; then
  echo "== web: install"
  phase "web install" in_web npm ci --no-audit --no-fund --loglevel=error
fi

# Formatting and lint first: they take seconds and fail before the long builds.
phase check bash scripts/check.sh

if [ -f web/package.json ]; then
  echo "== web: build, test"
  phase "web build" in_web npm run build
  phase "web typecheck" in_web npm run typecheck
  phase "web unit" in_web npm run test:unit
  phase "web browser" in_web npm run test:browser
fi

echo "== native: configure and build (test preset)"
native_build() {
  cmake --preset test >/dev/null
  cmake --build --preset test -j "$jobs"
}
phase "native build" native_build

echo "== native: fuzz smoke"
bash scripts/fuzz-smoke.sh

echo "== native: unit and end-to-end tests"
# GUI tests need a display: one Xvfb server and one session bus for the run.
phase ctest xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  ctest --preset test -j "$jobs"
