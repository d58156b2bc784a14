#!/usr/bin/env bash
# Decoding speed of every compression level against FLAC and WavPack on the
# same PCM, measured in one run on this machine. Prints times real time per
# codec and the ratios to `flac -d` and `wvunpack`.
#   bench/compare.sh [SECONDS] [RUNS]   (default: 180 s of signal, 5 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
runs=${2:-5}
for tool in flac wavpack wvunpack bc; do
  if ! command -v "$tool" >/dev/null; then
    echo "installing flac, wavpack and bc (Debian packages)" >&2
    apt-get install -y flac wavpack bc >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y flac wavpack bc >/dev/null; }
    break
  fi
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNOXA_BUILD_TESTS=ON -DNOXA_BUILD_BENCH=ON \
  -DNOXA_BUILD_JAVA_TEST=OFF >/dev/null
cmake --build "$build" -j4 --target noxa-ape ape-fixture >/dev/null
# The benchmark programs, for the memory figures below and for later use.
benches=$(cd bench && ls *_bench.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086
cmake --build "$build" -j4 --target $benches >/dev/null
work=$build/compare
mkdir -p "$work"

signal=music
echo "signal: '$signal' from ape-fixture (harmonics under envelopes plus a little noise), ${seconds} s, 44.1 kHz stereo 16-bit"
"$build/tools/ape-fixture" generate "$work/source.ape" --seconds "$seconds" --signal "$signal" \
  --version 3990 --level 1000 >/dev/null
"$build/tools/noxa-ape" decode "$work/source.ape" -o "$work/signal.wav" >/dev/null
for level in 1000 2000 3000 4000 5000; do
  "$build/tools/ape-fixture" write "$work/signal.wav" "$work/level$level.ape" --version 3990 --level "$level" >/dev/null
done
flac -s -f -8 "$work/signal.wav" -o "$work/signal.flac"
wavpack -q -y "$work/signal.wav" -o "$work/signal.wv"
wavpack -q -y -hh "$work/signal.wav" -o "$work/signal-hh.wv"

# Median processor time (user + system) of a command over the runs, in
# seconds: every decoder here is single-threaded, and processor time does not
# depend on what else the machine is running.
median_time() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local t
    # The shell's own timer: millisecond resolution from getrusage (the
    # time program rounds to 10 ms, too coarse for flac on short signals),
    # and the command's redirections cannot swallow its report.
    t=$( { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>/dev/null; } 2>&1 | tail -1 | awk '{print $1 + $2}')
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

speed() { echo "$seconds / $1" | bc -l; }

flac_time=$(median_time flac -d -c -s "$work/signal.flac")
wv_time=$(median_time wvunpack -q -y "$work/signal.wv" -o -)
wvhh_time=$(median_time wvunpack -q -y "$work/signal-hh.wv" -o -)
flac_speed=$(speed "$flac_time")
wv_speed=$(speed "$wv_time")

printf '\n%-16s %10s %10s %12s %12s\n' codec size_kB x_realtime ratio_flac ratio_wavpack
row() {
  local name=$1 file=$2 t=$3
  local s
  s=$(speed "$t")
  printf '%-16s %10d %10.1f %12.3f %12.3f\n' "$name" $(( $(stat -c %s "$file") / 1024 )) "$s" \
    "$(echo "$s / $flac_speed" | bc -l)" "$(echo "$s / $wv_speed" | bc -l)"
}
row "flac -8" "$work/signal.flac" "$flac_time"
row "wavpack" "$work/signal.wv" "$wv_time"
row "wavpack -hh" "$work/signal-hh.wv" "$wvhh_time"
for level in 1000 2000 3000 4000 5000; do
  t=$(median_time "$build/tools/noxa-ape" decode "$work/level$level.ape" -o /dev/null)
  row "ape $level" "$work/level$level.ape" "$t"
done
echo
echo "Times are processor time (user + system), median of $runs runs. flac: flac -d -c; wavpack: wvunpack -o - (both to /dev/null)."
echo "ape rows: noxa-ape decode to /dev/null through the stand-in host and the add-on."

echo
echo "Memory of one stream (level 2000 and level 5000 of the same signal):"
"$build/bench/stream_memory_bench" "$work/level2000.ape" "$work/level5000.ape"
