#!/usr/bin/env bash
# Builds the release programs and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
if [ -f web/package.json ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error && npm run build)
fi
cmake --preset release >/dev/null
cmake --build --preset release -j "${QV_JOBS:-$(nproc)}"

bin=build/release
if [ -x "$bin/studio/qv-daverazez" ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$bin/studio/qv-daverazez" "$@"
  fi
  exec "$bin/studio/qv-daverazez" "$@"
fi

# Until the studio is built, the main job packs the sample book and verifies it.
out="$root/build/sample-book"
"$bin/zeft/packer/zeft-packer" pack --input samples/book --runner "$bin/zeft/runner/zeft-runner" --output "$out"
"$bin/zeft/packer/zeft-packer" verify --book "$out"
