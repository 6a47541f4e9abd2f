#!/usr/bin/env bash
# Builds and runs every test: formatting and lint checks, web type checks, unit and browser tests, the
# native test build (ASan + UBSan) with its unit and end-to-end tests under
# Xvfb, and a short fuzz smoke run.
# Each phase ends with a "== time:" line and the run with a table of them (scripts/timing.sh), so a
# CI log shows where the time goes.
# A failed phase does not stop the run: the phases that do not need it go on, those that do are
# skipped, and the run ends with the list of every failure and a non-zero status.
# QV_TEST_TIME_SCALE (default 3) multiplies every wait ceiling of the tests (README).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/timing.sh"
cd "$root"
jobs="${QV_JOBS:-$(nproc)}"
QV_KEEP_GOING=1

in_web() { (cd web && "$@"); }
# `needs PHASE...`: true when every named phase passed; otherwise the caller's phase is listed as skipped.
needs() {
  local what="$1" p
  shift
  for p in "$@"; do
    if phase_has_failed "$p"; then
      phase_failed "$what" "skipped: needs $p"
      return 1
    fi
  done
}

phase deps bash scripts/install-deps.sh

if [ -f web/package.json ]; then
  echo "== web: install"
  phase "web install" in_web npm ci --no-audit --no-fund --loglevel=error
fi

# Formatting and lint first: they take seconds and tell of a fault before the long builds.
if needs check "web install"; then phase check bash scripts/check.sh; fi

if [ -f web/package.json ]; then
  echo "== web: build, test"
  if needs "web build" "web install"; then phase "web build" in_web npm run build; fi
  if needs "web typecheck" "web install"; then phase "web typecheck" in_web npm run typecheck; fi
  if needs "web unit" "web install"; then phase "web unit" in_web npm run test:unit; fi
  # The browser tests read the built pages.
  if needs "web browser" "web install" "web build"; then phase "web browser" in_web npm run test:browser; fi
fi

echo "== native: configure and build (test preset)"
native_build() {
  cmake --preset test >/dev/null
  cmake --build --preset test -j "$jobs"
}
# The studio embeds the built pages.
if needs "native build" "web build"; then phase "native build" native_build; fi

echo "== native: fuzz smoke"
# Its own phases (build, run) go into the table and, when they fail, into the list of failures.
failures_before=$(wc -l <"$QV_FAILURES")
set +e
bash scripts/fuzz-smoke.sh
fuzz_status=$?
set -e
if [ "$fuzz_status" -ne 0 ] && [ "$(wc -l <"$QV_FAILURES")" -eq "$failures_before" ]; then
  phase_failed "fuzz smoke" "exit $fuzz_status"
fi

echo "== native: unit and end-to-end tests"
# GUI tests need a display: one Xvfb server and one session bus for the run (each lane case starts its
# own display and bus, so that ctest runs them side by side).
if needs ctest "native build"; then
  phase ctest xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    ctest --preset test -j "$jobs"
fi
