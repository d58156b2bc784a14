#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 60 in all, split between the targets), seeded with the
# real-file corpus, the kept regression inputs and generated fixtures.
# Usage: fuzz/run.sh [SECONDS [TARGET...]]; TARGETs (file_info, decoder,
# host_stream, tier_diff, public_reader, encode_input, cue_sheet) pick the
# targets to run; by default all but cue_sheet: those that read the files
# themselves, the public reader and the encoder's input readers (cue_sheet,
# the tool's sheet reader, runs when named).
# Prints executions, coverage and crashes per target; exits 1 on a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-60}
wanted=(file_info decoder host_stream tier_diff public_reader encode_input)
if (( $# > 1 )); then wanted=("${@:2}"); fi
root=$(pwd)
build=build-fuzz
CC=clang CXX=clang++ cmake -C cmake/test_trees.cmake -S . -B "$build" -DNOXA_BUILD_FUZZ=ON -DNOXA_BUILD_TESTS=OFF \
  -DNOXA_BUILD_JAVA_TEST=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
status=0
for t in "${wanted[@]}"; do
  if cmake --build "$build" -j"$(nproc)" --target "fuzz_$t" >"$build/build-$t.log" 2>&1; then
    targets+=("$t")
  else
    echo "fuzz target $t does not build (see $build/build-$t.log)" >&2
    status=1
  fi
done
(( ${#targets[@]} )) || exit 1
corpus=${NOXA_APE_CORPUS:-$root/../shared/corpus}
seeds=$build/seeds
mkdir -p "$seeds"
# Seeds with short frames of every generation, so that decoding paths are
# reached within the per-input time limit.
# NOXA_FIXTURE_TOOL names an ape-fixture already built (the test script
# passes its own); otherwise one is built here.
fixture=${NOXA_FIXTURE_TOOL:-}
if [ -z "$fixture" ]; then
  tools=build-fuzz-tools
  cmake -S . -B "$tools" -DCMAKE_BUILD_TYPE=Release -DNOXA_BUILD_JAVA_TEST=OFF >/dev/null &&
    cmake --build "$tools" -j"$(nproc)" --target ape-fixture >/dev/null 2>&1 && fixture=$tools/tools/ape-fixture
fi
tier_seeds=$build/seeds-tier_diff
mkdir -p "$tier_seeds"
if [ -n "$fixture" ] && [ -x "$fixture" ]; then
  fuzz/tier_seeds.sh "$tier_seeds" "$fixture"
  for v in 3990 3980 3970 3950 3940 3930 3920 3900 3880 3860 3850 3830 3800 3700 3600 3320 3200; do
    frame=()
    (( v >= 3980 )) && frame=(--blocks-per-frame 1024)
    for l in 1000 2000 3000 4000 5000; do
      for shape in "2 16" "1 16" "2 8" "1 24"; do
        set -- $shape
        "$fixture" generate "$seeds/g-$v-$l-$1x$2.ape" --seconds 0.05 --signal music \
          --version "$v" --level "$l" --channels "$1" --bits "$2" "${frame[@]}" >/dev/null 2>&1 || true
      done
    done
  done
fi
per=$(( total / ${#targets[@]} ))
(( per > 0 )) || per=1
# Seconds one input may take before it counts as a hang.
timeout=${NOXA_FUZZ_TIMEOUT:-1}
printf '%-12s %10s %8s %8s %s\n' target execs cov ft crashes
for t in "${targets[@]}"; do
  work=$build/work-$t
  mkdir -p "$work" "$build/artifacts-$t"
  log=$build/fuzz-$t.log
  dirs=("$work" "fuzz/regressions/$t" "$seeds")
  [ "$t" = tier_diff ] && dirs+=("$tier_seeds")
  [ -d "$corpus" ] && dirs+=("$corpus")
  set +e
  "$build/fuzz/fuzz_$t" -max_total_time="$per" -timeout="$timeout" -max_len=131072 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -artifact_prefix="$build/artifacts-$t/" -print_final_stats=1 "${dirs[@]}" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  crashes=$(ls "$build/artifacts-$t" | wc -l)
  printf '%-12s %10s %8s %8s %s\n' "$t" "$execs" "$cov" "$ft" "$crashes"
  if [ "$rc" -ne 0 ] || [ "$crashes" -ne 0 ]; then
    status=1
    grep -m 5 -E 'ERROR|SUMMARY|Test unit written' "$log" || true
  fi
done
exit $status
