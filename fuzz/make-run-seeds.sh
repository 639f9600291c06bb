#!/usr/bin/env bash
# Writes seed inputs for the whole-run fuzz targets into DIRECTORY, one per fixture case of
# tests/e2e/cases and one per period table of examples/, in the targets' input shape
# (fuzz/run_input.h): up to three monthly files of the case, in name order, each ended by a line
# "=====", then the period table. The files take the targets' three fixed names in that order,
# whatever months and domains they held, so a seed keeps the case's syntax, not its placements.
#
#   bash fuzz/make-run-seeds.sh DIRECTORY
#
# Cases whose table is generated (stdin.sh) or is not a file (stdin_from) give no seed; a case
# without monthly files gives its table alone, run against the targets' built-in file.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -ne 1 ]]; then
  echo "usage: bash fuzz/make-run-seeds.sh DIRECTORY" >&2
  exit 64
fi
out=$1
mkdir -p "$out"
most_seed_bytes=$((1 << 20))

# write_seed NAME TABLE MONTHLY-DIRECTORY
write_seed() {
  local seed=$out/seed_$1 table=$2 monthly_dir=$3 count=0 file
  : >"$seed"
  if [[ -d $monthly_dir ]]; then
    while IFS= read -r file; do
      [[ -f $file && ! -L $file && $count -lt 3 ]] || continue
      cat "$file" >>"$seed"
      printf '=====\n' >>"$seed"
      count=$((count + 1))
    done < <(find "$monthly_dir" -maxdepth 1 -name 'PM_Zuvo_*.csv' | sort)
  fi
  [[ -f $table ]] && cat "$table" >>"$seed"
  if [[ $(stat -c %s "$seed") -gt $most_seed_bytes ]]; then rm -f "$seed"; fi
}

for case_dir in tests/e2e/cases/*/; do
  name=$(basename "$case_dir")
  [[ -e $case_dir/stdin.sh || -e $case_dir/stdin_from ]] && continue
  write_seed "$name" "$case_dir/stdin" "$case_dir/input"
done
for table in examples/periods-*.csv; do
  write_seed "example_$(basename "$table" .csv)" "$table" examples/monthly
done
