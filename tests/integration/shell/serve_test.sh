#!/usr/bin/env bash
# The real program in browser mode: the first line it prints is the address with the token; the
# interface and a call answer over HTTP (token required); SIGTERM ends it cleanly with both banners.
# usage: serve_test.sh PATH-TO-Quorvel
set -euo pipefail
program=$1
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# One HTTP/1.0 request over bash's /dev/tcp; prints the whole response.
request() {  # request PORT METHOD PATH [TOKEN] [BODY]
  local port=$1 method=$2 path=$3 token=${4:-} body=${5:-}
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  {
    printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\n' "$method" "$path"
    if [ -n "$token" ]; then printf 'X-Quorvel-Token: %s\r\n' "$token"; fi
    printf 'Content-Type: application/json\r\nContent-Length: %s\r\n\r\n%s' "${#body}" "$body"
  } >&3
  cat <&3
  exec 3>&-
}

mkdir -p "$work/home" "$work/config"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" LOG_LEVEL=INFO "$program" --serve >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/out" ] && break
  sleep 0.1
done
address=$(head -1 "$work/out")
check "address line first" grep -Eq '^http://127\.0\.0\.1:[0-9]+/#token=[0-9a-f]{64}$' <<<"$address"
port=$(sed -E 's|^http://127\.0\.0\.1:([0-9]+)/.*|\1|' <<<"$address")
token=${address##*token=}

check "interface served" grep -q '<title>Quorvel</title>' <<<"$(request "$port" GET /)"
call='{"method":"GetBill","args":[{"BillId":0}]}'
check "call without token refused" grep -q '^HTTP/1.[01] 403' <<<"$(request "$port" POST /api/call "" "$call")"
check "call with token answers the exact error" grep -q '{"error":"bill not found"}' \
  <<<"$(request "$port" POST /api/call "$token" "$call")"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
check "clean exit on SIGTERM" test "$status" -eq 0
check "nothing else on standard output" test "$(wc -l <"$work/out")" -eq 1
lines=$(grep '^{' "$work/err" || true)
check "start banner first" grep -q '####### Quorvel Started #######' <<<"$(head -1 <<<"$lines")"
check "stop banner last" grep -q '####### Quorvel Stopped #######' <<<"$(tail -1 <<<"$lines")"
check "token never logged" bash -c "! grep -q '$token' '$work/err'"

if [ "$failures" -ne 0 ]; then
  echo "--- standard error"
  cat "$work/err"
  exit 1
fi
