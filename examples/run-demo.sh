#!/usr/bin/env bash
# Runs gridexposure on the bundled example: three months of made-up concentrations around
# Sacramento (North grid), Los Angeles and San Diego (South grid), and two period tables, one
# located by latitude and longitude, one by grid cell.
#
# Usage: bash examples/run-demo.sh PATH-TO-GRIDEXPOSURE [PATH-TO-GRIDCHECK]
#
# Each table runs in its own fresh scratch directory, since the tool reads its monthly files
# from, and writes its value files to, the working directory. Standard output is shown without
# the 72 "reading file:" progress lines (they are counted instead); lines are shown without
# their CR. The scratch directory is left in place for a closer look. The exit status is the
# tool's when it fails, 0 otherwise.
#
# Given gridcheck as well, the script also has it draw, in each scratch directory, the table's
# records on the grids (map.png) and the monthly files' coverage month by month
# (map-months.png), and prints their paths; then it takes the example's residential histories
# (residences-latlon.csv) to each person's exposure over the pregnancies of windows.csv, and
# shows the person table, the history table and the summary's windows block.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 PATH-TO-GRIDEXPOSURE [PATH-TO-GRIDCHECK]" >&2
  exit 2
fi

# A tool's path is taken relative to the directory the script was started from.
absolute_tool() {
  local given=$1 name=$2 found
  if [[ $given == */* ]]; then
    found=$(cd "$(dirname "$given")" 2>/dev/null && pwd)/$(basename "$given")
  else
    found=$(command -v "$given" || true)
  fi
  if [[ -z $found || ! -x $found ]]; then
    echo "$0: no executable $name at '$given' (build it first: make build)" >&2
    exit 2
  fi
  echo "$found"
}
tool=$(absolute_tool "$1" gridexposure)
checker=
if [[ $# -eq 2 ]]; then checker=$(absolute_tool "$2" gridcheck); fi

examples=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/gridexposure-demo.XXXXXX")
value_file_width=100
value_file_lines=12

show_without_cr() { tr -d '\r' < "$1"; }

# Runs the tool on one period table in scratch/NAME and shows what it wrote.
run_table() {
  local name=$1 table=$2
  local dir=$scratch/$name
  mkdir -p "$dir"
  cp "$examples"/monthly/PM_Zuvo_*.csv "$dir"/
  cp "$examples/$table" "$dir"/

  echo "== $name: gridexposure < $table   (in $dir)"
  local status=0
  (cd "$dir" && "$tool" < "$table" > stdout.txt 2> stderr.txt) || status=$?

  local progress records placed
  local monthly_files=("$dir"/PM_Zuvo_*CA4KM.*.csv)
  progress=$(grep -c '^ reading file:' "$dir/stdout.txt" || true)
  echo "-- standard output ($progress \"reading file:\" lines left out; ${#monthly_files[@]} of those files exist):"
  show_without_cr "$dir/stdout.txt" | grep -v '^ reading file:' || true
  if [[ -s $dir/stderr.txt ]]; then
    echo "-- standard error:"
    cat "$dir/stderr.txt"
  fi
  if [[ $status -ne 0 ]]; then
    echo "gridexposure ended with exit status $status; its files are in $dir" >&2
    exit "$status"
  fi

  records=$(($(wc -l < "$dir/$table") - 1))
  placed=$(show_without_cr "$dir/stdout.txt" | sed -n '/^idnumber,/,$p' | grep -c '^ *[-0-9]*,' || true)
  echo "-- $records records read, $placed placed, $((records - placed)) passed over"
  echo "-- value files:"
  local value_files=()
  for column in $(show_without_cr "$dir/stdout.txt" | grep '^idnumber,' | tr -d ' ' |
    cut -d, -f4- | tr ',' ' '); do
    value_files+=("$column.csv")
  done
  for file in "${value_files[@]}"; do
    echo "$file: $(wc -l < "$dir/$file") lines, $(wc -c < "$dir/$file") bytes"
  done
  echo "-- first lines of ${value_files[0]}, cut to $value_file_width characters:"
  head -n "$value_file_lines" "$dir/${value_files[0]}" | tr -d '\r' | cut -c "1-$value_file_width"
  if [[ -n $checker ]]; then draw_pictures "$dir" "$table"; fi
  echo
}

# gridcheck's pictures of one table; its audit and summary go to files beside them.
draw_pictures() {
  local dir=$1 table=$2 status=0
  (cd "$dir" && "$checker" --map map.png --map-months map-months.png < "$table" \
    > audit.csv 2> summary.txt) || status=$?
  if [[ $status -ne 0 ]]; then
    echo "gridcheck ended with exit status $status; its summary is $dir/summary.txt" >&2
    exit "$status"
  fi
  echo "-- pictures (gridcheck --map, --map-months):"
  echo "map of the records:       $dir/map.png"
  echo "monthly files' coverage:  $dir/map-months.png"
}

# gridcheck's person tables of the residential histories, in scratch/persons.
person_tables() {
  local dir=$scratch/persons status=0
  mkdir -p "$dir"
  cp "$examples"/monthly/PM_Zuvo_*.csv "$examples"/residences-latlon.csv "$examples"/windows.csv \
    "$dir"/
  echo "== persons: gridcheck --windows windows.csv --persons persons.csv --history history.csv"
  echo "   < residences-latlon.csv   (in $dir)"
  (cd "$dir" && "$checker" --windows windows.csv --persons persons.csv --history history.csv \
    < residences-latlon.csv > audit.csv 2> summary.txt) || status=$?
  if [[ $status -ne 0 ]]; then
    echo "gridcheck ended with exit status $status; its summary is $dir/summary.txt" >&2
    exit "$status"
  fi
  echo "-- the pregnancies (windows.csv):"
  cat "$dir/windows.csv"
  echo "-- person table (persons.csv):"
  cat "$dir/persons.csv"
  echo "-- residential history (history.csv):"
  cat "$dir/history.csv"
  echo "-- summary, windows block:"
  sed -n '/^windows:/,/^verdict:/p' "$dir/summary.txt"
  echo
}

run_table latlon periods-latlon.csv
run_table gridcell periods-gridcell.csv
if [[ -n $checker ]]; then person_tables; fi
echo "Scratch directory: $scratch (remove it when done)"
