# Sourced by the test scripts: `phase NAME COMMAND...` runs a command and prints a "== time:" line with
# its wall seconds and CPU seconds (user + sys of the command and every process it waited for, as
# Bash's `time` counts them). CPU seconds do not depend on how busy the machine is; wall seconds do.
# The first script that sources this owns the record and prints a table of all phases when it exits;
# scripts it calls add their phases to the same record (QV_TIMINGS), and their failed phases to the list
# of failures (QV_FAILURES) that the table ends with.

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
  QV_FAILURES="$(mktemp)"
  export QV_TIMINGS QV_FAILURES
  timing_start=$SECONDS
  timing_summary() {
    local status=$?
    if [ -s "$QV_TIMINGS" ]; then
      echo "== time: phases (wall s, CPU s = user + sys)"
      awk -F'\t' '{ cpu = $3 + $4; tw += $2; tc += cpu; printf "  %-24s %7.0f %7.0f\n", $1, $2, cpu }
                  END { printf "  %-24s %7.0f %7.0f\n", "sum", tw, tc }' "$QV_TIMINGS"
      echo "  whole run: $((SECONDS - timing_start)) s wall"
    fi
    if [ -s "$QV_FAILURES" ]; then
      echo "== failed:"
      sed 's/^/  /; s/\t/: /' "$QV_FAILURES"
      [ "$status" -ne 0 ] || status=1
    fi
    if [ -s "$QV_TIMINGS" ]; then
      local failed passed
      failed=$(cut -f1 "$QV_FAILURES" | sort -u | wc -l)
      passed=$(cut -f1 "$QV_TIMINGS" | sort -u | grep -cvxF -f <(cut -f1 "$QV_FAILURES") || true)
      echo "phases: $passed passed, $failed failed"
    fi
    rm -f "$QV_TIMINGS" "$QV_FAILURES"
    exit "$status"
  }
  trap timing_summary EXIT
fi
# A script started on its own with a record but no list of failures (set by hand).
if [ -z "${QV_FAILURES:-}" ]; then QV_FAILURES=/dev/null; fi

# `phase NAME COMMAND...` runs the command in a subshell with `set -e` (so a shell function stops at its
# first failing step, as a script would) and always records its row. A failed phase is added to the
# failures; then `phase` returns its status, which ends a caller under `set -e`, unless the caller set
# QV_KEEP_GOING=1: then the run goes on and the table's closing list fails it at the end. Call `phase`
# as a plain command, not under `if` or `||` (Bash would switch `set -e` off inside it).
phase() {
  local name="$1"
  shift
  local TIMEFORMAT="$name"$'\t%1R\t%1U\t%1S'
  local status=0 errexit=0
  case $- in *e*) errexit=1 ;; esac
  set +e
  # The command keeps the caller's stderr (fd 3); only the `time` report goes to the record.
  # (`time ( … ) 2>&3` would send the report along with the command's stderr: hence the inner braces.)
  { time { (
    set -e
    "$@"
  ) 2>&3 3>&-; }; } 3>&2 2>>"$QV_TIMINGS"
  status=$?
  [ "$errexit" -eq 0 ] || set -e
  tail -1 "$QV_TIMINGS" |
    awk -F'\t' '{ printf "== time: %s: %.0f s wall, %.0f s CPU (%.0f user + %.0f sys)\n", $1, $2, $3 + $4, $3, $4 }'
  if [ "$status" -ne 0 ]; then
    phase_failed "$name" "exit $status"
    [ "${QV_KEEP_GOING:-0}" = 1 ] || return "$status"
  fi
  return 0
}

# Records a failure (or a phase skipped because one it needs failed) in the closing list.
phase_failed() {
  printf '%s\t%s\n' "$1" "$2" >>"$QV_FAILURES"
  echo "== failed: $1 ($2)" >&2
}

# True when the named phase failed (for skipping the phases that need it).
phase_has_failed() {
  cut -f1 "$QV_FAILURES" | grep -qxF -- "$1"
}
