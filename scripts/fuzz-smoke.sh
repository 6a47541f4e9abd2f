#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, bounded
# time (QV_FUZZ_SECONDS, default 20). Long runs: QV_FUZZ_SECONDS=600.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
secs="${QV_FUZZ_SECONDS:-20}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${QV_JOBS:-$(nproc)}"
mapfile -t targets < <(find build/fuzz -type f -executable -name 'fuzz_*' | sort)
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz-smoke: no fuzz targets"; exit 0; fi
for t in "${targets[@]}"; do
  name="$(basename "$t")"
  corpus="build/fuzz/corpus/$name"; mkdir -p "$corpus"
  seeds=()
  src_seeds="$(find . -path ./build -prune -o -type d -path "*/fuzz/seeds/${name#fuzz_}" -print | head -1)"
  [ -n "$src_seeds" ] && seeds+=("$src_seeds")
  echo "fuzz-smoke: $name for ${secs}s"
  "$t" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1 \
    || { tail -50 "build/fuzz/$name.log"; echo "fuzz-smoke: $name FAILED"; exit 1; }
done
echo "fuzz-smoke: ${#targets[@]} targets ran clean"
