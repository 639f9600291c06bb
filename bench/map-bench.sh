#!/usr/bin/env bash
# What gridcheck's pictures cost beyond its audit, on the benchmark data.
#
#   bash bench/map-bench.sh <gridcheck> <data-dir> <runs> [<table>]     (run-bench.sh calls it)
#
# In the data directory (the monthly files and periods.csv), times three commands, each on all
# cores and on two (taskset -c 0,1): the audit alone (audit on a file, summary on another), the
# audit with --map, the audit with --map and --map-months. The runs are interleaved, one of each
# command and core set per round, after one untimed warm-up round, so that a slow spell of the
# shared machine falls on all of them alike. Prints the median wall time of each and the medians'
# differences to the audit alone; the map (--map) must cost under 1 s. With valgrind and a table
# of the data directory (a prefix of periods.csv), also the instructions of the three on that
# table (callgrind), which the machine's other work does not move.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: bash bench/map-bench.sh <gridcheck> <data-dir> <runs> [<table>]" >&2
  exit 2
fi
checker=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data_dir=$2
runs=$3
callgrind_table=${4:-}
cd "$data_dir"

variants=(audit map map_months)
declare -A options=([audit]="" [map]="--map map.png"
  [map_months]="--map map.png --map-months map-months.png")
core_sets=(all two)
pictures=(map.png map-months.png)

# One run of a variant on a core set; prints its wall time in seconds.
time_run() {
  local variant=$1 cores=$2 pin=() start end status=0
  if [ "$cores" = two ]; then pin=(taskset -c "0,1"); fi
  rm -f "${pictures[@]}"
  start=$EPOCHREALTIME
  # shellcheck disable=SC2086 # the options are words
  "${pin[@]}" "$checker" ${options[$variant]} <periods.csv >map-bench-audit.csv \
    2>map-bench-summary.txt || status=$?
  end=$EPOCHREALTIME
  if [ "$status" -ge 2 ]; then
    echo "map-bench: gridcheck ${options[$variant]} ended with status $status:" >&2
    head -n 5 map-bench-summary.txt >&2
    exit 1
  fi
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.6f\n", end - start }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; rm -f map-bench-audit.csv map-bench-summary.txt "${pictures[@]}"' EXIT
for round in $(seq 0 "$runs"); do
  for variant in "${variants[@]}"; do
    for cores in "${core_sets[@]}"; do
      seconds=$(time_run "$variant" "$cores")
      if [ "$round" -gt 0 ]; then echo "$seconds" >>"$scratch/$variant.$cores"; fi
    done
  done
done
map_bytes=$(wc -c <map.png)
months_bytes=$(wc -c <map-months.png)

printf '%-32s %12s %12s\n' "gridcheck, median of $runs" "all cores" "2 cores"
declare -A medians
for variant in "${variants[@]}"; do
  for cores in "${core_sets[@]}"; do
    medians[$variant.$cores]=$(median <"$scratch/$variant.$cores")
  done
  printf '%-32s %10.3f s %10.3f s\n' "${variant//_/ + }" "${medians[$variant.all]}" \
    "${medians[$variant.two]}"
done
for variant in map map_months; do
  awk -v name="${variant//_/ + } beyond the audit" -v all="${medians[$variant.all]}" \
    -v two="${medians[$variant.two]}" -v audit_all="${medians[audit.all]}" \
    -v audit_two="${medians[audit.two]}" -v is_map="$([ "$variant" = map ] && echo 1 || echo 0)" '
    BEGIN {
      printf "%-32s %10.3f s %10.3f s", name, all - audit_all, two - audit_two
      if (is_map) printf "   target < 1 s: %s", (all - audit_all < 1 && two - audit_two < 1) ? "met" : "MISSED"
      printf "\n"
    }'
done
echo "picture sizes: map.png $map_bytes bytes, map-months.png $months_bytes bytes"

if [ -n "$callgrind_table" ] && command -v valgrind >/dev/null; then
  instructions() {
    # shellcheck disable=SC2086 # the options are words
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$checker" ${options[$1]} \
      <"$callgrind_table" >map-bench-audit.csv 2>"$scratch/callgrind.log" || true
    sed -nE 's/.*Collected : ([0-9]+).*/\1/p' "$scratch/callgrind.log"
  }
  declare -A counts
  for variant in "${variants[@]}"; do counts[$variant]=$(instructions "$variant"); done
  echo "instructions (callgrind, $callgrind_table): audit ${counts[audit]}," \
    "--map $((counts[map] - counts[audit])) more," \
    "--map and --map-months $((counts[map_months] - counts[audit])) more"
fi
