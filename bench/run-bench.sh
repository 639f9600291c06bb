#!/usr/bin/env bash
# Whole-run benchmark of gridexposure, then the micro-benchmarks of the text layer.
#
#   bash bench/run-bench.sh <build-dir>      (make bench: a Release build with GRIDEXPOSURE_BENCH=ON)
#
# 1. Makes the seeded data set once and caches it under bench/data/, keyed by its parameters: the
#    72 full monthly files and a period table (generate_data). The smaller tables of the growth
#    runs are prefixes of the full one, which is what generate_data writes for fewer records.
# 2. In the data directory (the tool reads the monthly files from its working directory and
#    writes its value files there), times with hyperfine, as the median of several runs after one
#    warm-up: the full run; a load-only run (the period table is just its header line); runs at
#    fewer records for the growth of the time with the record count.
# 3. Measures the I/O floor for the same bytes, warm cache: reading every input file (cat to
#    /dev/null) plus writing as many bytes as the full run's outputs hold (head -c N /dev/zero)
#    into the same directory.
# 4. Peak resident memory of the full run (/usr/bin/time -v), and a digest of its outputs (the
#    averages table and every value file), which must not change when the code is made faster.
# 5. Runs every bench/bench_* executable of the build with a short minimum time.
# 6. Prints a summary: records per second, load time, full-run median, I/O floor and ratio,
#    peak RSS against the store plus 16 MiB, and the time per 100,000 records at each size.
#
# Settings, from the environment: BENCH_RECORDS (1000000), BENCH_VALUE_COLUMNS (3),
# BENCH_MEAN_MONTHS (12), BENCH_SEED (2014), BENCH_GRID_CELL (0; 1 places records by grid cell),
# BENCH_RUNS (5), BENCH_MIN_TIME (0.05, seconds per micro-benchmark), BENCH_SKIP_MICRO (0),
# BENCH_PROFILE (0; 1 adds a callgrind profile of a run of BENCH_PROFILE_RECORDS, 100000),
# BENCH_KEEP_OUTPUTS (0; 1 leaves the outputs of the last run in the data directory).
set -euo pipefail
shopt -s inherit_errexit

if [ $# -ne 1 ]; then
  echo "usage: bash bench/run-bench.sh <build-dir>" >&2
  exit 2
fi
repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "$1" && pwd)
exe=$build_dir/gridexposure
generator=$build_dir/bench/generate_data

records=${BENCH_RECORDS:-1000000}
value_columns=${BENCH_VALUE_COLUMNS:-3}
mean_months=${BENCH_MEAN_MONTHS:-12}
seed=${BENCH_SEED:-2014}
is_grid_cell=${BENCH_GRID_CELL:-0}
runs=${BENCH_RUNS:-5}
min_time=${BENCH_MIN_TIME:-0.05}
skip_micro=${BENCH_SKIP_MICRO:-0}
profile=${BENCH_PROFILE:-0}
profile_records=${BENCH_PROFILE_RECORDS:-100000}
keep_outputs=${BENCH_KEEP_OUTPUTS:-0}

store_bytes_per_column=3172608
growth_sizes_wanted=(100000 300000 1000000)

for program in "$exe" "$generator"; do
  if [ ! -x "$program" ]; then
    echo "run-bench: $program is missing; build with -DGRIDEXPOSURE_BENCH=ON first" >&2
    exit 2
  fi
done
bash "$repo_dir/bench/install-tools.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

section() { printf '\n== %s ==\n' "$*"; }

# --- 1. Data --------------------------------------------------------------------------------

generator_args=(--records "$records" --value-columns "$value_columns" --mean-months "$mean_months"
  --seed "$seed")
mode=latlon
if [ "$is_grid_cell" = 1 ]; then
  generator_args+=(--grid-cell)
  mode=gridcell
fi
data_dir=$repo_dir/bench/data/r${records}_v${value_columns}_m${mean_months}_s${seed}_${mode}

section "data"
expected_description=$("$generator" --describe "${generator_args[@]}")
if [ "$(cat "$data_dir/complete.txt" 2>/dev/null)" != "$expected_description" ]; then
  echo "generating $data_dir"
  rm -f "$data_dir"/periods_[0-9]*.csv
  "$generator" --out "$data_dir" "${generator_args[@]}"
else
  echo "cached: $data_dir"
fi
echo "$expected_description"

# The period table of each growth size: a prefix of the full table.
growth_sizes=()
for size in "${growth_sizes_wanted[@]}"; do
  if [ "$size" -lt "$records" ]; then growth_sizes+=("$size"); fi
done
growth_sizes+=("$records")
table_of() {
  if [ "$1" -ge "$records" ]; then echo periods.csv; else echo "periods_$1.csv"; fi
}
for size in "${growth_sizes[@]}" "$profile_records"; do
  table=$data_dir/$(table_of "$size")
  if [ "$size" -lt "$records" ] && [ ! -f "$table" ]; then
    head -n $((size + 1)) "$data_dir/periods.csv" >"$table.partial"
    mv "$table.partial" "$table"
  fi
done

cd "$data_dir"
IFS=, read -r -a header_names <"PM_Zuvo_SOUTHCA4KM.201612.csv"
value_files=()
for name in "${header_names[@]:2}"; do value_files+=("${name%$'\r'}.csv"); done
outputs=(stdout.txt "${value_files[@]}")
inputs=(PM_Zuvo_*CA4KM.*.csv periods.csv)

# --- 2. Whole runs --------------------------------------------------------------------------

quoted_exe=$(printf '%q' "$exe")
run_command() { echo "$quoted_exe < $1 > stdout.txt"; }
remove_outputs="rm -f ${outputs[*]}"

# Median wall time, in seconds, of one shell command, after one warm-up run; the optional third
# argument runs, untimed, before every run.
median_seconds() {
  local name=$1 command=$2 prepare=${3:-true}
  hyperfine --style basic --warmup 1 --runs "$runs" --command-name "$name" --prepare "$prepare" \
    --export-csv "$scratch/$name.csv" "$command" >&2
  awk -F, 'NR == 2 { print $4 }' "$scratch/$name.csv"
}

section "check run and peak memory (/usr/bin/time -v)"
/usr/bin/time -v -o "$scratch/full.time" "$exe" <periods.csv >stdout.txt 2>"$scratch/full.stderr"
if [ -s "$scratch/full.stderr" ]; then
  echo "run-bench: the full run wrote to standard error:" >&2
  head -n 5 "$scratch/full.stderr" >&2
  exit 1
fi
peak_rss_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/full.time")
output_bytes=$(cat "${outputs[@]}" | wc -c)
output_digest=$(cat "${outputs[@]}" | sha256sum | cut -d' ' -f1)
averages_lines=$(grep -cE '^ *-?[0-9]+, *-?[0-9]+, *-?[0-9]+,' stdout.txt || true)
echo "peak RSS ${peak_rss_kib} KiB; outputs ${output_bytes} bytes in ${outputs[*]}"
echo "records placed: ${averages_lines} of ${records}; output digest (sha256) ${output_digest}"

# The main figures start from a directory without outputs, as a new job does; the outputs of the
# previous run are removed, untimed, before each run. The overwrite figures keep them: the tool
# then truncates each value file and the shell truncates stdout.txt, inside the timing.
section "whole runs (hyperfine, median of $runs after 1 warm-up)"
full_seconds=$(median_seconds full_run "$(run_command periods.csv)" "$remove_outputs")
load_seconds=$(median_seconds load_only "$(run_command periods_header_only.csv)" "$remove_outputs")
declare -A growth_seconds
for size in "${growth_sizes[@]}"; do
  if [ "$size" -eq "$records" ]; then
    growth_seconds[$size]=$full_seconds
  else
    growth_seconds[$size]=$(median_seconds "records_$size" "$(run_command "$(table_of "$size")")" \
      "$remove_outputs")
  fi
done
full_overwrite_seconds=$(median_seconds full_run_overwriting "$(run_command periods.csv)")

# --- 3. I/O floor ---------------------------------------------------------------------------

section "I/O floor (warm cache, same directory)"
input_bytes=$(cat "${inputs[@]}" | wc -c)
read_command="cat PM_Zuvo_*CA4KM.*.csv periods.csv > /dev/null"
write_command="head -c $output_bytes /dev/zero > io_floor.out"
remove_floor="rm -f io_floor.out"
floor_seconds=$(median_seconds io_floor "$read_command && $write_command" "$remove_floor")
read_seconds=$(median_seconds io_read "$read_command")
write_seconds=$(median_seconds io_write "$write_command" "$remove_floor")
floor_overwrite_seconds=$(median_seconds io_floor_overwriting "$read_command && $write_command")
rm -f io_floor.out

# --- 4. Micro-benchmarks --------------------------------------------------------------------

if [ "$skip_micro" != 1 ]; then
  for bench in "$build_dir"/bench/bench_*; do
    if [ ! -f "$bench" ] || [ ! -x "$bench" ]; then continue; fi
    section "$(basename "$bench")"
    "$bench" --benchmark_min_time="$min_time"
  done
fi

# --- 5. Profile (optional) ------------------------------------------------------------------

if [ "$profile" = 1 ] && ! command -v valgrind >/dev/null; then
  echo "run-bench: valgrind is not installed; no profile" >&2
elif [ "$profile" = 1 ]; then
  section "callgrind profile, $profile_records records (instructions, exclusive)"
  profile_dir=$repo_dir/bench/data/profile
  mkdir -p "$profile_dir"
  valgrind --tool=callgrind --callgrind-out-file="$profile_dir/callgrind.out" \
    "$exe" <"$(table_of "$profile_records")" >stdout.txt 2>"$profile_dir/valgrind.log"
  # Function lines only, with the long library type names shortened.
  shorten() {
    grep -E '^ *[0-9,]+ +\(' | sed -E 's/std::basic_string_view<char, std::char_traits<char> >/string_view/g
      s/ \[[^]]*\]$//; s/\?\?\?://; s/gridexposure:://g; s/\(anonymous namespace\):://g' | cut -c1-150
  }
  # head and grep end their pipelines early or empty-handed; neither is a failure here.
  callgrind_annotate --inclusive=no "$profile_dir/callgrind.out" | shorten | head -n 26 || true
  echo "-- the stages, instructions including callees:"
  callgrind_annotate --inclusive=yes "$profile_dir/callgrind.out" | shorten |
    grep -E 'load_monthly_files|process_period_records|write_record|split_or_fail|place_by_location' ||
    true
  echo "(full report: callgrind_annotate $profile_dir/callgrind.out)"
fi

if [ "$keep_outputs" != 1 ]; then rm -f "${outputs[@]}"; fi

# --- 6. Summary -----------------------------------------------------------------------------

section "timings, seconds (hyperfine; user and system: means over the runs, all threads)"
printf '%-22s %8s %8s %8s %8s %8s\n' measurement median min max user system
for csv in full_run load_only "${growth_sizes[@]/#/records_}" full_run_overwriting io_floor io_read \
  io_write io_floor_overwriting; do
  if [ -f "$scratch/$csv.csv" ]; then
    awk -F, -v name="$csv" 'NR == 2 { printf "%-22s %8.3f %8.3f %8.3f %8.3f %8.3f\n", name, $4, $7, $8, $5, $6 }' \
      "$scratch/$csv.csv"
  fi
done

section "summary"
awk -v records="$records" -v placed="$averages_lines" -v nv="$value_columns" -v mode="$mode" \
  -v runs="$runs" -v full="$full_seconds" -v full_over="$full_overwrite_seconds" \
  -v load="$load_seconds" -v floor="$floor_seconds" -v floor_over="$floor_overwrite_seconds" \
  -v read_s="$read_seconds" -v write_s="$write_seconds" \
  -v in_bytes="$input_bytes" -v out_bytes="$output_bytes" -v rss_kib="$peak_rss_kib" \
  -v store_per_column="$store_bytes_per_column" -v cores="$(nproc)" -v digest="$output_digest" \
  -v fs="$(df -T . | awk 'NR == 2 { print $2 }')" -v sizes="${growth_sizes[*]}" \
  -v growth="$(for s in "${growth_sizes[@]}"; do printf '%s ' "${growth_seconds[$s]}"; done)" '
  function verdict(ok) { return ok ? "met" : "MISSED" }
  function mib(bytes) { return bytes / 1048576 }
  BEGIN {
    printf "data: %d records (%d placed), %d value columns, %s; %d cores, %s; medians of %d runs\n",
      records, placed, nv, mode, cores, fs, runs
    printf "%-36s %10.0f\n", "records per second (full run)", records / full
    printf "%-36s %10.3f s   target < 0.25 s: %s\n", "load time (load-only run)", load,
      verdict(load < 0.25)
    printf "%-36s %10.3f s\n", "full run (no outputs before)", full
    printf "%-36s %10.3f s   read %.1f MiB alone %.3f s, write %.1f MiB alone %.3f s\n",
      "I/O floor (no file before)", floor, mib(in_bytes), read_s, mib(out_bytes), write_s
    ratio = full / floor
    printf "%-36s %10.2f     target <= 2 (aim 1.5): %s\n", "ratio full run / I/O floor", ratio,
      verdict(ratio <= 2)
    printf "%-36s %10.3f s\n", "full run over existing outputs", full_over
    printf "%-36s %10.3f s\n", "I/O floor over an existing file", floor_over
    printf "%-36s %10.2f\n", "ratio, both over existing files", full_over / floor_over
    limit_bytes = nv * store_per_column + 16 * 1048576
    printf "%-36s %8.1f MiB   limit store + 16 MiB = %.1f MiB: %s\n", "peak RSS (full run)",
      rss_kib / 1024, mib(limit_bytes), verdict(rss_kib * 1024 <= limit_bytes)
    count = split(sizes, size_of, " ")
    split(growth, seconds_of, " ")
    printf "growth: %11s %10s %12s %20s\n", "records", "median s", "s per 100k", "s per 100k - load"
    lowest = -1; highest = 0
    for (i = 1; i <= count; i++) {
      per_100k = seconds_of[i] / (size_of[i] / 100000)
      above_load = (seconds_of[i] - load) / (size_of[i] / 100000)
      if (lowest < 0 || above_load < lowest) lowest = above_load
      if (above_load > highest) highest = above_load
      printf "        %11d %10.3f %12.3f %20.3f\n", size_of[i], seconds_of[i], per_100k, above_load
    }
    if (count > 1 && lowest > 0)
      printf "%-36s %10.2f     largest / smallest s per 100k - load (1 is linear)\n",
        "growth spread", highest / lowest
    printf "output digest (sha256): %s\n", digest
  }'
