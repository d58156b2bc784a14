#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test suite; then the concurrency test under ThreadSanitizer and
# a short run of every fuzz target (NOXA_FUZZ_SECONDS, a minute in all).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/ensure-packages.sh
jobs=$(nproc)
cmake -C cmake/test_trees.cmake -S . -B build-test -DNOXA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j"$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-test --output-on-failure -j"$jobs" 2>&1 | tee build-test/ctest.log
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' build-test/ctest.log | tail -1)
failed=$(echo "$summary" | awk '{print $4}')
total=$(echo "$summary" | awk '{print $NF}')

if [ -x scripts/tsan.sh ]; then
  scripts/tsan.sh
fi
if command -v clang++ >/dev/null 2>&1 && [ "${NOXA_FUZZ_SECONDS:-60}" -gt 0 ]; then
  # A slower or busier machine than the one the limits were set on must not
  # turn a slow input into a failure here; the long runs keep one second.
  NOXA_FIXTURE_TOOL=build-test/tools/ape-fixture NOXA_FUZZ_TIMEOUT=${NOXA_FUZZ_TIMEOUT:-5} \
    fuzz/run.sh "${NOXA_FUZZ_SECONDS:-60}"
fi

echo "tests: $((total - failed)) passed, $failed failed"
