#!/usr/bin/env bash
# Instructions executed per stereo block at every compression level, for an
# ARM target run under qemu's user-mode emulator: a figure that, unlike a
# time under emulation, says what a change does to the code the processor
# runs, and that two runs of the same build repeat exactly.
#
#   bench/qemu_instructions.sh [aarch64|armhf] [--seconds S] [--tier NAME]
#                              [--build DIR]
#
# The signal is S seconds (default 20) of ape-fixture's music-like stereo
# signal, written at version 3990 at every level (by a native build of
# ape-fixture). The target's Release build of `noxa-ape` then runs
# `verify FILE` (decode and check every frame, nothing written) under qemu
# with bench/qemu_count_plugin.c, which counts every guest instruction and
# the loads and stores among them. `noxa-ape info FILE` (the same start-up
# and parsing, no decoding) is counted too and taken off, and the rest is
# divided by the file's blocks. --tier (or NOXA_APE_TIER) runs the filters on
# one kernel tier (scalar, neon); --build names the cross build tree
# (default build-cross/TARGET/bench). The figures need Debian's qemu-user (its
# plugin interface of version 1, qemu 7.2 to 8.x) and the cross compiler,
# which are installed when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

target=aarch64
seconds=20
tier=${NOXA_APE_TIER:-}
build=
while (($# > 0)); do
  case $1 in
    aarch64|armhf) target=$1; shift ;;
    --seconds) seconds=$2; shift 2 ;;
    --tier) tier=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done
case $target in
  aarch64) triple=aarch64-linux-gnu; emulator=qemu-aarch64 ;;
  armhf) triple=arm-linux-gnueabihf; emulator=qemu-arm ;;
esac
./scripts/ensure-packages.sh "g++-$triple" qemu-user gcc
build=${build:-build-cross/$target/bench}
jobs=${NOXA_BENCH_JOBS:-4}

mkdir -p "$build"
# The build's output only when it fails (the cross compilers' notes about
# their ABI would bury the figures).
quietly() {
  if ! "$@" >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    exit 1
  fi
}
quietly cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$triple.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DNOXA_BUILD_TESTS=OFF -DNOXA_BUILD_JAVA_TEST=OFF
quietly cmake --build "$build" -j"$jobs" --target noxa-ape
native=build-bench-native
quietly cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DNOXA_BUILD_TESTS=ON -DNOXA_BUILD_JAVA_TEST=OFF
quietly cmake --build "$native" -j"$jobs" --target ape-fixture noxa-ape

work=$build/instructions
mkdir -p "$work"
plugin=$work/qemu_count_plugin.so
gcc -O2 -Wall -Wextra -shared -fPIC -o "$plugin" bench/qemu_count_plugin.c

levels=(1000 2000 3000 4000 5000)
"$native/tools/ape-fixture" generate "$work/source.ape" --seconds "$seconds" --signal music --version 3990 \
  --level 1000 >/dev/null
"$native/tools/noxa-ape" decode "$work/source.ape" -o "$work/signal.wav" --force --quiet >/dev/null
for level in "${levels[@]}"; do
  "$native/tools/ape-fixture" write "$work/signal.wav" "$work/level$level.ape" --version 3990 --level "$level" \
    >/dev/null
done
blocks=$("$native/tools/noxa-ape" info --json "$work/level1000.ape" | sed 's/.*"total_blocks": \([0-9]*\).*/\1/')

tier_args=()
if [[ -n $tier ]]; then tier_args=(--tier "$tier"); fi
# The counts of one run: "instructions N memory M".
counted() {
  local log=$work/count.log
  "$emulator" -L "/usr/$triple" -plugin "$plugin" -d plugin -D "$log" "$build/tools/noxa-ape" "$@" >/dev/null
  tail -1 "$log"
}

echo "$target ($emulator), ${tier:-best} tier, ${seconds} s of music (version 3990), $blocks stereo blocks"
printf '%-6s %14s %14s\n' level "instr/block" "ld+st/block"
for level in "${levels[@]}"; do
  file=$work/level$level.ape
  read -r _ all _ all_memory < <(counted verify "${tier_args[@]}" "$file")
  read -r _ start _ start_memory < <(counted info "$file")
  printf '%-6s %14s %14s\n' "$level" \
    "$(echo "scale=1; ($all - $start) / $blocks" | bc)" "$(echo "scale=1; ($all_memory - $start_memory) / $blocks" | bc)"
done
