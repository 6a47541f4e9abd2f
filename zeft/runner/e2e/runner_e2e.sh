#!/usr/bin/env bash
# End-to-end tests of the reader stub under the test run's X server.
# Usage: runner_e2e.sh <case> <zeft-runner> <pack_fixture> <x11_close> <book-dir> <work-dir>
# (for the case "runtime", <book-dir> is the built 3D runtime tree web/dist/qv-3dbook-runtime)
# Reads what the program shows through its test switch ZEFT_RUNNER_TEST_LOG=1.
set -uo pipefail
case_name=$1 runner=$2 pack=$3 xclose=$4 book=$5 work=$6
rm -rf "$work" && mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0"
export XDG_RUNTIME_DIR="$work/runtime" ZEFT_RUNNER_TEST_LOG=1 QV_TEST_DIALOG_LOG="$work/dialogs.log"
log="$work/stdout.log"
session_root="$XDG_RUNTIME_DIR/qv-tmp/ZEFT-WebView2"

fail() { echo "FAIL: $*"; echo "--- program output"; cat "$log" 2>/dev/null; kill "$pid" 2>/dev/null; exit 1; }
# Every wait below polls every 0.1 s up to a ceiling written for an ordinary machine and scaled by
# QV_TEST_TIME_SCALE (default 3), the one setting of all the tests' waits.
polls() {  # seconds: the number of 0.1 s polls in that ceiling, scaled
  awk -v s="$1" -v k="${QV_TEST_TIME_SCALE:-3}" 'BEGIN { k += 0; if (k <= 0) k = 3; printf "%d", s * k * 10 }'
}
wait_for() {  # pattern, seconds
  for _ in $(seq 1 "$(polls "$2")"); do grep -q -- "$1" "$log" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# The log is emptied here, not only by the background job's redirection:
# otherwise a wait_for right after start can still find the last run's lines.
start() { : >"$log"; "$@" >"$log" 2>"$work/stderr.log" & pid=$!; }
close_and_check_cleanup() {
  for _ in $(seq 1 "$(polls 10)"); do "$xclose" close "$pid" && break; sleep 0.1; done
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status after closing"
  grep -q '^closed' "$log" || fail "close path not taken"
  # The clean-up copy removes the session folder once this process has ended.
  for _ in $(seq 1 "$(polls 30)"); do
    [ -z "$(ls -A "$session_root" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  fail "session folder left behind: $(ls -A "$session_root")"
}

case "$case_name" in
  book)
    "$pack" "$book" "$runner" "$work/book-program" "Fixture Book" || fail "packing the fixture"
    start "$work/book-program"
    wait_for $'^title\tE2E ' 60 || fail "no result title"
    grep -q $'^title\tE2E PASS' "$log" || fail "page checks: $(grep $'^title\tE2E' "$log")"
    wait_for '^shown' 10 || fail "window never shown"
    [ -n "$(ls -A "$session_root")" ] || fail "no session folder while running"
    import -window root "$work/screenshot.png" || fail "screenshot"
    close_and_check_cleanup
    ;;
  timeout)
    mkdir -p "$work/hang"
    # The page is busy past the load time-out, so it reports ready too late.
    printf '<!doctype html><title>late</title><script>const end = Date.now() + 17000; while (Date.now() < end) {}</script>' >"$work/hang/index.html"
    "$pack" "$work/hang" "$runner" "$work/book-program" "Hang Book" || fail "packing the fixture"
    start "$work/book-program"
    wait_for $'^title\tHang Book - 加载失败' 60 || fail "no time-out title"
    wait_for '^shown' 10 || fail "window never shown"
    import -window root "$work/screenshot.png" || fail "screenshot"
    close_and_check_cleanup
    ;;
  no-package)
    start "$runner"
    wait_for '^startup-error' 60 || fail "no start-up error window"
    grep -q $'^startup-error\t无法打开电子书' "$log" || fail "wrong start-up message"
    for _ in $(seq 1 "$(polls 30)"); do "$xclose" visible "$pid" && break; sleep 0.1; done
    "$xclose" visible "$pid" || fail "start-up error window not visible"
    import -window root "$work/screenshot.png" || fail "screenshot"
    close_and_check_cleanup
    ;;
  not-a-file)
    # A FIFO as the book: the start-up error window comes at once (no open that
    # waits for a writer), and SIGTERM ends it through the clean-up path.
    mkfifo "$work/pipe" || fail "mkfifo"
    start "$runner" --book "$work/pipe"
    wait_for '^startup-error' 30 || fail "no start-up error window for a FIFO"
    grep -q $'^startup-error\t无法打开电子书' "$log" || fail "wrong start-up message"
    grep -q 'not a regular file' "$log" || fail "the message does not say why"
    for _ in $(seq 1 "$(polls 30)"); do "$xclose" visible "$pid" && break; sleep 0.1; done
    "$xclose" visible "$pid" || fail "start-up error window not visible"
    kill -s TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
    grep -q '^closed' "$log" || fail "close path not taken after SIGTERM"
    for _ in $(seq 1 "$(polls 30)"); do [ -z "$(ls -A "$session_root" 2>/dev/null)" ] && break; sleep 0.1; done
    [ -z "$(ls -A "$session_root" 2>/dev/null)" ] || fail "session folder left behind after SIGTERM"
    ;;
  requests)
    # A recording xdg-open on PATH receives the link; the save dialog's test seam answers.
    mkdir -p "$work/bin"
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened.txt"\n' "$work" >"$work/bin/xdg-open"
    chmod +x "$work/bin/xdg-open"
    export PATH="$work/bin:$PATH" QV_TEST_SAVE_PATH="$work/saved.txt"
    "$pack" "$(dirname "$0")/requests" "$runner" "$work/book-program" "Requests Book" || fail "packing the fixture"
    start "$work/book-program"
    wait_for $'^title\tFS true/true,false/false' 60 || fail "full-screen notifications"
    wait_for $'^fullscreen\toff' 10 && grep -q $'^fullscreen\ton' "$log" || fail "window full screen not switched"
    # The page's request at load opened nothing; the links open in answer to a real click.
    wait_for '^refused-link' 20 || fail "the link at load was not refused"
    [ ! -e "$work/opened.txt" ] || fail "opened without a click: $(cat "$work/opened.txt")"
    wid=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
    [ -n "$wid" ] || fail "no window to click"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove --sync $((X + 40)) $((Y + 40)) click 1 >>"$work/xdotool.log" 2>&1
    for _ in $(seq 1 "$(polls 30)"); do [ -s "$work/opened.txt" ] && break; sleep 0.1; done
    [ "$(cat "$work/opened.txt")" = "https://example.com/a%20b" ] || fail "link opened as: $(cat "$work/opened.txt" 2>/dev/null)"
    grep -q $'^message-box\t无法打开链接\t为安全起见，仅允许打开 http、https 或 mailto 链接。' "$work/dialogs.log" || fail "no refusal of the file link"
    grep -q $'^save-dialog\t保存附件\tReport_ 2024_.txt\t文件\t\*.txt' "$work/dialogs.log" || fail "save dialog: $(cat "$work/dialogs.log")"
    [ "$(cat "$work/saved.txt")" = "attachment body" ] || fail "attachment not saved"
    import -window root "$work/screenshot.png" || fail "screenshot"
    close_and_check_cleanup
    ;;
  reader-requests)
    # The exported 3D reader as a book program: its download dialog saves a book file
    # through the stub, its home button opens a link outside, its full-screen button
    # switches the window. The book's configuration script drives the reader.
    runtime_tree=$book
    [ -f "$runtime_tree/export-entry.html" ] || fail "no built 3D runtime at $book (run npm run build in web/)"
    mkdir -p "$work/bin" "$work/rt/assets/downloads" "$work/rt/assets/pages"
    printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s/opened.txt"\n' "$work" >"$work/bin/xdg-open"
    chmod +x "$work/bin/xdg-open"
    export PATH="$work/bin:$PATH" QV_TEST_SAVE_PATH="$work/saved.txt"
    cp -r "$runtime_tree/." "$work/rt/"
    mv "$work/rt/export-entry.html" "$work/rt/index.html"
    printf 'reader attachment' >"$work/rt/assets/downloads/notes.txt"
    cp "$(dirname "$0")/reader-requests/page.svg" "$work/rt/assets/pages/p1.svg"
    cp "$(dirname "$0")/reader-requests/page.svg" "$work/rt/assets/pages/p2.svg"
    cp "$(dirname "$0")/reader-requests/book-config.js" "$work/rt/assets/book-config.js"
    "$pack" "$work/rt" "$runner" "$work/book-program" "Runtime Book" || fail "packing the runtime"
    start "$work/book-program"
    wait_for $'^title\tRT click-fullscreen' 90 || fail "reader steps: $(grep $'^title' "$log" | tail -3)"
    wait_for '^refused-link' 20 || fail "the home address opened by the script was not refused"
    [ ! -e "$work/opened.txt" ] || fail "opened without a click: $(cat "$work/opened.txt")"
    wid=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
    [ -n "$wid" ] || fail "no window to click"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    echo "clicking window $wid at $X,$Y size ${WIDTH}x$HEIGHT" >>"$work/xdotool.log"
    # Near the window's corner: the default test screen (640x480) may cut the window off.
    xdotool mousemove --sync $((X + 40)) $((Y + 40)) click 1 >>"$work/xdotool.log" 2>&1
    wait_for $'^title\tRT fullscreen' 20 || fail "full screen not reported: $(grep $'^title' "$log" | tail -3)"
    wait_for $'^fullscreen\ton' 10 || fail "window not full screen"
    for _ in $(seq 1 "$(polls 30)"); do [ -s "$work/opened.txt" ] && break; sleep 0.1; done
    [ "$(cat "$work/opened.txt")" = "https://example.com/home" ] || fail "link opened as: $(cat "$work/opened.txt" 2>/dev/null)"
    grep -q $'^save-dialog\t保存附件\tnotes.txt' "$work/dialogs.log" || fail "save dialog: $(cat "$work/dialogs.log")"
    [ "$(cat "$work/saved.txt")" = "reader attachment" ] || fail "attachment not saved"
    import -window root "$work/screenshot.png" || fail "screenshot"
    close_and_check_cleanup
    ;;
  large)
    # A resource of several chunks reaches the page whole while it is sent as
    # it is read; with a chunk past the first damaged, the page's read fails
    # instead of ending with a body (the answer had already started).
    mkdir -p "$work/large"
    head -c $((13 * 1024 * 1024 + 5)) /dev/urandom >"$work/large/large.bin"
    expected="LARGE $((13 * 1024 * 1024 + 5)) $(sha256sum "$work/large/large.bin" | cut -d' ' -f1)"
    cat >"$work/large/index.html" <<'HTML'
<!doctype html><title>large</title><script>
fetch('large.bin').then(r => r.arrayBuffer()).then(b => crypto.subtle.digest('SHA-256', b).then(d => {
  document.title = 'LARGE ' + b.byteLength + ' ' + [...new Uint8Array(d)].map(x => x.toString(16).padStart(2, '0')).join('');
})).catch(e => { document.title = 'LARGE error ' + e; });
</script>
HTML
    "$pack" "$work/large" "$runner" "$work/book-program" "Large Book" || fail "packing the fixture"
    start "$work/book-program"
    wait_for $'^title	LARGE ' 90 || fail "no result title"
    grep -q $'^title	'"$expected"'$' "$log" || fail "page got: $(grep $'^title	LARGE' "$log")"
    close_and_check_cleanup
    # The stub comes first, then the data in path order (index.html, large.bin):
    # 11 MiB into the data lies in large.bin's third chunk.
    cp "$work/book-program" "$work/damaged-program"
    at=$(($(stat -c %s "$runner") + 11 * 1024 * 1024))
    byte=$(od -An -tu1 -j "$at" -N1 "$work/damaged-program" | tr -d ' ')
    printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$work/damaged-program" bs=1 seek="$at" conv=notrunc status=none
    cmp -s "$work/book-program" "$work/damaged-program" && fail "damage not written"
    start "$work/damaged-program"
    wait_for $'^title	LARGE ' 90 || fail "no result title for the damaged book"
    grep -q $'^title	LARGE error' "$log" || fail "damaged book's page got: $(grep $'^title	LARGE' "$log")"
    close_and_check_cleanup
    ;;
  signals)
    # Ended by a signal, the program takes the same clean-up path as a closed window.
    "$pack" "$book" "$runner" "$work/book-program" "Fixture Book" || fail "packing the fixture"
    for sig in TERM INT HUP; do
      start "$work/book-program"
      wait_for '^shown' 60 || fail "window never shown ($sig)"
      [ -n "$(ls -A "$session_root")" ] || fail "no session folder while running ($sig)"
      kill -s "$sig" "$pid"
      status=0
      wait "$pid" || status=$?
      [ "$status" -eq 0 ] || fail "exit status $status after SIG$sig"
      grep -q '^closed' "$log" || fail "close path not taken after SIG$sig"
      for _ in $(seq 1 "$(polls 30)"); do [ -z "$(ls -A "$session_root" 2>/dev/null)" ] && break; sleep 0.1; done
      [ -z "$(ls -A "$session_root" 2>/dev/null)" ] || fail "session folder left behind after SIG$sig"
    done
    ;;
  runtime)
    # The built 3D runtime as an export lays it out, with a generated 12-page book;
    # runtime/check.js (appended to the book's configuration) reports what the reader shows.
    [ -f "$book/export-entry.html" ] || fail "no built 3D runtime at $book (run npm run build in web/)"
    tree="$work/tree"
    mkdir -p "$tree/assets/pages"
    cp -r "$book/." "$tree/"
    cp "$book/export-entry.html" "$tree/index.html"
    colours=(5f8a45 3ad79c 6a7fbd d17a2c 9b4fb8 c9c24a 4a9fc9 c94a6a 7ac94a 4a4ac9 c9874a 4ac9b8)
    pages=""
    for i in $(seq 1 12); do
      convert -size 210x297 "xc:#${colours[$((i - 1))]}" "$tree/assets/pages/p$i.png" || fail "page image $i"
      pages+="${pages:+,}{\"page\":$i,\"base\":\"../assets/pages/p$i.png\",\"baseWidth\":210,\"baseHeight\":297}"
    done
    printf 'window.__QV_BOOK_CONFIG__ = {"title":"Runtime Book","flipSpeed":3,"backgroundMode":"static","backgroundColor":"#1b2230","enableSound":false,"backgroundMusicUrl":"","appIconUrl":"","pdfImageManifest":{"pageCount":12,"pages":[%s]}};\n' "$pages" >"$tree/assets/book-config.js"
    cat "$(dirname "$0")/runtime/check.js" >>"$tree/assets/book-config.js"
    "$pack" "$tree" "$runner" "$work/book-program" "Runtime Book" || fail "packing the runtime book"
    start "$work/book-program"
    wait_for $'^title\tE2E ' 120 || fail "no result title"
    wait_for '^shown' 10 || fail "window never shown"
    import -window root "$work/screenshot.png" || fail "screenshot"
    grep -q $'^title\tE2E PASS' "$log" || fail "reader checks: $(grep $'^title\tE2E' "$log")"
    close_and_check_cleanup
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
