#!/usr/bin/env bash
# gridcheck with --long and --averages against the run itself, on the benchmark data.
#
#   bash bench/gridcheck-bench.sh <build-dir> <data-dir> <runs> [<smaller-table>]
#                                                              (run-bench.sh calls it)
#
# In the data directory (the monthly files and periods.csv), one interleaved batch: the run
# (gridexposure, its averages table on a file) and gridcheck with --long and --averages (its
# audit on a file, its summary on another), each on all cores and on two (taskset -c 0,1), one of
# each per round after one untimed warm-up round, so that a slow spell of the shared machine falls
# on all of them alike. Prints the median wall times and the ratio gridcheck / run on each core
# set (the target: at most 2), gridcheck's peak resident memory on the full table and on the
# smaller one (flat in the records: the ratio stays near 1), and, with valgrind installed,
# gridcheck's instructions per record beyond loading (callgrind on the smaller table).
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: bash bench/gridcheck-bench.sh <build-dir> <data-dir> <runs> [<smaller-table>]" >&2
  exit 2
fi
run_exe=$1/gridexposure
check_exe=$1/gridcheck
data_dir=$2
runs=$3
smaller=${4:-}
cd "$data_dir"

IFS=, read -r -a header_names <"PM_Zuvo_SOUTHCA4KM.201612.csv"
value_files=()
for name in "${header_names[@]:2}"; do value_files+=("${name%$'\r'}.csv"); done
check_outputs=(check-audit.csv check-summary.txt check-long.csv check-averages.csv)
run_outputs=(run-stdout.txt "${value_files[@]}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; rm -f "${check_outputs[@]}" "${run_outputs[@]}"' EXIT

# One run of a tool on a core set and a table; prints its wall time in seconds.
time_run() {
  local tool=$1 cores=$2 table=$3 pin=() start end status=0
  if [ "$cores" = two ]; then pin=(taskset -c "0,1"); fi
  rm -f "${check_outputs[@]}" "${run_outputs[@]}"
  start=$EPOCHREALTIME
  if [ "$tool" = run ]; then
    "${pin[@]}" "$run_exe" <"$table" >run-stdout.txt 2>"$scratch/run-stderr" || status=$?
  else
    "${pin[@]}" "$check_exe" --long check-long.csv --averages check-averages.csv <"$table" \
      >check-audit.csv 2>check-summary.txt || status=$?
  fi
  end=$EPOCHREALTIME
  if [ "$status" -ne 0 ]; then
    echo "gridcheck-bench: $tool on $cores cores ended with status $status" >&2
    exit 1
  fi
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.6f\n", end - start }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for round in $(seq 0 "$runs"); do
  for tool in run check; do
    for cores in all two; do
      seconds=$(time_run "$tool" "$cores" periods.csv)
      if [ "$round" -gt 0 ]; then echo "$seconds" >>"$scratch/$tool.$cores"; fi
    done
  done
done
check_bytes=$(cat check-audit.csv | wc -c)

peak_kib() {
  /usr/bin/time -v -o "$scratch/peak" "$check_exe" --long check-long.csv \
    --averages check-averages.csv <"$1" >check-audit.csv 2>check-summary.txt || true
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/peak"
}
peak_full=$(peak_kib periods.csv)
long_bytes=$(wc -c <check-long.csv)
averages_bytes=$(wc -c <check-averages.csv)
peak_smaller=""
if [ -n "$smaller" ]; then peak_smaller=$(peak_kib "$smaller"); fi

per_record=""
if [ -n "$smaller" ] && command -v valgrind >/dev/null; then
  head -n 1 periods.csv >"$scratch/header_only.csv"
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$check_exe" --long check-long.csv \
      --averages check-averages.csv <"$1" >check-audit.csv 2>"$scratch/callgrind.log" || true
    sed -nE 's/.*Collected : ([0-9]+).*/\1/p' "$scratch/callgrind.log"
  }
  records_in_smaller=$(($(wc -l <"$smaller") - 1))
  with_records=$(instructions "$smaller")
  loading=$(instructions "$scratch/header_only.csv")
  per_record=$(((with_records - loading) / records_in_smaller))
fi

declare -A medians
for tool in run check; do
  for cores in all two; do medians[$tool.$cores]=$(median <"$scratch/$tool.$cores"); done
done
printf '%-44s %12s %12s\n' "median of $runs interleaved rounds" "all cores" "2 cores"
printf '%-44s %10.3f s %10.3f s\n' "gridexposure" "${medians[run.all]}" "${medians[run.two]}"
printf '%-44s %10.3f s %10.3f s\n' "gridcheck --long --averages" "${medians[check.all]}" \
  "${medians[check.two]}"
awk -v all="${medians[check.all]}" -v two="${medians[check.two]}" -v run_all="${medians[run.all]}" \
  -v run_two="${medians[run.two]}" 'BEGIN {
    ratio_all = all / run_all; ratio_two = two / run_two
    printf "%-44s %12.2f %12.2f   target <= 2: %s\n", "gridcheck / run", ratio_all, ratio_two,
      (ratio_all <= 2 && ratio_two <= 2) ? "met" : "MISSED"
  }'
echo "gridcheck outputs: audit $check_bytes bytes, --long $long_bytes bytes, --averages $averages_bytes bytes"
if [ -n "$peak_smaller" ]; then
  awk -v full="$peak_full" -v small="$peak_smaller" -v table="$smaller" 'BEGIN {
    printf "gridcheck peak RSS: %.1f MiB on periods.csv, %.1f MiB on %s (%.2f: flat in the records)\n",
      full / 1024, small / 1024, table, full / small
  }'
else
  awk -v full="$peak_full" 'BEGIN { printf "gridcheck peak RSS: %.1f MiB\n", full / 1024 }'
fi
if [ -n "$per_record" ]; then
  echo "gridcheck instructions per record beyond loading (callgrind, $smaller): $per_record"
fi
