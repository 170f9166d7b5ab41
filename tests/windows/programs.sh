#!/usr/bin/env bash
# The Windows programs under Wine, as a user's machine without the WebView2 runtime would run them:
# the version, the command line (bills, imports of every source's export, the bill's statement,
# settings files the Linux build reads with the same key), browser mode with its token, the clear
# exit of both programs when no window can be made, and the installer's silent install and
# uninstall.
#
# Usage: programs.sh WINDOWS-BUILD LINUX-BUILD OUTPUT-FOLDER; WINEPREFIX must name a prefix made by
# the caller (scripts/windows-test). Each check prints one line; the script fails at the first
# check that does not hold.
set -euo pipefail

build="$1"
linux="$2"
out="$3"
wine=/usr/lib/wine/wine64
here="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$out"
version="$(sed -n 's/^project(Quorvel VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# The text of a program's output file without Windows line ends.
text() { tr -d '\r' <"$1"; }
# A Unix path as the Windows programs see it (Wine's Z: drive is the root folder).
windowsPath() { echo "Z:$1" | tr '/' '\\'; }
# Text as a JSON string (enough for paths: backslashes and quotes escaped).
json() { printf '"%s"' "$(printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')"; }

user="$(id -un)"
localAppData="$WINEPREFIX/drive_c/users/$user/AppData/Local"
settings="$localAppData/Quorvel"

# Runs the Windows program ($1, a path) with the other arguments; output into files, never pipes.
runWindows() {
  local name="$1"
  shift
  timeout 120 "$wine" "$@" >"$out/$name.out" 2>"$out/$name.err"
}

quorvel="$build/bin/Quorvel.exe"
browser="$build/bin/QuorvelSecureBrowser.exe"

# --- The version -------------------------------------------------------------------------------
runWindows version "$quorvel" --version || fail "Quorvel.exe --version exited with $?"
[ "$(text "$out/version.out")" = "Quorvel $version" ] || fail "--version printed '$(text "$out/version.out")'"
echo "Quorvel.exe --version: Quorvel $version"

# --- Bills on the command line, in %LOCALAPPDATA%\Quorvel, readable by the Linux build ----------
rm -rf "$settings"
runWindows create "$quorvel" call CreateBill '{"voucherType":"CJA-20"}' || fail "CreateBill: $(text "$out/create.err")"
grep -q '"BillId":0' "$out/create.out" || fail "CreateBill answered $(text "$out/create.out")"
[ -f "$settings/bills.qvl" ] || fail "no bills file in %LOCALAPPDATA%\\Quorvel"
if runWindows missing "$quorvel" call GetBill '{"billId":7}'; then fail "GetBill of a missing bill succeeded"; fi
[ "$(text "$out/missing.err")" = "bill not found" ] || fail "a missing bill gave '$(text "$out/missing.err")'"
XDG_CONFIG_HOME="$localAppData" HOME="$out/linux-home" "$linux/bin/Quorvel" call GetBills >"$out/linux-bills.out" \
  2>"$out/linux-bills.err" || fail "the Linux build could not read the Windows settings: $(cat "$out/linux-bills.err")"
grep -q '"VoucherType":"CJA-20"' "$out/linux-bills.out" || fail "the Linux build read $(cat "$out/linux-bills.out")"
echo "Quorvel.exe call: a bill made, its settings file read by the Linux build"

# --- Imports of each source's export ---------------------------------------------------------
samples="$out/samples"
mkdir -p "$samples"
printf '%s\r\n' \
  'Type,Date,Quantity,Activity,User,Matter,Description,Note,Price,Total,Bill,Status,Created,Updated,Rate,Billable,Expense Category' \
  'TimeEntry,09/15/2023,1.5,Court,jd,23-CR-1,"Hearing, day one",,,,,,,,,,' \
  'ExpenseEntry,09/15/2023,42,,jd,23-CR-1,Drive to court,,,,,,,,,,MILE' >"$samples/clio.csv"
printf '%s\n' 'Kind,,,,,,,,,,,,,,' \
  'Time,,,09-15-2023,,,Research,,,,,2.25,,,Memo' \
  'Expense,,,09-15-2023,,,Mileage,,0.5,,,10,,,' >"$samples/timesolv.csv"
tab() { local IFS=$'\t'; echo "$*"; }
{
  tab header '' '' '' '' '' '' '' '' '' '' '' '' '' '' '' '' '' '' ''
  tab '' '' '' '' '' '' '' Call Timed '' Phone '' '' '' 9/15/2023 '' '' '' ' 2:45 ' ''
  tab '' '' '' '' '' '' '' '' Mileage '' Mileage '' '' '' 9/15/2023 '' '' 12 '' 3
} >"$samples/billings-pro.txt"
printf '%s\n' ',,Transaction Date,,,,,,,,,,,,,,,,,,,' \
  ',Time,09/15/2023,,01:30:59,,,,,,,,Court,,,,,,,,,Plea' \
  ',Exp,9/15/2023,,,,2,4.5,,,,,,,,,,,,,,' >"$samples/sage-timeslips.csv"
# Our Excel template for CJA-20 vouchers, as the Linux build writes it.
excel="$linux/templates/nembra-CJA20-template.xlsx"
[ -f "$excel" ] || fail "no Excel template at $excel"

check_import() {  # check_import SOURCE FILE EXPECTED-SLIPS
  local source="$1" file="$2" expected="$3"
  runWindows "import-$source" "$quorvel" call ImportSlips 0 "$(json "$(windowsPath "$file")")" "\"$source\"" '"CJA-20"' ||
    fail "importing the $source export: $(text "$out/import-$source.err")"
  runWindows "bill-$source" "$quorvel" call GetBill '{"billId":0}' || fail "GetBill after the $source import"
  local slips
  slips="$(text "$out/bill-$source.out" | grep -o '"CJACode":' | wc -l)"
  [ "$slips" = "$expected" ] || fail "the $source export gave $slips slips in the bill, not $expected"
}
check_import clio "$samples/clio.csv" 2
check_import timesolv "$samples/timesolv.csv" 4
check_import billings-pro "$samples/billings-pro.txt" 6
check_import sage-timeslips "$samples/sage-timeslips.csv" 8
runWindows "import-excel" "$quorvel" call ImportSlips 0 "$(json "$(windowsPath "$excel")")" '"excel"' '"CJA-20"' ||
  fail "importing the Excel template: $(text "$out/import-excel.err")"
echo "Quorvel.exe call: the Clio, TimeSolv, Billings Pro and Sage Timeslips exports and the Excel template imported"

# --- The bill's itemized statement, in the Downloads folder ------------------------------------
# Wine links the prefix's Downloads folder to the home folder: the statement goes to one of the
# prefix's own instead.
downloads="$WINEPREFIX/drive_c/users/$user/Downloads"
rm -f "$downloads"
mkdir -p "$downloads"
for copy in "" " (2)"; do
  runWindows statement "$quorvel" call ExportBillStatement '{"BillId":0}' ||
    fail "ExportBillStatement: $(text "$out/statement.err")"
  [ "$(text "$out/statement.out")" = "\"C:\\\\users\\\\$user\\\\Downloads\\\\Itemized statement CJA-20$copy.xlsx\"" ] ||
    fail "ExportBillStatement answered $(text "$out/statement.out")"
  [ "$(head -c 2 "$downloads/Itemized statement CJA-20$copy.xlsx")" = PK ] || fail "the statement$copy is no workbook"
done
echo "Quorvel.exe call ExportBillStatement: the statement saved in Downloads, and again beside it"

# --- Browser mode: calls answered with the token, refused without ------------------------------
"$wine" "$quorvel" --serve --no-browser >"$out/serve.out" 2>"$out/serve.err" &
serving=$!
trap 'kill "$serving" 2>/dev/null || true' EXIT
address=""
for _ in $(seq 1 200); do
  address="$(text "$out/serve.out" | head -n 1)"
  [ -n "$address" ] && break
  sleep 0.1
done
[[ "$address" =~ ^http://127\.0\.0\.1:([0-9]+)/#token=([0-9a-f]+)$ ]] || fail "browser mode printed '$address'"
port="${BASH_REMATCH[1]}"
token="${BASH_REMATCH[2]}"
answer="$(curl -sS --max-time 20 -X POST -H "X-Quorvel-Token: $token" -H 'Content-Type: application/json' \
  --data '{"method":"GetBills","args":[]}' "http://127.0.0.1:$port/api/call")"
[[ "$answer" == *'"result":'* ]] || fail "a call with the token was answered '$answer'"
status="$(curl -s -o /dev/null -w '%{http_code}' --max-time 20 -X POST -H 'Content-Type: application/json' \
  --data '{"method":"GetBills","args":[]}' "http://127.0.0.1:$port/api/call")"
[ "$status" = 403 ] || fail "a call without the token was answered with status $status"
page="$(curl -sS --max-time 20 "http://127.0.0.1:$port/")"
[[ "$page" == *'<div id="app">'* ]] || fail "the interface's page was not served"
# Ended from outside: under Wine without a display no stop request reaches a windowed program
# (no console events, and each process has a desktop of its own, so its windows cannot be asked to
# close); the stop requests are those of the platform layer, for a real Windows session.
kill "$serving" 2>/dev/null || true
wait "$serving" 2>/dev/null || true
trap - EXIT
echo "Quorvel.exe --serve: the interface served, calls answered with the token, 403 without"

# --- The update check over HTTPS, against the Linux build's stand-in vendor service -------------
# Its certificate authority is trusted through the same setting as on Linux; the stand-in writes
# the network settings (the service's address by name, and the shared secret) where Quorvel.exe
# reads them, with the Linux build's key.
certificates="$out/vendor-certificates"
bash "$here/tests/fixtures/vendor-service/make-cert.sh" "$certificates" >/dev/null
mkfifo "$out/vendor-input"
XDG_CONFIG_HOME="$localAppData" HOME="$out/linux-home" "$linux/bin/vendor_service_serve" "$certificates" \
  '{"win":{"latest":{"version":"3.4","url":""}}}' localhost <"$out/vendor-input" >"$out/vendor.out" 2>"$out/vendor.err" &
vendor=$!
exec 3>"$out/vendor-input"  # the stand-in answers until this closes
trap 'exec 3>&-; kill "$vendor" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$out/vendor.out" ] && break
  sleep 0.1
done
[ -s "$out/vendor.out" ] || fail "the stand-in vendor service did not start: $(cat "$out/vendor.err")"
QUORVEL_EXTRA_CA_FILE="$(windowsPath "$certificates/ca.pem")" \
  runWindows update "$quorvel" call GetLatestVersionAbove '"v3.3.0"' || fail "the update check failed: $(text "$out/update.err")"
[ "$(text "$out/update.out")" = '"v3.4.0"' ] || fail "the update check answered '$(text "$out/update.out")'"
if QUORVEL_EXTRA_CA_FILE= runWindows update-untrusted "$quorvel" call GetLatestVersionAbove '"v3.3.0"'; then
  fail "the update check trusted the stand-in without its certificate authority"
fi
if grep -q "InterfaceTestSecret" "$out/update.out" "$out/update.err" "$out/update-untrusted.err"; then
  fail "the shared secret was printed"
fi
exec 3>&-
wait "$vendor" 2>/dev/null || true
trap - EXIT
echo "Quorvel.exe call GetLatestVersionAbove: the newer version from the stand-in over HTTPS; refused without its authority"

# --- No WebView2 runtime: both programs say so and exit ---------------------------------------
status=0
runWindows window "$quorvel" || status=$?
[ "$status" = 1 ] || fail "Quorvel.exe without WebView2 exited with $status"
text "$out/window.err" | grep -q "Microsoft Edge WebView2 Runtime is required: " ||
  fail "Quorvel.exe without WebView2 said '$(text "$out/window.err")'"
status=0
QUORVEL_LINK_PORT=0 runWindows secure-browser "$browser" || status=$?
[ "$status" = 1 ] || fail "QuorvelSecureBrowser.exe without WebView2 exited with $status"
text "$out/secure-browser.err" | grep -q "Microsoft Edge WebView2 Runtime is required: " ||
  fail "QuorvelSecureBrowser.exe without WebView2 said '$(text "$out/secure-browser.err")'"
echo "Quorvel.exe and QuorvelSecureBrowser.exe without WebView2: the runtime named, exit status 1"

# --- The installer ----------------------------------------------------------------------------
installer="$build/QuorvelSetup-$version.exe"
[ -f "$installer" ] || fail "no installer at $installer"
installed="$localAppData/Programs/Quorvel"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel'
runWindows install "$installer" /S || fail "the silent install exited with $?"
for _ in $(seq 1 100); do
  [ -f "$installed/Uninstall.exe" ] && break
  sleep 0.2
done
for file in Quorvel.exe QuorvelSecureBrowser.exe libwebview.dll ThirdPartyNotices.txt Uninstall.exe; do
  [ -f "$installed/$file" ] || fail "the install left no $file in %LOCALAPPDATA%\\Programs\\Quorvel"
done
# The licences of the libraries inside the programs: UTF-8 with a byte-order mark and Windows line
# ends (for Notepad), and a section for each library and for each npm package inside the interface,
# headed by its name and version, holding its licence with the copyright holders' names.
notices="$installed/ThirdPartyNotices.txt"
if grep -qv $'\r$' "$notices"; then fail "ThirdPartyNotices.txt has lines without Windows line ends"; fi
first="$(head -n 1 "$notices" | tr -d '\r')"
[ "$first" = $'\xef\xbb\xbf''Quorvel includes the following software. Their licences follow.' ] ||
  fail "ThirdPartyNotices.txt begins '$first'"
# The text of the section headed NAME and a version, up to the next section.
section() {
  awk -v name="$1" '
    { sub(/\r$/, "") }
    /^=+$/ { if (inside) rules++; afterRule = 1; next }
    !inside && afterRule && $0 ~ ("^" name "[ ,].*[0-9]") { inside = 1 }
    { afterRule = 0 }
    inside && rules < 2 { print }' "$notices"
}
while read -r component holder; do
  [[ "$(section "$component")" == *"$holder"* ]] ||
    fail "ThirdPartyNotices.txt has no section on $component with its licence ($holder)"
done <<'LIBRARIES'
libzip Dieter Baron
pugixml Arseny Kapoulkine
libxlsxwriter John McNamara
cpp-httplib yhirose
zlib Jean-loup Gailly
webview Serge Zaitsev
RapidJSON Milo Yip
nlohmann/json Niels Lohmann
date Howard Hinnant
winpthreads Lockless Inc.
react Facebook, Inc.
react-dom Facebook, Inc.
react-bootstrap Stephen J. Collings
bootstrap The Bootstrap Authors
bootstrap-icons The Bootstrap Authors
@fontsource/montserrat SIL OPEN FONT LICENSE Version 1.1
@fontsource/montserrat The Montserrat Project Authors
@fontsource/cormorant-sc SIL OPEN FONT LICENSE Version 1.1
@fontsource/cormorant-sc The Cormorant Project Authors
LIBRARIES
# Only the npm packages of which the built interface holds something: neither the packages of types
# nor the build's tools, nor a dependency the bundle leaves out entirely.
for absent in @types/react csstype loose-envify vite react-stately; do
  [ -z "$(section "$absent")" ] || fail "ThirdPartyNotices.txt has a section on $absent, which is not inside the programs"
done
# The key as a .reg file (reg query prints nothing into a file under Wine); its text is UTF-16.
exported="$out/uninstall-entry.reg"
for _ in $(seq 1 50); do
  runWindows registry "$wine" reg export "$key" "$(windowsPath "$exported")" /y || true
  [ -s "$exported" ] && break
  sleep 0.2
done
[ -s "$exported" ] || fail "no uninstall entry for the user"
iconv -f UTF-16 -t UTF-8 "$exported" | tr -d '\r' | grep -q '^"DisplayName"="Quorvel' ||
  fail "the uninstall entry reads: $(iconv -f UTF-16 -t UTF-8 "$exported")"
runWindows installed-version "$installed/Quorvel.exe" --version || fail "the installed Quorvel.exe --version failed"
[ "$(text "$out/installed-version.out")" = "Quorvel $version" ] || fail "the installed program printed '$(text "$out/installed-version.out")'"
runWindows installed-call "$installed/Quorvel.exe" call GetBills || fail "a call of the installed program failed"
grep -q '"VoucherType":"CJA-20"' "$out/installed-call.out" || fail "the installed program read $(text "$out/installed-call.out")"
echo "QuorvelSetup-$version.exe /S: installed for the user, registered, the installed program runs, the libraries' licences beside it"

runWindows uninstall "$installed/Uninstall.exe" /S || fail "the silent uninstall exited with $?"
# The uninstaller copies itself elsewhere and returns before the files are gone.
for _ in $(seq 1 150); do
  [ -e "$installed" ] || break
  sleep 0.2
done
[ ! -e "$installed/ThirdPartyNotices.txt" ] || fail "the uninstall left ThirdPartyNotices.txt"
[ ! -e "$installed" ] || fail "the uninstall left $(ls "$installed")"
# reg's exit status is not to be trusted under Wine: an entry exists when its export has content.
removed=""
for _ in $(seq 1 50); do
  rm -f "$out/after-uninstall.reg"
  runWindows registry-after "$wine" reg export "$key" "$(windowsPath "$out/after-uninstall.reg")" /y || true
  if [ ! -s "$out/after-uninstall.reg" ]; then
    removed=yes
    break
  fi
  sleep 0.2
done
[ -n "$removed" ] || fail "the uninstall entry is still there"
[ -f "$settings/bills.qvl" ] || fail "the uninstall removed the user's settings"
echo "Uninstall.exe /S: the program and its entry removed, the user's settings kept"
