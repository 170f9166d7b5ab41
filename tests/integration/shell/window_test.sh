#!/usr/bin/env bash
# The real program in its native window under Xvfb: the window's title, size and minimum size; the
# page's self-test (bound calls with results and exact error texts, bad arguments, an event emitted
# before the page existed, the open-file dialog chosen from and cancelled with the keyboard); a
# clean close, with both banners in the log, when the user closes the window and on SIGTERM; GTK
# and WebKit loaded only for a window, and a clear reason when their library is missing.
# usage: window_test.sh PATH-TO-Quorvel PATH-TO-shell_close_window
set -euo pipefail
program=$1
close_window=$2
if [ -z "${QUORVEL_UNDER_XVFB:-}" ]; then
  exec env QUORVEL_UNDER_XVFB=1 xvfb-run -a bash "$0" "$@"
fi

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

mkdir -p "$work/home" "$work/config"
pick="$work/home/export.csv"
echo "Date,Hours" >"$pick"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" LOG_LEVEL=DEBUG \
  QUORVEL_TEST_SELF_TEST="$work/report.json" QUORVEL_TEST_SELF_TEST_ROUNDS=20 \
  QUORVEL_TEST_SELF_TEST_OPEN_FILE="$pick" \
  "$program" >"$work/out.log" 2>&1 &
pid=$!

# Waits for the dialog of that title, focuses it and types KEYS... (xdotool arguments).
answer_dialog() {
  local title=$1 wid=""
  shift
  for _ in $(seq 1 300); do
    wid=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  if [ -z "$wid" ]; then
    echo "FAILED: no dialog \"$title\""
    return 1
  fi
  sleep 0.5
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  xdotool "$@"
}
answer_dialog "Self-test pick" key ctrl+l sleep 0.3 type --delay 10 "$pick" && sleep 0.3 && xdotool key Return || true
answer_dialog "Self-test cancel" key Escape || true

for _ in $(seq 1 300); do
  [ -s "$work/report.json" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/report.json" ]; then
  echo "FAILED: no self-test report from the page"
  cat "$work/out.log"
  exit 1
fi
echo "report: $(cat "$work/report.json")"

info=$(xwininfo -name Quorvel)
check "window 1100 wide" grep -q "Width: 1100" <<<"$info"
check "window 720 high" grep -q "Height: 720" <<<"$info"
hints=$(xprop -name Quorvel WM_NORMAL_HINTS _NET_WM_NAME)
check "minimum size 1000 by 700" grep -q "program specified minimum size: 1000 by 700" <<<"$hints"
check "title Quorvel" grep -q '_NET_WM_NAME(UTF8_STRING) = "Quorvel"' <<<"$hints"

report=$(cat "$work/report.json")
check "every self-test check passed" grep -q '\],"ok":true,' <<<"$report"
check "nine checks reported" test "$(grep -o '"ok":true}' <<<"$report" | wc -l)" -eq 9
check "held event delivered" grep -q '"name":"held event","ok":true' <<<"$report"

# The user closes the window.
"$close_window" "$(xdotool search --name '^Quorvel$' | head -1)"
status=0
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
check "the window closed" bash -c "! kill -0 $pid 2>/dev/null"
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || status=$?
pid=""
check "clean exit when the window is closed" test "$status" -eq 0

# At info level and above, the run's own lines begin and end with the banners.
lines=$(grep '^{' "$work/out.log" | grep -v '"level":"DEBUG"' || true)
check "start banner first" grep -q '"msg":"####### Quorvel Started #######"' <<<"$(head -1 <<<"$lines")"
check "stop banner last" grep -q '"msg":"####### Quorvel Stopped #######"' <<<"$(tail -1 <<<"$lines")"
check "shutdown hook ran" grep -q '"func":"App.shutdown"' "$work/out.log"
check "no shutdown error" bash -c "! grep -q 'Shutdown error' '$work/out.log'"

# SIGTERM closes the window the same way.
HOME="$work/home" XDG_CONFIG_HOME="$work/config" LOG_LEVEL=INFO "$program" >"$work/term.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  xdotool search --name '^Quorvel$' >/dev/null 2>&1 && break
  sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
check "clean exit on SIGTERM" test "$status" -eq 0
check "stop banner after SIGTERM" grep -q '####### Quorvel Stopped #######' "$work/term.log"

# Only a window loads GTK and WebKit: a call loads neither, not even later.
HOME="$work/home" XDG_CONFIG_HOME="$work/config" LD_DEBUG=files "$program" call GetBills >/dev/null 2>"$work/loaded.log"
check "a call loads the C library" grep -q 'file=libc\.so' "$work/loaded.log"
check "a call loads no GTK or WebKit" bash -c "! grep -Eq 'file=[^ ]*(gtk|webkit|quorvel-window)' '$work/loaded.log'"

# Without its window library beside it the program says why no window opens, and what to do.
mkdir "$work/alone"
cp "$program" "$work/alone/"
status=0
HOME="$work/home" XDG_CONFIG_HOME="$work/config" "$work/alone/$(basename "$program")" >"$work/alone.log" 2>&1 || status=$?
check "no window library: a failed start" test "$status" -eq 1
check "no window library: the reason given" \
  grep -q 'cannot open the window (its libraries did not load: .*libquorvel-window.so.*`Quorvel --serve`' "$work/alone.log"

if [ "$failures" -ne 0 ]; then
  echo "--- program output"
  cat "$work/out.log" "$work/term.log"
  exit 1
fi
