#!/usr/bin/env bash
# Round-trip time of a trivial call (GetCJACodes "Expense") from the page through the native
# window's bridge: the program runs under its own Xvfb display (xvfb-run -a), the page times
# ROUNDS calls one after another (the test hook QUORVEL_TEST_SELF_TEST) and reports the mean.
# usage: native_bridge_bench.sh PATH-TO-Quorvel [ROUNDS]
set -euo pipefail
program=$1
rounds=${2:-2000}
if [ -z "${QUORVEL_UNDER_XVFB:-}" ]; then
  exec env QUORVEL_UNDER_XVFB=1 xvfb-run -a bash "$0" "$@"
fi
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" LOG_LEVEL=ERROR \
  QUORVEL_TEST_SELF_TEST="$work/report.json" QUORVEL_TEST_SELF_TEST_ROUNDS="$rounds" \
  "$program" >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 1 1200); do
  [ -s "$work/report.json" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""
if [ ! -s "$work/report.json" ]; then
  echo "native bridge: no report from the page" >&2
  cat "$work/out.log" >&2
  exit 1
fi
micros=$(grep -Eo '"perCallMicroseconds":[0-9.]+' "$work/report.json" | cut -d: -f2)
printf 'call/native_bridge: %.0f us per round trip (mean of %s calls)\n' "$micros" "$rounds"
