#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, bounded
# time (QV_FUZZ_SECONDS, default 20), as many at once as there are cores.
# Long runs: QV_FUZZ_SECONDS=600 bash scripts/fuzz-smoke.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/timing.sh"
cd "$root"
secs="${QV_FUZZ_SECONDS:-20}"
jobs="${QV_JOBS:-$(nproc)}"
fuzz_build() {
  cmake --preset fuzz >/dev/null
  # Only the fuzz binaries and what they link, not the programs and tools of the tree.
  cmake --build --preset fuzz -j "$jobs" --target qv_fuzz_targets
}
phase "fuzz build" fuzz_build
mapfile -t targets < <(find build/fuzz -type f -executable -name 'fuzz_*' | sort)
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz-smoke: no fuzz targets"; exit 0; fi

run_one() {
  local t="$1" name corpus src_seeds
  name="$(basename "$t")"
  corpus="build/fuzz/corpus/$name"; mkdir -p "$corpus"
  local seeds=()
  src_seeds="$(find . -path ./build -prune -o -path ./web/node_modules -prune -o -type d -path "*/fuzz/seeds/${name#fuzz_}" -print | head -1)"
  [ -n "$src_seeds" ] && seeds+=("$src_seeds")
  if "$t" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1; then
    echo "fuzz-smoke: $name ran ${secs}s clean"
  else
    tail -50 "build/fuzz/$name.log"
    echo "fuzz-smoke: $name FAILED"
    return 1
  fi
}

run_all() {
  local pids=() failed=0 t p
  for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
    run_one "$t" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  if [ "$failed" -ne 0 ]; then
    echo "fuzz-smoke: failures"
    return 1
  fi
}
phase "fuzz run" run_all
echo "fuzz-smoke: ${#targets[@]} targets ran clean"
