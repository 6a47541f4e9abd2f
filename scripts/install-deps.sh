#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mapfile -t wanted < <(grep -v '^\s*#' "$here/debian-packages.txt" | sed 's/\s.*//' | grep -v '^$')
# Node.js may come from another source that already ships npm.
if ! command -v node >/dev/null 2>&1; then wanted+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then wanted+=(npm); fi
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all Debian packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Another package install (an unattended upgrade, a second terminal) may hold the package lock: apt-get
# then ends at once with status 100. Wait for the lock, bounded (QV_APT_LOCK_WAIT seconds, default 600),
# and say so; any other failure stands.
lock_wait="${QV_APT_LOCK_WAIT:-600}"
apt_with_lock_wait() {
  local waited=0 status err
  err="$(mktemp)"
  while true; do
    status=0
    $SUDO apt-get "$@" 2> >(tee "$err" >&2) || status=$?
    wait $! 2>/dev/null || true # the tee has written everything
    if [ "$status" -eq 0 ] || ! grep -qiE 'could not get lock|unable to (acquire|lock)' "$err"; then
      rm -f "$err"
      return "$status"
    fi
    if [ "$waited" -ge "$lock_wait" ]; then
      echo "install-deps: the package lock is still held after ${waited} s; giving up" >&2
      rm -f "$err"
      return "$status"
    fi
    echo "install-deps: another program holds the package lock; waiting (${waited} s of ${lock_wait} s)" >&2
    sleep 5
    waited=$((waited + 5))
  done
}
apt_with_lock_wait update -qq
apt_with_lock_wait install -y -qq --no-install-recommends "${missing[@]}"
