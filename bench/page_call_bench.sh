#!/usr/bin/env bash
# Round-trip time of a trivial call (GetCJACodes "Expense") made by the interface page itself, under
# its own Xvfb display (xvfb-run -a): through the native window's bridge, and through browser mode
# from a plain web view (the test helper shell_page_probe). The page times ROUNDS calls one after
# another (the test hook QUORVEL_TEST_SELF_TEST) and reports the mean; the summary prints the ratio.
# usage: page_call_bench.sh PATH-TO-Quorvel PATH-TO-shell_page_probe [ROUNDS]
set -euo pipefail
program=$1
probe=$2
rounds=${3:-1000}
if [ -z "${QUORVEL_UNDER_XVFB:-}" ]; then
  exec env QUORVEL_UNDER_XVFB=1 xvfb-run -a bash "$0" "$@"
fi
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" LOG_LEVEL=ERROR

wait_for() {  # wait_for FILE: until the file has content or the program has ended
  for _ in $(seq 1 1200); do
    [ -s "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
stop() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}
mean() { grep -Eo '"perCallMicroseconds":[0-9.]+' "$1" | cut -d: -f2; }

QUORVEL_TEST_SELF_TEST="$work/native.json" QUORVEL_TEST_SELF_TEST_ROUNDS="$rounds" "$program" >"$work/native.log" 2>&1 &
pid=$!
wait_for "$work/native.json" || { echo "native bridge: no report from the page" >&2; cat "$work/native.log" >&2; exit 1; }
stop

QUORVEL_TEST_SELF_TEST=1 "$program" --serve >"$work/address" 2>"$work/serve.log" &
pid=$!
wait_for "$work/address" || { echo "browser mode did not start" >&2; exit 1; }
timeout 300 "$probe" "$(head -1 "$work/address")" "$work/browser.json" "$rounds" >/dev/null 2>&1 || true
stop
[ -s "$work/browser.json" ] || { echo "browser mode: no report from the page" >&2; cat "$work/serve.log" >&2; exit 1; }

native=$(mean "$work/native.json")
browser=$(mean "$work/browser.json")
printf 'page/native_bridge: %.0f us per call (mean of %s)\n' "$native" "$rounds"
printf 'page/browser_mode:  %.0f us per call (mean of %s)\n' "$browser" "$rounds"
awk -v b="$browser" -v n="$native" 'BEGIN { if (n > 0) printf "page/browser_mode / page/native_bridge: %.1f\n", b / n }'
