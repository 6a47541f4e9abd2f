# Sourced by the test scripts: `phase NAME COMMAND...` runs a command and prints a "== time:" line with
# its wall seconds and CPU seconds (user + sys of the command and every process it waited for, as
# Bash's `time` counts them). CPU seconds do not depend on how busy the machine is; wall seconds do.
# The first script that sources this owns the record and prints a table of all phases when it exits;
# scripts it calls add their phases to the same record (QV_TIMINGS).

# A process whose parent ends without waiting for it (the studio, when the lane stops its WebDriver)
# would leave the count. The recording script therefore runs as their reaper (Linux's child
# subreaper, set before Bash starts again; Bash waits for any child it is given), so their CPU time
# counts in the phase that started them. Source this before any `cd`: the script is started again.
if [ -z "${QV_TIMINGS:-}" ] && [ -z "${QV_TIMING_REAPER:-}" ] && [ -f "${BASH_SOURCE[1]:-}" ] &&
  command -v python3 >/dev/null 2>&1; then
  export QV_TIMING_REAPER=1
  exec python3 -c 'import ctypes, os, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER, kept across exec
os.execvp(sys.argv[1], sys.argv[1:])' bash "${BASH_SOURCE[1]}" "$@"
fi

if [ -z "${QV_TIMINGS:-}" ]; then
  QV_TIMINGS="$(mktemp)"
  export QV_TIMINGS
  timing_start=$SECONDS
  timing_summary() {
    local status=$?
    if [ -s "$QV_TIMINGS" ]; then
      echo "== time: phases (wall s, CPU s = user + sys)"
      awk -F'\t' '{ cpu = $3 + $4; tw += $2; tc += cpu; printf "  %-24s %7.0f %7.0f\n", $1, $2, cpu }
                  END { printf "  %-24s %7.0f %7.0f\n", "sum", tw, tc }' "$QV_TIMINGS"
      echo "  whole run: $((SECONDS - timing_start)) s wall"
    fi
    rm -f "$QV_TIMINGS"
    exit "$status"
  }
  trap timing_summary EXIT
fi

# A failing command ends the script through the caller's `set -e` (its phase still goes into the table),
# so call `phase` as a plain command, not under `if` or `||`.
phase() {
  local name="$1"
  shift
  local TIMEFORMAT="$name"$'\t%1R\t%1U\t%1S'
  # The command keeps the caller's stderr (fd 3); only the `time` report goes to the record.
  { time "$@" 2>&3 3>&-; } 3>&2 2>>"$QV_TIMINGS"
  tail -1 "$QV_TIMINGS" |
    awk -F'\t' '{ printf "== time: %s: %.0f s wall, %.0f s CPU (%.0f user + %.0f sys)\n", $1, $2, $3 + $4, $3, $4 }'
}
