#!/usr/bin/env bash
# The interface's own call and event layer in browser mode: a plain web view (no program bindings)
# opens the address that `Quorvel --serve` printed; the page finds the token in the address, runs
# its self-test over HTTP (results, exact error texts, bad arguments, unknown names, the event held
# for it on the event stream) and reports.
# usage: page_test.sh PATH-TO-Quorvel PATH-TO-shell_page_probe
set -euo pipefail
program=$1
probe=$2
if [ -z "${QUORVEL_UNDER_XVFB:-}" ]; then
  exec env QUORVEL_UNDER_XVFB=1 xvfb-run -a bash "$0" "$@"
fi
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" QUORVEL_TEST_SELF_TEST=1 \
  "$program" --serve >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/out" ] && break
  sleep 0.1
done
address=$(head -1 "$work/out")
timeout 60 "$probe" "$address" "$work/report.json" >"$work/probe.log" 2>&1 || true
kill -TERM "$pid"
wait "$pid" || true
pid=""
if [ ! -s "$work/report.json" ]; then
  echo "FAILED: no report from the page"
  cat "$work/probe.log" "$work/err"
  exit 1
fi
report=$(cat "$work/report.json")
echo "report: $report"
# The report arrives as the list of the binding's arguments, [report].
if grep -q '"ok":false' <<<"$report" || ! grep -q '^\[{"ok":true,' <<<"$report"; then
  echo "FAILED: a self-test check failed"
  exit 1
fi
test "$(grep -o '"ok":true,"detail"' <<<"$report" | wc -l)" -eq 7 || { echo "FAILED: not every check ran"; exit 1; }
echo "ok: the page's self-test passed in browser mode"
