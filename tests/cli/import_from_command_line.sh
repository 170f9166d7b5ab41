#!/usr/bin/env bash
# Imports a real Clio export through the command-line front: choose the file (its path read from
# standard input), count its slips, import it into a new bill and read the bill back.
set -euo pipefail
quorvel="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DOWNLOAD_DIR="$work/downloads" TZ=America/New_York
mkdir -p "$HOME"

cat > "$work/clio.csv" <<'CSV'
Type,Date,Quantity,Activity,User,Matter,Description,Note,Price,Total,Bill,Status,Created,Updated,Rate,Billable,Expense Category
TimeEntry,09/15/2023,1.5,Court,jd,23-CR-1,"Hearing, day one",,,,,,,,,,
ExpenseEntry,09/15/2023,42,,jd,23-CR-1,Drive to court,,,,,,,,,,MILE
,,,,,,,,,,,,,,,,
TimeEntry,,2,Research,jd,23-CR-1,No date,,,,,,,,,,
CSV

fail() { echo "FAIL: $*" >&2; exit 1; }

"$quorvel" call CreateBill '{"voucherType":"CJA-20"}' > "$work/created.json" 2>/dev/null
grep -q '"BillId":0' "$work/created.json" || fail "CreateBill answered $(cat "$work/created.json")"

echo "$work/clio.csv" | "$quorvel" call SelectSlipFile '"clio"' '"CJA-20"' > "$work/selected.json" 2>/dev/null
grep -q "\"NumSlips\":3" "$work/selected.json" || fail "SelectSlipFile answered $(cat "$work/selected.json")"

echo "" | "$quorvel" call SelectSlipFile '"clio"' '"CJA-20"' > "$work/cancelled.json" 2>/dev/null
grep -q '"Filename":"","NumSlips":0' "$work/cancelled.json" || fail "a cancelled choice answered $(cat "$work/cancelled.json")"

"$quorvel" call ImportSlips 0 "\"$work/clio.csv\"" '"clio"' '"CJA-20"' > "$work/imported.json" 2>/dev/null
# Imported counts every slip added; the other counts tell which list each went to.
[ "$(cat "$work/imported.json")" = '{"Imported":3,"Services":1,"Expenses":1,"Skipped":1,"AlreadyOnBill":0}' ] || fail "ImportSlips answered $(cat "$work/imported.json")"

# The same export again adds nothing: its slips are on the bill already.
"$quorvel" call ImportSlips 0 "\"$work/clio.csv\"" '"clio"' '"CJA-20"' > "$work/again.json" 2>/dev/null
[ "$(cat "$work/again.json")" = '{"Imported":0,"Services":0,"Expenses":0,"Skipped":0,"AlreadyOnBill":3}' ] || fail "a second import answered $(cat "$work/again.json")"

"$quorvel" call GetBill '{"billId":0}' > "$work/bill.json" 2>/dev/null
grep -q '"Description":"Hearing, day one"' "$work/bill.json" || fail "the service slip is missing"
grep -q '"CJACode":"ExpensesTravelMiles","Units":42,"Rate":0.655' "$work/bill.json" || fail "the mileage slip is wrong"
grep -q '"ValidationErrors":\["Invalid date"\]' "$work/bill.json" || fail "the undated slip is not skipped"

if "$quorvel" call ImportSlips 5 "\"$work/clio.csv\"" '"clio"' '"CJA-20"' 2> "$work/error.txt" >/dev/null; then
  fail "importing into a missing bill succeeded"
fi
grep -qx "bill not found" "$work/error.txt" || fail "the error was $(cat "$work/error.txt")"

# A file that is no Clio export is refused in plain words, the reason for support beneath.
printf 'Dear client,\nplease find the bill attached.\n' > "$work/letter.txt"
if "$quorvel" call ImportSlips 0 "\"$work/letter.txt\"" '"clio"' '"CJA-20"' 2> "$work/refused.txt" >/dev/null; then
  fail "a letter was imported"
fi
grep -qF "This file is not a Clio export: it has no Clio column headings (Type, Date, Quantity, …)" "$work/refused.txt" ||
  fail "the letter was refused with $(cat "$work/refused.txt")"
grep -qF "row on line 2 has 1 fields, not 2 as the header" "$work/refused.txt" || fail "the parser's reason is missing"
echo "import from the command line: ok"
