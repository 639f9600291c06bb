#!/usr/bin/env bash
# What gridcheck's person tables (--windows, --persons, --history) cost beyond its audit, on the
# benchmark data.
#
#   bash bench/persons-bench.sh <gridcheck> <data-dir> <runs> [<smaller-table>]
#                                                              (run-bench.sh calls it)
#
# In the data directory (the monthly files and periods.csv), a windows file of one window per id
# of the table: 9 months from two months before the record's start, like a pregnancy that begins
# before a move (every id of the benchmark's table has one record). One interleaved batch: the
# audit alone (audit and summary on files) and the audit with --windows, --persons and
# --history, each on all cores and on two (taskset -c 0,1), one of each per round after one
# untimed warm-up round. Prints the median wall times and what the person tables add, as a part
# of the audit's own time (the target: at most 0.5). Then gridcheck's peak resident memory with
# and without the person tables on the full table and on the smaller one, the memory they add
# per id, and the same with windows of 36 months instead of 9 (the memory follows the ids, not
# the months: the ratio stays near 1). With valgrind and the smaller table, the instructions the
# person tables add per record (callgrind), which the machine's other work does not move.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: bash bench/persons-bench.sh <gridcheck> <data-dir> <runs> [<smaller-table>]" >&2
  exit 2
fi
checker=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data_dir=$2
runs=$3
smaller=${4:-}
cd "$data_dir"

outputs=(persons-audit.csv persons-summary.txt persons-persons.csv persons-history.csv)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; rm -f "${outputs[@]}"' EXIT

# One window per record of `table`, of `months` months from two months before its start.
make_windows() {
  local table=$1 months=$2 out=$3
  awk -F, -v months="$months" 'NR == 1 { print "idnumber,window,first,last"; next }
    {
      first = $2 * 12 + $3 - 1 - 2; last = first + months - 1
      printf "%s,pregnancy,%04d-%02d,%04d-%02d\n", $1, int(first / 12), first % 12 + 1,
        int(last / 12), last % 12 + 1
    }' "$table" >"$out"
}
make_windows periods.csv 9 "$scratch/windows.csv"
make_windows periods.csv 36 "$scratch/windows-36.csv"
if [ -n "$smaller" ]; then make_windows "$smaller" 9 "$scratch/windows-smaller.csv"; fi

# The command line of a variant: the audit alone, or with the person tables of `windows`.
arguments_of() {
  local variant=$1 windows=${2:-$scratch/windows.csv}
  if [ "$variant" = persons ]; then
    echo "--windows $windows --persons persons-persons.csv --history persons-history.csv"
  fi
}

# One run of a variant on a core set; prints its wall time in seconds.
time_run() {
  local variant=$1 cores=$2 pin=() start end status=0
  if [ "$cores" = two ]; then pin=(taskset -c "0,1"); fi
  rm -f "${outputs[@]}"
  start=$EPOCHREALTIME
  # shellcheck disable=SC2046
  "${pin[@]}" "$checker" $(arguments_of "$variant") <periods.csv >persons-audit.csv \
    2>persons-summary.txt || status=$?
  end=$EPOCHREALTIME
  if [ "$status" -gt 1 ]; then
    echo "persons-bench: gridcheck ($variant, $cores cores) ended with status $status" >&2
    exit 1
  fi
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.6f\n", end - start }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for round in $(seq 0 "$runs"); do
  for variant in audit persons; do
    for cores in all two; do
      seconds=$(time_run "$variant" "$cores")
      if [ "$round" -gt 0 ]; then echo "$seconds" >>"$scratch/$variant.$cores"; fi
    done
  done
done
persons_bytes=$(wc -c <persons-persons.csv)
history_bytes=$(wc -c <persons-history.csv)
windows_count=$(($(wc -l <"$scratch/windows.csv") - 1))

peak_kib() {
  local table=$1 variant=$2 windows=${3:-}
  # shellcheck disable=SC2046
  /usr/bin/time -v -o "$scratch/peak" "$checker" $(arguments_of "$variant" "$windows") \
    <"$table" >persons-audit.csv 2>persons-summary.txt || true
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/peak"
}
ids_full=$(($(wc -l <periods.csv) - 1))
audit_full=$(peak_kib periods.csv audit)
persons_full=$(peak_kib periods.csv persons "$scratch/windows.csv")
persons_36=$(peak_kib periods.csv persons "$scratch/windows-36.csv")
if [ -n "$smaller" ]; then
  ids_smaller=$(($(wc -l <"$smaller") - 1))
  audit_smaller=$(peak_kib "$smaller" audit)
  persons_smaller=$(peak_kib "$smaller" persons "$scratch/windows-smaller.csv")
fi

added_instructions=""
if [ -n "$smaller" ] && command -v valgrind >/dev/null; then
  instructions() {
    # shellcheck disable=SC2046
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$checker" \
      $(arguments_of "$1" "$scratch/windows-smaller.csv") <"$smaller" >persons-audit.csv \
      2>"$scratch/callgrind.log" || true
    sed -nE 's/.*Collected : ([0-9]+).*/\1/p' "$scratch/callgrind.log"
  }
  audit_instructions=$(instructions audit)
  persons_instructions=$(instructions persons)
  added_instructions=$(((persons_instructions - audit_instructions) / ids_smaller))
fi

declare -A medians
for variant in audit persons; do
  for cores in all two; do medians[$variant.$cores]=$(median <"$scratch/$variant.$cores"); done
done
printf '%-48s %12s %12s\n' "median of $runs interleaved rounds" "all cores" "2 cores"
printf '%-48s %10.3f s %10.3f s\n' "gridcheck (audit)" "${medians[audit.all]}" "${medians[audit.two]}"
printf '%-48s %10.3f s %10.3f s\n' "gridcheck --windows --persons --history" \
  "${medians[persons.all]}" "${medians[persons.two]}"
awk -v all="${medians[persons.all]}" -v two="${medians[persons.two]}" \
  -v audit_all="${medians[audit.all]}" -v audit_two="${medians[audit.two]}" 'BEGIN {
    added_all = (all - audit_all) / audit_all; added_two = (two - audit_two) / audit_two
    printf "%-48s %12.2f %12.2f   target <= 0.5: %s\n", "added by the person tables / audit",
      added_all, added_two, (added_all <= 0.5 && added_two <= 0.5) ? "met" : "MISSED"
  }'
echo "person tables: $windows_count windows, --persons $persons_bytes bytes, --history $history_bytes bytes"
awk -v audit="$audit_full" -v persons="$persons_full" -v persons_36="$persons_36" \
  -v ids="$ids_full" 'BEGIN {
    printf "peak RSS on periods.csv: audit %.1f MiB, with the person tables %.1f MiB (%.0f bytes per id)\n",
      audit / 1024, persons / 1024, (persons - audit) * 1024 / ids
    printf "peak RSS with windows of 36 months instead of 9: %.1f MiB (%.2f: the months do not count)\n",
      persons_36 / 1024, persons_36 / persons
  }'
if [ -n "$smaller" ]; then
  awk -v audit="$audit_smaller" -v persons="$persons_smaller" -v ids="$ids_smaller" \
    -v table="$smaller" 'BEGIN {
      printf "peak RSS on %s: audit %.1f MiB, with the person tables %.1f MiB (%.0f bytes per id)\n",
        table, audit / 1024, persons / 1024, (persons - audit) * 1024 / ids
    }'
fi
if [ -n "$added_instructions" ]; then
  awk -v audit="$audit_instructions" -v persons="$persons_instructions" -v ids="$ids_smaller" \
    -v table="$smaller" 'BEGIN {
      printf "instructions added per record by the person tables (callgrind, %s): %d (%.2f of the audit'"'"'s)\n",
        table, (persons - audit) / ids, (persons - audit) / audit
    }'
fi
