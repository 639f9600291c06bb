#!/usr/bin/env bash
# Builds every fuzz target and runs each for SECONDS seconds under AddressSanitizer and UBSan.
#
#   bash fuzz/run-fuzz.sh SECONDS
#   FUZZ_CORES=2-8 bash fuzz/run-fuzz.sh SECONDS   (side by side, one target per core)
#
# By default the targets run one after another. With FUZZ_CORES, a list of cores as taskset takes
# it ("2-8", "0,2,4"), they run side by side, each pinned to a core of its own, as many at a time
# as there are cores listed; the report is the same.
# The targets are built by CMake's fuzz preset (clang, libFuzzer, the product's flags) into
# build-fuzz-cmake/. Each target starts from a scratch copy of its seed corpus
# (fuzz/corpus/<name>/, never written) and replays the saved crash inputs of
# fuzz/regressions/<name>/ first. Prints, per target, the executions, the coverage libFuzzer
# reached (cov: and ft: of its last status line) and the crashes with the saved inputs. Exits
# non-zero when any target crashed. Logs and crash inputs go to build-fuzz-cmake/fuzz-runs/.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -ne 1 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bash fuzz/run-fuzz.sh SECONDS   (seconds of fuzzing per target)" >&2
  exit 64
fi
seconds_per_target=$1
build_dir=build-fuzz-cmake
volume_build_dir=build-fuzz-volume
runs_dir=$build_dir/fuzz-runs
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

bash packaging/install-build-deps.sh
bash fuzz/install-tools.sh
echo "building the fuzz targets in $build_dir"
mkdir -p "$runs_dir"
if ! { cmake --preset fuzz && cmake --build --preset fuzz --target fuzz_targets -j "$jobs" &&
  cmake --preset fuzz-volume && cmake --build --preset fuzz-volume -j "$jobs"; } \
  >"$runs_dir/build.log" 2>&1; then
  cat "$runs_dir/build.log" >&2
  exit 1
fi

# Extra libFuzzer options per target. The whole run forks a child for every input: the parent
# must then have no second thread (libFuzzer's memory-watch thread), or the child may inherit a
# lock that thread held at the fork and hang, in the dynamic loader or the allocator.
extra_options_of() {
  case $1 in
    whole_run) echo -rss_limit_mb=0 ;;
    *) echo ;;
  esac
}

# The build a target runs from: the run in this process does the volume of whole runs, and
# AddressSanitizer's work on every block a run allocates would cut it several times over, so it
# runs under UBSan alone (the fuzz-volume preset); gridcheck's target and the forking whole run
# run the same runs under AddressSanitizer.
binary_of() {
  case $1 in
    run_in_process) echo "$volume_build_dir/fuzz/fuzz_$1" ;;
    *) echo "$build_dir/fuzz/fuzz_$1" ;;
  esac
}

# The corpus and saved crash inputs a target takes: the run in this process and gridcheck share
# those of the forking whole run, whose input shape they have.
inputs_of() {
  case $1 in
    run_in_process | gridcheck) echo whole_run ;;
    *) echo "$1" ;;
  esac
}

# Longest input per target: a float is 4 bytes and a field about 64; the line targets need room
# for lines past the 2056 bytes of the line buffer.
max_len_of() {
  case $1 in
    exponent_form | shortest_float) echo 4 ;;
    free_form) echo 64 ;;
    field_splitter) echo 4200 ;;
    record_read | row_read) echo 1024 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# run_target NAME [CORE]: fuzzes one target, pinned to CORE when one is given. Leaves its report
# line in $runs_dir/NAME/summary and, when it crashed, the end of its log and the saved inputs in
# $runs_dir/NAME/crashed.
run_target() {
  local name=$1 core=${2:-}
  local target=fuzz_$name
  local work="$runs_dir/$name"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  local inputs dictionary corpora pin status executions per_second coverage crashes crash_count
  inputs=$(inputs_of "$name")
  if [[ -d fuzz/corpus/$inputs ]]; then cp -R "fuzz/corpus/$inputs/." "$work/corpus/"; fi
  if [[ -f fuzz/$inputs.dict ]]; then dictionary=(-dict="fuzz/$inputs.dict"); else dictionary=(); fi
  if [[ $inputs == whole_run ]]; then bash fuzz/make-run-seeds.sh "$work/corpus"; fi
  corpora=("$work/corpus")
  if [[ -d fuzz/regressions/$inputs ]]; then corpora+=("fuzz/regressions/$inputs"); fi
  pin=()
  if [[ -n $core ]]; then pin=(taskset -c "$core"); fi

  echo "fuzzing $target for $seconds_per_target s${core:+ on core $core}"
  status=0
  # -reload=0: the corpus is this run's own scratch copy, which nothing else adds to.
  "${pin[@]}" "$(binary_of "$name")" -max_total_time="$seconds_per_target" -print_final_stats=1 \
    -reload=0 -timeout=30 -max_len="$(max_len_of "$name")" -artifact_prefix="$PWD/$work/artifacts/" \
    $(extra_options_of "$name") "${dictionary[@]}" \
    "${corpora[@]}" >"$work/fuzz.log" 2>&1 || status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -n 1)
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/fuzz.log" | tail -n 1)
  coverage=$(grep -E '^#[0-9]+.*cov: ' "$work/fuzz.log" | tail -n 1 |
    sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/' || true)
  crashes=$(find "$work/artifacts" -type f | sort)
  crash_count=$(printf '%s' "$crashes" | grep -c . || true)
  if [[ $status -ne 0 && $crash_count -eq 0 ]]; then crash_count=1; fi
  printf '%-16s executions %-10s exec/s %-7s %-22s crashes %s\n' "$name" \
    "${executions:-?}" "${per_second:-?}" "${coverage:-cov: ? ft: ?}" "$crash_count" \
    >"$work/summary"
  if [[ $crash_count -ne 0 ]]; then
    {
      echo "---- $target crashed (exit status $status); the end of $work/fuzz.log:"
      tail -n 60 "$work/fuzz.log"
      [[ -n $crashes ]] && printf 'saved input: %s\n' $crashes
      echo "----"
    } >"$work/crashed"
  fi
}

# The cores of FUZZ_CORES, one a word: "2-4,7" gives 2 3 4 7.
listed_cores() {
  local part
  for part in ${1//,/ }; do
    if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
      seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [[ $part =~ ^[0-9]+$ ]]; then
      echo "$part"
    else
      echo "FUZZ_CORES: '$1' is no list of cores (say 2-8 or 0,2,4)" >&2
      exit 64
    fi
  done
}

names=()
for source in fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  names+=("${target#fuzz_}")
done

if [[ -z ${FUZZ_CORES:-} ]]; then
  for name in "${names[@]}"; do run_target "$name"; done
else
  mapfile -t cores < <(listed_cores "$FUZZ_CORES")
  [[ ${#cores[@]} -gt 0 ]] || { echo "FUZZ_CORES lists no core" >&2; exit 64; }
  # In rounds of as many targets as there are cores, each target on a core of its own.
  for ((i = 0; i < ${#names[@]}; i += ${#cores[@]})); do
    for ((j = 0; j < ${#cores[@]} && i + j < ${#names[@]}; ++j)); do
      run_target "${names[i + j]}" "${cores[j]}" &
    done
    wait
  done
fi

summary=()
failed=0
for name in "${names[@]}"; do
  work="$runs_dir/$name"
  summary+=("$(cat "$work/summary" 2>/dev/null || echo "$name (no report)")")
  [[ -f $work/summary ]] || failed=1
  if [[ -f $work/crashed ]]; then
    failed=1
    cat "$work/crashed"
  fi
done

echo
echo "fuzzing summary ($seconds_per_target s per target; logs in $runs_dir/<target>/)"
printf '  %s\n' "${summary[@]}"
exit "$failed"
