#!/usr/bin/env bash
# A book staged through the export commands and finished with the real packer
# and reader stub: the result verifies and opens under the test run's X server.
# Usage: real_run_e2e.sh <driver> <book-dir> <studio-dir> <work-dir>
set -uo pipefail
driver=$1 book=$2 studio_dir=$3 work=$4
rm -rf "$work" && mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
out="$work/out/示例书刊.exe"
fail() { echo "FAIL: $*"; cat "$work/program.log" 2>/dev/null; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

"$driver" "$book" "$studio_dir" "$work/staging" "$out" || fail "staging and finishing"
[ -z "$(ls -A "$work/staging")" ] || fail "staging folder left behind"
"$studio_dir/resources/zeft/zeft-packer" verify --book "$out" || fail "verify"

chmod +x "$out"
ZEFT_RUNNER_TEST_LOG=1 "$out" >"$work/program.log" 2>"$work/program.err" &
pid=$!
# Polls every 0.1 s up to 30 s scaled by QV_TEST_TIME_SCALE (default 3), the one setting of all the tests' waits.
polls="$(awk -v k="${QV_TEST_TIME_SCALE:-3}" 'BEGIN { k += 0; if (k <= 0) k = 3; printf "%d", 300 * k }')"
for _ in $(seq 1 "$polls"); do
  grep -q '^shown' "$work/program.log" && grep -q $'^title\t示例书刊' "$work/program.log" && break
  kill -0 "$pid" 2>/dev/null || fail "book program ended early"
  sleep 0.1
done
grep -q '^shown' "$work/program.log" || fail "window never shown"
grep -q $'^title\t示例书刊' "$work/program.log" || fail "book page not shown"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "PASS"
