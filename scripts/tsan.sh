#!/usr/bin/env bash
# Builds the host and frame-parallel test suites with ThreadSanitizer in its own
# tree and runs the tests that start threads: eight streams decoded at once
# through the stand-in host and the add-on loaded as a plugin, and the
# frame-parallel decoder with its workers (faults, early stops and several
# decoders at once included), the encoder's frame workers, and the public
# library's readers on several threads. Any data race reported fails the
# run. JOBS overrides the build parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${NOXA_TSAN_BUILD:-build-tsan}
jobs=${JOBS:-$(nproc)}
cmake -C cmake/test_trees.cmake -S . -B "$build" -DNOXA_TSAN=ON -DNOXA_BUILD_JAVA_TEST=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target host_tests parallel_tests library_tests >/dev/null
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$build/tests/host_tests" --gtest_filter='ConcurrentStreams.*'
"$build/tests/parallel_tests" --gtest_filter='ParallelDecoderFaults.*:ParallelDecoderThreads.*:ParallelDecoder.SeekTable*:ParallelDecoder.Ranges*:ParallelDecoder.OneFrame*:ParallelEncoder.*'
"$build/tests/library_tests" --gtest_filter='LibraryThreads.*'
