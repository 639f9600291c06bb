#!/usr/bin/env bash
# gridcheck with --long and --averages against the run itself, on the benchmark data.
#
#   bash bench/gridcheck-bench.sh <build-dir> <data-dir> <runs> [<smaller-table>]
#                                                              (run-bench.sh calls it)
#
# In the data directory (the monthly files and periods.csv), one interleaved batch: the run
# (gridexposure, its averages table on a file), gridcheck with --long and --averages (its audit
# on a file, its summary on another) and gridcheck's own I/O floor (every input read warm, then
# each of gridcheck's output files' byte count written into a new file with dd bs=1M), each on
# all cores and on two (taskset -c 0,1), one of each per round after one untimed warm-up round,
# so that a slow spell of the shared machine falls on all of them alike. Prints the median wall
# times, the ratios gridcheck / its floor (targets: at most 1.3 on all cores, 2 on two) and
# gridcheck / run (at most 2), gridcheck's peak resident memory on the full table and on the
# smaller one (flat in the records: the ratio stays near 1), and, with valgrind installed,
# gridcheck's instructions per record beyond loading (callgrind on the smaller table; target at
# most 3,000) and those of its loading.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: bash bench/gridcheck-bench.sh <build-dir> <data-dir> <runs> [<smaller-table>]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
run_exe=$build_dir/gridexposure
check_exe=$build_dir/gridcheck
data_dir=$2
runs=$3
smaller=${4:-}
cd "$data_dir"

IFS=, read -r -a header_names <"PM_Zuvo_SOUTHCA4KM.201612.csv"
value_files=()
for name in "${header_names[@]:2}"; do value_files+=("${name%$'\r'}.csv"); done
check_outputs=(check-audit.csv check-summary.txt check-long.csv check-averages.csv)
run_outputs=(run-stdout.txt "${value_files[@]}")

floor_outputs=()
for output in "${check_outputs[@]}"; do floor_outputs+=("check_floor.$output"); done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; rm -f "${check_outputs[@]}" "${run_outputs[@]}" "${floor_outputs[@]}"' EXIT

# One run of a tool on a core set and a table; prints its wall time in seconds.
time_run() {
  local tool=$1 cores=$2 table=$3 pin=() start end status=0
  if [ "$cores" = two ]; then pin=(taskset -c "0,1"); fi
  rm -f "${check_outputs[@]}" "${run_outputs[@]}" "${floor_outputs[@]}"
  start=$EPOCHREALTIME
  if [ "$tool" = run ]; then
    "${pin[@]}" "$run_exe" <"$table" >run-stdout.txt 2>"$scratch/run-stderr" || status=$?
  elif [ "$tool" = floor ]; then
    "${pin[@]}" bash "$scratch/check_floor.sh" || status=$?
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

# gridcheck's floor: its inputs read (warm), then as many bytes as each of its output files of
# the full table holds written into a new file of its own, in writes of 1 MiB.
"$check_exe" --long check-long.csv --averages check-averages.csv <periods.csv >check-audit.csv \
  2>check-summary.txt || true
{
  echo "cat PM_Zuvo_*CA4KM.*.csv periods.csv > /dev/null"
  for output in "${check_outputs[@]}"; do
    echo "dd if=/dev/zero of=check_floor.$output bs=1M count=$(wc -c <"$output") iflag=count_bytes" \
      "status=none"
  done
} >"$scratch/check_floor.sh"
check_bytes=$(wc -c <check-audit.csv)

for round in $(seq 0 "$runs"); do
  for tool in run check floor; do
    for cores in all two; do
      seconds=$(time_run "$tool" "$cores" periods.csv)
      if [ "$round" -gt 0 ]; then echo "$seconds" >>"$scratch/$tool.$cores"; fi
    done
  done
done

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
for tool in run check floor; do
  for cores in all two; do medians[$tool.$cores]=$(median <"$scratch/$tool.$cores"); done
done
printf '%-44s %12s %12s\n' "median of $runs interleaved rounds" "all cores" "2 cores"
printf '%-44s %10.3f s %10.3f s\n' "gridexposure" "${medians[run.all]}" "${medians[run.two]}"
printf '%-44s %10.3f s %10.3f s\n' "gridcheck --long --averages" "${medians[check.all]}" \
  "${medians[check.two]}"
printf '%-44s %10.3f s %10.3f s\n' "gridcheck's I/O floor" "${medians[floor.all]}" \
  "${medians[floor.two]}"
awk -v all="${medians[check.all]}" -v two="${medians[check.two]}" -v run_all="${medians[run.all]}" \
  -v run_two="${medians[run.two]}" -v floor_all="${medians[floor.all]}" \
  -v floor_two="${medians[floor.two]}" 'BEGIN {
    floor_ratio_all = all / floor_all; floor_ratio_two = two / floor_two
    printf "%-44s %12.2f %12.2f   targets <= 1.3, <= 2: %s\n", "gridcheck / its I/O floor",
      floor_ratio_all, floor_ratio_two,
      (floor_ratio_all <= 1.3 && floor_ratio_two <= 2) ? "met" : "MISSED"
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
  awk -v per_record="$per_record" -v loading="$loading" -v table="$smaller" 'BEGIN {
    printf "gridcheck instructions per record beyond loading (callgrind, %s): %d   target <= 3000: %s\n",
      table, per_record, per_record <= 3000 ? "met" : "MISSED"
    printf "gridcheck instructions of loading: %.1f M\n", loading / 1e6
  }'
fi
