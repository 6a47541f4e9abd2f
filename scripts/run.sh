#!/usr/bin/env bash
# Builds the release programs and runs the main job. Only what changed is
# redone: npm ci when package-lock.json changed since the last install, the
# pages when a file under web/ changed since the last build, and CMake/Ninja
# rebuild the native part (embedding and link included) only from changed inputs
# (the embedder rewrites its output only when the page tree's content changed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh

if [ -f web/package.json ]; then
  # The stamps live in the git-ignored .cache/, where neither `npm ci` (which empties node_modules) nor
  # the page build (which deletes web/dist) removes them: after the test command, which does both from
  # the same inputs, the next run is incremental again.
  stamps=.cache/run
  mkdir -p "$stamps"
  lock_sum="$(sha256sum web/package-lock.json | cut -d' ' -f1)"
  installed_stamp="$stamps/web-installed-lock"
  # npm writes node_modules/.package-lock.json at the end of an install.
  if [ -f web/node_modules/.package-lock.json ] && [ "$(cat "$installed_stamp" 2>/dev/null)" = "$lock_sum" ]; then
    echo "run: web dependencies unchanged, npm ci skipped"
  else
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" >"$installed_stamp"
  fi
  # The pages are rebuilt when any input (sources, runtimes, configuration, the lock file) is newer than
  # the last build's stamp, or when web/dist holds no finished build (the build writes
  # web/dist/.qv-build-complete last).
  built_stamp="$stamps/web-built"
  changed=""
  if [ -f "$built_stamp" ]; then
    changed="$(find web \( -path web/node_modules -o -path web/dist \) -prune -o -type f -newer "$built_stamp" -print -quit)"
  fi
  if [ -f "$built_stamp" ] && [ -f web/dist/.qv-build-complete ] && [ -z "$changed" ]; then
    echo "run: pages unchanged, web build skipped"
  else
    # Stamped before the build: a file changed while it runs is newer than the stamp.
    touch "$built_stamp.new"
    (cd web && npm run build)
    mv "$built_stamp.new" "$built_stamp"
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
