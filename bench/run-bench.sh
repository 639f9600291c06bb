#!/usr/bin/env bash
# Whole-run benchmark of gridexposure, then the micro-benchmarks of the text layer.
#
#   bash bench/run-bench.sh <build-dir>      (make bench: a Release build with GRIDEXPOSURE_BENCH=ON)
#
# 1. Makes the seeded data set once and caches it under bench/data/, keyed by its parameters: the
#    72 full monthly files and a period table (generate_data). The smaller tables of the growth
#    runs are prefixes of the full one, which is what generate_data writes for fewer records.
# 2. In the data directory (the tool reads the monthly files from its working directory and
#    writes its value files there): peak resident memory (/usr/bin/time -v) of the full run and
#    of the smallest growth run, and a digest of the full run's outputs, which must not change
#    when the code is made faster.
# 3. One interleaved batch, each measurement run once per round by hyperfine: the full run from
#    no outputs and over its own outputs; the I/O floor of the same bytes (every input read warm,
#    then each output file's byte count written into a new file of its own with dd bs=1M) from
#    no files and over its own files; the full run and the floor under taskset -c 0,1; load-only
#    runs on all cores and on 2 cores. Then the growth runs at fewer records (hyperfine medians),
#    and, when valgrind is present, the instructions per record beyond loading (callgrind, a run
#    of BENCH_CALLGRIND_RECORDS records against a load-only run).
# 4. Runs every bench/bench_* executable of the build with a short minimum time.
# 5. Optionally a callgrind profile by function.
# 6. Prints every measurement, then the figures against their targets: full run / floor on all
#    cores (<= 1.0) and on 2 cores (<= 1.7), instructions per record beyond loading (<= 1,500),
#    instructions of loading (<= 480 M, about 600 per monthly row), load time on 2 cores
#    (<= 0.25 s), over existing / new outputs (<= 1.3), peak RSS (<= 2 x store + 16 MiB).
# 7. With gridcheck in the build, what its pictures cost beyond its audit (bench/map-bench.sh).
# 8. With gridcheck in the build, gridcheck --long --averages against the run, its memory at two
#    table sizes and its instructions per record (bench/gridcheck-bench.sh).
# 9. With gridcheck in the build, what --windows, --persons and --history add to its audit with
#    one window per id, and their memory per id (bench/persons-bench.sh).
#
# Settings, from the environment: BENCH_RECORDS (1000000), BENCH_VALUE_COLUMNS (3),
# BENCH_MEAN_MONTHS (12), BENCH_SEED (2014), BENCH_GRID_CELL (0; 1 places records by grid cell),
# BENCH_RUNS (5, rounds of the batch and runs of each growth size), BENCH_MIN_TIME (0.05, seconds
# per micro-benchmark), BENCH_SKIP_MICRO (0),
# BENCH_PROFILE (0; 1 adds a callgrind profile of a run of BENCH_PROFILE_RECORDS, 100000),
# BENCH_CALLGRIND_RECORDS (200000, the records of the instruction count),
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
callgrind_records=${BENCH_CALLGRIND_RECORDS:-200000}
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
for size in "${growth_sizes[@]}" "$profile_records" "$callgrind_records"; do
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
two_cores="taskset -c 0,1"

# Median wall time, in seconds, of one shell command, after one warm-up run; the optional third
# argument runs, untimed, before every run.
median_seconds() {
  local name=$1 command=$2 prepare=${3:-true}
  hyperfine --style basic --warmup 1 --runs "$runs" --command-name "$name" --prepare "$prepare" \
    --export-csv "$scratch/$name.csv" "$command" >&2
  awk -F, 'NR == 2 { print $4 }' "$scratch/$name.csv"
}

section "check run and peak memory (/usr/bin/time -v)"
peak_rss_of() {
  /usr/bin/time -v -o "$scratch/peak.time" "$exe" <"$1" >stdout.txt 2>"$scratch/peak.stderr"
  if [ -s "$scratch/peak.stderr" ]; then
    echo "run-bench: the run of $1 wrote to standard error:" >&2
    head -n 5 "$scratch/peak.stderr" >&2
    exit 1
  fi
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$scratch/peak.time"
}
smallest_size=${growth_sizes[0]}
peak_rss_small_kib=$(peak_rss_of "$(table_of "$smallest_size")")
peak_rss_kib=$(peak_rss_of periods.csv)
output_bytes=$(cat "${outputs[@]}" | wc -c)
# The data rows of the monthly files, for the instructions of loading per row.
monthly_files=(PM_Zuvo_*CA4KM.*.csv)
monthly_rows=$(($(cat "${monthly_files[@]}" | wc -l) - ${#monthly_files[@]}))
output_digest=$(cat "${outputs[@]}" | sha256sum | cut -d' ' -f1)
averages_lines=$(grep -cE '^ *-?[0-9]+, *-?[0-9]+, *-?[0-9]+,' stdout.txt || true)
echo "peak RSS ${peak_rss_kib} KiB (${peak_rss_small_kib} KiB at $smallest_size records);" \
  "outputs ${output_bytes} bytes in ${outputs[*]}"
echo "records placed: ${averages_lines} of ${records}; output digest (sha256) ${output_digest}"

# --- 3. The interleaved batch: full runs against the I/O floor ------------------------------

# The I/O floor of the full run: every input read (warm), then as many bytes as each output file
# of the full run holds written into a new file of its own, in writes of 1 MiB.
input_bytes=$(cat "${inputs[@]}" | wc -c)
floor_files=()
floor_script=$scratch/io_floor.sh
{
  echo "cat ${inputs[*]} > /dev/null"
  for output in "${outputs[@]}"; do
    floor_files+=("io_floor.$output")
    echo "dd if=/dev/zero of=io_floor.$output bs=1M count=$(wc -c <"$output") iflag=count_bytes" \
      "status=none"
  done
} >"$floor_script"
remove_floor="rm -f ${floor_files[*]}"

# Every measurement of the batch once per round, in this order, for BENCH_RUNS rounds after one
# warm-up round: noise that comes and goes on a shared machine falls on all of them alike. Each
# is a name, its command and what runs, untimed, before it. The "over" measurements write over
# the files the one before them left.
batch=(
  "full_run|$(run_command periods.csv)|$remove_outputs"
  "full_run_over|$(run_command periods.csv)|true"
  "io_floor|bash $floor_script|$remove_floor"
  "io_floor_over|bash $floor_script|true"
  "full_run_2_cores|$two_cores $(run_command periods.csv)|$remove_outputs"
  "io_floor_2_cores|$two_cores bash $floor_script|$remove_floor"
  "load_only|$(run_command periods_header_only.csv)|$remove_outputs"
  "load_only_2_cores|$two_cores $(run_command periods_header_only.csv)|$remove_outputs"
)
section "interleaved batch (hyperfine, one run per measurement per round; 1 warm-up + $runs rounds)"
for name in "${batch[@]%%|*}"; do : >"$scratch/$name.times"; done
for round in $(seq 0 "$runs"); do
  for entry in "${batch[@]}"; do
    IFS='|' read -r name command prepare <<<"$entry"
    hyperfine --style none --runs 1 --prepare "$prepare" --command-name "$name" \
      --export-csv "$scratch/sample.csv" "$command" >/dev/null
    # Round 0 is the warm-up.
    if [ "$round" -gt 0 ]; then
      awk -F, 'NR == 2 { print $4, $5, $6 }' "$scratch/sample.csv" >>"$scratch/$name.times"
    fi
  done
  printf 'round %d of %d done\n' "$round" "$runs"
done
rm -f "${floor_files[@]}"

# median, min, max, mean user and mean system seconds of a measurement of the batch.
batch_figures() {
  sort -g "$scratch/$1.times" | awk '{ t[NR] = $1; u += $2; s += $3 }
    END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%.6f %.6f %.6f %.6f %.6f\n", m, t[1], t[NR], u / NR, s / NR }'
}
median_of() { batch_figures "$1" | cut -d' ' -f1; }
full_seconds=$(median_of full_run)
full_overwrite_seconds=$(median_of full_run_over)
floor_seconds=$(median_of io_floor)
floor_overwrite_seconds=$(median_of io_floor_over)
full_2_seconds=$(median_of full_run_2_cores)
floor_2_seconds=$(median_of io_floor_2_cores)
load_seconds=$(median_of load_only)
load_2_seconds=$(median_of load_only_2_cores)

# The growth of the time with the record count (hyperfine medians, not part of the batch).
section "growth runs (hyperfine, median of $runs after 1 warm-up)"
declare -A growth_seconds
for size in "${growth_sizes[@]}"; do
  if [ "$size" -eq "$records" ]; then
    growth_seconds[$size]=$full_seconds
  else
    growth_seconds[$size]=$(median_seconds "records_$size" "$(run_command "$(table_of "$size")")" \
      "$remove_outputs")
  fi
done

# Instructions per record beyond loading: a run of the first BENCH_CALLGRIND_RECORDS records and
# a load-only run, both under callgrind; the instruction count, unlike the time, does not move
# with the machine's other work.
instructions_per_record=""
load_instructions=""
if ! command -v valgrind >/dev/null; then
  echo "run-bench: valgrind is not installed; no instruction count" >&2
else
  section "instructions (callgrind, $callgrind_records records and a load-only run)"
  total_instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" <"$1" >stdout.txt \
      2>"$scratch/callgrind.log"
    sed -nE 's/.*Collected : ([0-9]+).*/\1/p' "$scratch/callgrind.log"
  }
  with_records=$(total_instructions "$(table_of "$callgrind_records")")
  load_instructions=$(total_instructions periods_header_only.csv)
  instructions_per_record=$(((with_records - load_instructions) / callgrind_records))
  echo "whole run $with_records, loading alone $load_instructions:" \
    "$instructions_per_record instructions per record beyond loading"
fi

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

section "timings, seconds (user and system: means over the runs, all threads)"
printf '%-22s %8s %8s %8s %8s %8s\n' measurement median min max user system
for entry in "${batch[@]}"; do
  name=${entry%%|*}
  read -r median min max user system <<<"$(batch_figures "$name")"
  printf '%-22s %8.3f %8.3f %8.3f %8.3f %8.3f\n' "$name" "$median" "$min" "$max" "$user" "$system"
done
for size in "${growth_sizes[@]}"; do
  csv=$scratch/records_$size.csv
  if [ -f "$csv" ]; then
    awk -F, -v name="records_$size" 'NR == 2 { printf "%-22s %8.3f %8.3f %8.3f %8.3f %8.3f\n", name, $4, $7, $8, $5, $6 }' \
      "$csv"
  fi
done

section "summary"
awk -v records="$records" -v placed="$averages_lines" -v nv="$value_columns" -v mode="$mode" \
  -v runs="$runs" -v full="$full_seconds" -v full_over="$full_overwrite_seconds" \
  -v full_2="$full_2_seconds" -v floor_2="$floor_2_seconds" -v load_2="$load_2_seconds" \
  -v load="$load_seconds" -v floor="$floor_seconds" -v floor_over="$floor_overwrite_seconds" \
  -v in_bytes="$input_bytes" -v out_bytes="$output_bytes" -v rss_kib="$peak_rss_kib" \
  -v rss_small_kib="$peak_rss_small_kib" -v small_size="$smallest_size" \
  -v per_record="$instructions_per_record" -v callgrind_records="$callgrind_records" \
  -v load_instructions="$load_instructions" -v monthly_rows="$monthly_rows" \
  -v store_per_column="$store_bytes_per_column" -v cores="$(nproc)" -v digest="$output_digest" \
  -v fs="$(df -T . | awk 'NR == 2 { print $2 }')" -v sizes="${growth_sizes[*]}" \
  -v growth="$(for s in "${growth_sizes[@]}"; do printf '%s ' "${growth_seconds[$s]}"; done)" '
  function verdict(ok) { return ok ? "met" : "MISSED" }
  function mib(bytes) { return bytes / 1048576 }
  BEGIN {
    printf "data: %d records (%d placed), %d value columns, %s; %d cores, %s; medians of %d rounds\n",
      records, placed, nv, mode, cores, fs, runs
    printf "I/O floor: read %.1f MiB warm, write %.1f MiB into new files in 1 MiB writes\n",
      mib(in_bytes), mib(out_bytes)
    printf "%-40s %8.3f s / %.3f s = %5.2f   target <= 1.0: %s\n",
      "full run / I/O floor, all " cores " cores", full, floor, full / floor,
      verdict(full / floor <= 1.0)
    printf "%-40s %8.3f s / %.3f s = %5.2f   target <= 1.7 (aim 1.6): %s\n",
      "full run / I/O floor, 2 cores", full_2, floor_2, full_2 / floor_2,
      verdict(full_2 / floor_2 <= 1.7)
    if (per_record != "") {
      printf "%-40s %8d              target <= 1500: %s\n",
        "instructions per record beyond loading", per_record, verdict(per_record <= 1500)
      printf "%-40s %8.1f M (%d per monthly row of %d) target <= 480 M: %s\n",
        "instructions of loading", load_instructions / 1e6, load_instructions / monthly_rows,
        monthly_rows, verdict(load_instructions <= 480e6)
    } else {
      printf "%-40s %8s\n", "instructions per record beyond loading", "(no valgrind)"
    }
    printf "%-40s %8.3f s            target <= 0.25 s: %s\n", "load time, 2 cores", load_2,
      verdict(load_2 <= 0.25)
    printf "%-40s %8.3f s\n", "load time, all cores", load
    printf "%-40s %8.3f s / %.3f s = %5.2f   target <= 1.3: %s\n",
      "full run over existing / new outputs", full_over, full, full_over / full,
      verdict(full_over / full <= 1.3)
    printf "%-40s %8.3f s / %.3f s = %5.2f\n", "I/O floor over existing / new files",
      floor_over, floor, floor_over / floor
    store = nv * store_per_column
    limit_bytes = 2 * store + 16 * 1048576
    printf "%-40s %8.1f MiB          limit 2 x store (%.1f MiB) + 16 MiB = %.1f MiB: %s\n",
      "peak RSS, full run", rss_kib / 1024, mib(store), mib(limit_bytes),
      verdict(rss_kib * 1024 <= limit_bytes)
    printf "%-40s %8.1f MiB          (flat in the records: %.2f of the full run)\n",
      "peak RSS, " small_size " records", rss_small_kib / 1024, rss_small_kib / rss_kib
    printf "%-40s %8.0f\n", "records per second, full run", records / full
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
      printf "%-40s %8.2f     largest / smallest s per 100k - load (1 is linear)\n",
        "growth spread", highest / lowest
    printf "output digest (sha256): %s\n", digest
  }'

# --- 7. gridcheck's pictures ----------------------------------------------------------------

if [ -x "$build_dir/gridcheck" ]; then
  section "gridcheck's pictures beyond its audit (interleaved runs, median of $runs)"
  bash "$repo_dir/bench/map-bench.sh" "$build_dir/gridcheck" "$data_dir" "$runs" \
    "$(table_of "$callgrind_records")"
fi

# --- 8. gridcheck against the run -----------------------------------------------------------

if [ -x "$build_dir/gridcheck" ]; then
  section "gridcheck --long --averages against the run (interleaved runs, median of $runs)"
  bash "$repo_dir/bench/gridcheck-bench.sh" "$build_dir" "$data_dir" "$runs" \
    "$(table_of "$smallest_size")"
fi

# --- 9. gridcheck's person tables ------------------------------------------------------------

if [ -x "$build_dir/gridcheck" ]; then
  section "gridcheck's person tables beyond its audit (interleaved runs, median of $runs)"
  bash "$repo_dir/bench/persons-bench.sh" "$build_dir/gridcheck" "$data_dir" "$runs" \
    "$(table_of "$callgrind_records")"
fi
