#!/usr/bin/env bash
# Builds the release programs and runs the main job. Only what changed is
# redone: npm ci when package-lock.json changed since the last install, the
# pages when a file under web/ changed since the last build, and CMake/Ninja
# rebuild the native part (embedding and link included) only from changed inputs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

if [ -f web/package.json ]; then
  lock_sum="$(sha256sum web/package-lock.json | cut -d' ' -f1)"
  installed_stamp=web/node_modules/.qv-installed-lock
  if [ -d web/node_modules ] && [ "$(cat "$installed_stamp" 2>/dev/null)" = "$lock_sum" ]; then
    echo "run: web dependencies unchanged, npm ci skipped"
  else
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" > "$installed_stamp"
  fi
  # The pages are rebuilt when any input (sources, runtimes, configuration,
  # the lock file) is newer than the last build's stamp.
  built_stamp=web/dist/.qv-built
  changed=""
  if [ -f "$built_stamp" ]; then
    changed="$(find web \( -path web/node_modules -o -path web/dist \) -prune -o -type f -newer "$built_stamp" -print -quit)"
  fi
  if [ -f "$built_stamp" ] && [ -z "$changed" ]; then
    echo "run: pages unchanged, web build skipped"
  else
    (cd web && npm run build)
    touch "$built_stamp"
  fi
fi
cmake --preset release >/dev/null
cmake --build --preset release -j "${QV_JOBS:-$(nproc)}"

bin=build/release
if [ -x "$bin/studio/qv-daverazez" ]; then
  studio=("$bin/studio/qv-daverazez" "$@")
  # Without a session bus of the desktop, the studio gets a private one that
  # ends with it (and takes the helper daemons it started along).
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then studio=(dbus-run-session -- "${studio[@]}"); fi
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display, the studio runs under xvfb-run (invisible; end it with Ctrl+C)"
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "${studio[@]}"
  fi
  exec "${studio[@]}"
fi

# Until the studio is built, the main job packs the sample book and verifies it.
out="$root/build/sample-book"
"$bin/zeft/packer/zeft-packer" pack --input samples/book --runner "$bin/zeft/runner/zeft-runner" --output "$out"
"$bin/zeft/packer/zeft-packer" verify --book "$out"
