#!/usr/bin/env bash
# Cross-builds the add-on, the stand-in host, the tools and every test suite
# for another processor and runs the suites there:
#
#   scripts/cross-test.sh i686      natively (the x86-64 kernel runs i686 code),
#                                   then the kernel suite on a CPU without SSE2
#   scripts/cross-test.sh aarch64   under qemu-aarch64, then a short run of
#                                   the tier differential fuzz target
#   scripts/cross-test.sh armhf     under qemu-arm, then the kernel and corpus
#                                   suites again on a core without NEON
#
# GoogleTest is built for the target from Debian's googletest source package
# (/usr/src/googletest). The targets' sysroots have no libFLAC, so the tools
# are built there without the FLAC input (encode says so when given a FLAC
# file) and the FLAC input's tests are left out. On i686 the damaged-file
# suite, the public library's suite and the fuzz replays also run under
# AddressSanitizer and UndefinedBehaviorSanitizer, where an overflow of the
# 32-bit size_t shows. The JVM test stays with the native build.
# Build trees: build-cross/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-}
emulator=()
case "$target" in
  i686)
    triple=i686-linux-gnu
    packages=(g++-i686-linux-gnu libasan8-i386-cross libubsan1-i386-cross)
    ;;
  aarch64)
    triple=aarch64-linux-gnu
    packages=(g++-aarch64-linux-gnu qemu-user)
    emulator=(qemu-aarch64 -L "/usr/$triple")
    ;;
  armhf)
    triple=arm-linux-gnueabihf
    packages=(g++-arm-linux-gnueabihf qemu-user)
    emulator=(qemu-arm -L "/usr/$triple")
    ;;
  *)
    echo "usage: $0 i686|aarch64|armhf" >&2
    exit 2
    ;;
esac
./scripts/ensure-packages.sh googletest "${packages[@]}"
jobs=${NOXA_CROSS_JOBS:-$(nproc)}
root=$PWD/build-cross/$target
toolchain=$PWD/cmake/toolchains/$triple.cmake
sysroot=/usr/$triple
googletest_source=${NOXA_GOOGLETEST_SOURCE:-/usr/src/googletest}
mkdir -p "$root"

common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNOXA_BUILD_JAVA_TEST=OFF)
if ((${#emulator[@]})); then
  # CTest and the test discovery start every target program through this.
  common+=(-DCMAKE_CROSSCOMPILING_EMULATOR="$(IFS=';'; echo "${emulator[*]}")")
else
  # The build machine has no i686 loader of its own: the programs name the
  # cross libc's loader and find the target's libraries next to it.
  link="-Wl,--dynamic-linker=$sysroot/lib/ld-linux.so.2 -Wl,-rpath,$sysroot/lib"
  common+=(-DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-rpath,$sysroot/lib")
fi

seconds() { date +%s; }
started=$(seconds)

# GoogleTest for the target, built once per build tree.
gtest_prefix=$root/googletest
if [ ! -f "$gtest_prefix/.built" ]; then
  cmake -S "$googletest_source" -B "$root/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$root/googletest-build" -j"$jobs" >/dev/null
  cmake --install "$root/googletest-build" >/dev/null
  touch "$gtest_prefix/.built"
fi
gtest_dir=$(dirname "$(find "$gtest_prefix" -name GTestConfig.cmake | head -1)")
common+=(-DGTest_DIR="$gtest_dir")

cmake -C cmake/test_trees.cmake -S . -B "$root/test" "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/test" -j"$jobs"
built=$(seconds)
# Under an emulator the byte-by-byte header damage table takes every 4th byte
# (each band starting at another one); i686 and the native build take all.
stride=1
((${#emulator[@]})) && stride=${NOXA_TEST_STRIDE:-4}
NOXA_TEST_STRIDE=$stride ctest --test-dir "$root/test" --output-on-failure -j"$jobs"
tested=$(seconds)
echo "cross-test $target: build $((built - started)) s, tests $((tested - built)) s"

if [ "$target" = i686 ]; then
  # The kernel suite again on an emulated Pentium III, whose cpuid has SSE but
  # not SSE2: the kernel table must stay at the scalar tier. (qemu still runs
  # SSE2 instructions for that model, so this checks the choice only. Its
  # i386 user mode hangs starting threads, hence the one test that does.)
  qemu-i386 -cpu pentium3 -L "$sysroot" "$root/test/tests/predict_tests" --gtest_brief=1 \
    --gtest_filter=-FilterKernels.ConcurrentLookupsAgree
  echo "cross-test $target without SSE2: tests $(($(seconds) - tested)) s"
  tested=$(seconds)
fi
if [ "$target" = armhf ]; then
  # Again on an emulated core without NEON (Cortex-R5F: VFPv3-D16 only, where
  # qemu refuses every NEON instruction): the kernel table must take the
  # scalar tier from the capability bits, and a NEON instruction anywhere on
  # the way, chosen or compiled in by accident, stops the run.
  no_neon=("${emulator[@]}" -cpu cortex-r5f)
  "${no_neon[@]}" "$root/test/tests/predict_tests" --gtest_brief=1
  "${no_neon[@]}" "$root/test/tests/decode_tests" --gtest_brief=1 --gtest_filter='FrameCorpus.*'
  echo "cross-test $target without NEON: tests $(($(seconds) - tested)) s"
fi

if [ "$target" = aarch64 ]; then
  # A short run of the tier differential fuzz target, scalar against NEON.
  # libFuzzer has no runtime for this processor here, so the replay program
  # mutates the seeds itself, from a fixed random seed, for
  # NOXA_CROSS_FUZZ_SECONDS (default 20); a finding stops the script.
  fuzz_seeds=$root/tier-seeds
  fuzz/tier_seeds.sh "$fuzz_seeds" "${emulator[@]}" "$root/test/tools/ape-fixture"
  "${emulator[@]}" "$root/test/fuzz/replay_tier_diff" --mutate "${NOXA_CROSS_FUZZ_SECONDS:-20}" \
    --artifact "$root/tier_diff-finding.ape" fuzz/regressions/tier_diff "$fuzz_seeds"
  echo "cross-test $target tier fuzz: $(($(seconds) - tested)) s"
fi

if [ "$target" = i686 ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  cmake -C cmake/test_trees.cmake -S . -B "$root/sanitize" "${common[@]}" -DNOXA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/sanitize" -j"$jobs" --target reliability_tests library_tests replay_file_info replay_decoder \
    replay_host_stream replay_tier_diff replay_cue_sheet replay_public_reader replay_encode_input
  sanitize_built=$(seconds)
  ctest --test-dir "$root/sanitize" --output-on-failure -j"$jobs" -L 'reliability_tests|library_tests|fuzz_replay'
  echo "cross-test $target sanitizers: build $((sanitize_built - tested)) s, tests $(($(seconds) - sanitize_built)) s"
fi
