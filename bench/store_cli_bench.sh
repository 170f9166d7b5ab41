#!/usr/bin/env bash
# The bill store from the command line, as a user's largest imports meet it: a 200,000-row Clio
# export imported into a new bill (`Quorvel call ImportSlips`), then that bill read back
# (`Quorvel call GetBill`, the whole store read and the bill printed). Each is one process, timed by
# /usr/bin/time: CPU time (user + system) and peak memory. The import is set against Python's csv
# module merely splitting the same file into rows, timed the same way in this same run. The three
# run in turn five times over, each import into a fresh store, and each figure is the median of its
# five: a moment when the machine is slow then meets all three alike, and no one moment decides.
#
#   bash bench/store_cli_bench.sh [path/to/Quorvel] [repetitions]
#
# The settings folder is a private temporary one, removed at the end.
set -euo pipefail

quorvel="$(realpath "${1:-build/bin/Quorvel}")"
repetitions="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DOWNLOAD_DIR="$work/downloads"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DOWNLOAD_DIR"
csv="$work/clio-200000.csv"

# The same rows as bench/import_bench.cpp makes: services, expenses, mileage, an empty row now and then.
python3 - "$csv" <<'PY'
import sys
rows = ["Type,Date,Quantity,Activity,User,Matter,Description,Note,Price,Total,Bill,Status,Created,"
        "Updated,Rate,Non-billable,Expense Category"]
categories = ["Court", "Research", "Interview", "Travel"]
for i in range(200000):
    month, day = 1 + i % 12, 1 + i % 28
    if i % 50 == 49:
        rows.append(",,,,,,,,,,,,,,,,")
    elif i % 5 == 4:
        mile = i % 10 == 9
        rows.append(f"ExpenseEntry,{month:02}/{day:02}/2023,{42 if mile else 3},,jd,2023-CR-{i % 97},"
                    f"\"{'Drive to court' if mile else 'Copies of discovery'}, receipt {i}\",,"
                    f"{'' if mile else '12.50'},,,,,,,,{'MILE' if mile else 'Copies'}")
    else:
        rows.append(f"TimeEntry,{month:02}/{day:02}/2023,{1 + i % 7}.{(i % 4) * 25},{categories[i % 4]},jd,"
                    f"2023-CR-{i % 97},\"Work on the case, item {i}\",,,,,,,,,,")
with open(sys.argv[1], "w", newline="") as f:
    f.write("\n".join(rows) + "\n")
PY

# Runs a command with its output discarded; sets cpu (seconds, user + system) and peak (MB).
measure() {
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null
  read -r user system kilobytes <"$work/time"
  cpu="$(python3 -c "print(f'{$user + $system:.2f}')")"
  peak="$((kilobytes / 1024))"
}

results="$work/results"
: >"$results"
for ((run = 0; run < repetitions; run++)); do
  rm -rf "$XDG_CONFIG_HOME/Quorvel"
  "$quorvel" call CreateBill '{"VoucherType":"CJA-20"}' >/dev/null
  measure "$quorvel" call ImportSlips 0 "\"$csv\"" '"clio"' '"CJA-20"'
  import_cpu=$cpu import_peak=$peak
  store_bytes="$(stat -c %s "$XDG_CONFIG_HOME/Quorvel/bills.qvl")"
  measure "$quorvel" call GetBill '{"BillId":0}'
  get_cpu=$cpu get_peak=$peak
  measure python3 -c 'import csv, sys
for row in csv.reader(open(sys.argv[1], newline="")): pass' "$csv"
  echo "$import_cpu $import_peak $cpu $get_cpu $get_peak $store_bytes" >>"$results"
done

python3 - "$results" <<'PY'
import statistics, sys
runs = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
import_cpu, import_peak, python_cpu, get_cpu, get_peak, store_bytes = (statistics.median(c) for c in zip(*runs))
ratios = sorted(r[0] / r[2] for r in runs)
store_mb = store_bytes / 1e6
def mark(ok): return "met" if ok else "MISSED"
print(f"medians of {len(runs)} runs")
print(f"Quorvel call ImportSlips (200,000 rows): {import_cpu:.2f} s CPU, {import_peak:.0f} MB peak")
print(f"python3 csv module splitting the file:  {python_cpu:.2f} s CPU")
print(f"  ImportSlips / python csv (CPU): {import_cpu / python_cpu:.2f}   (goal <= 1)  {mark(import_cpu <= python_cpu)}"
      f"   (each run: {', '.join(f'{r:.2f}' for r in ratios)})")
print(f"Quorvel call GetBill ({store_mb:.1f} MB store): {get_cpu:.2f} s CPU, {get_peak:.0f} MB peak")
print(f"  CPU  {get_cpu:.2f} s   (goal < 0.3 s)   {mark(get_cpu < 0.3)}")
print(f"  peak {get_peak:.0f} MB   (goal < 150 MB)  {mark(get_peak < 150)}")
PY
