#!/usr/bin/env bash
# Encoding on several threads: a long file (default 10 minutes of the music
# signal) encoded with `noxa-ape encode -j 1` and `-j P` (default P = the
# number of processors), best wall time and peak memory of RUNS runs each,
# and, for a machine whose processors may not add up (a VM), P one-thread
# encodes of the same file at once: their wall time is what P processors
# give here at best. The file is the same byte for byte for every -j.
#   bench/encode_threads.sh [SECONDS] [LEVEL] [RUNS] [P]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
level=${2:-2000}
runs=${3:-3}
threads=${4:-$(nproc)}

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNOXA_BUILD_TESTS=ON -DNOXA_BUILD_JAVA_TEST=OFF >/dev/null
cmake --build "$build" -j4 --target noxa-ape ape-fixture >/dev/null
work=$build/encode-threads
mkdir -p "$work"
wav=$work/signal-$seconds.wav
if [ ! -f "$wav" ]; then
  "$build/tools/ape-fixture" generate "$work/source.ape" --seconds "$seconds" --signal music --version 3990 \
    --level 1000 >/dev/null
  "$build/tools/noxa-ape" decode "$work/source.ape" -o "$wav" --force >/dev/null
fi

# Wall seconds and peak resident kilobytes of one run.
measure() {
  /usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1
}

# Best wall time and largest peak memory of RUNS runs of an encode with -j.
encode_with() {
  local best="" peak=0 report wall memory
  for _ in $(seq 1 "$runs"); do
    report=$(measure "$build/tools/noxa-ape" encode "$wav" -o "$work/out-j$1.ape" --level "$level" -j "$1" \
      --force --quiet)
    read -r wall memory <<<"$report"
    best=$(awk -v t="$wall" -v b="$best" 'BEGIN { if (b == "" || t < b) b = t; printf "%.3f", b }')
    ((memory > peak)) && peak=$memory
  done
  echo "$best $peak"
}

read -r one_wall one_peak <<<"$(encode_with 1)"
read -r many_wall many_peak <<<"$(encode_with "$threads")"
cmp -s "$work/out-j1.ape" "$work/out-j$threads.ape" || { echo "-j 1 and -j $threads wrote different files" >&2; exit 1; }

# P one-thread encodes at once: the ceiling of this machine's processors.
best_together=""
for _ in $(seq 1 "$runs"); do
  start=$(date +%s.%N)
  for p in $(seq 1 "$threads"); do
    "$build/tools/noxa-ape" encode "$wav" -o "$work/alone-$p.ape" --level "$level" -j 1 --force --quiet &
  done
  wait
  end=$(date +%s.%N)
  best_together=$(awk -v s="$start" -v e="$end" -v b="$best_together" \
    'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.3f", b }')
done
frames=$("$build/tools/noxa-ape" info "$work/out-j1.ape" | awk -F': *' '/^total_frames/ {print $2}')

echo "encode of $seconds s (44.1 kHz stereo 16-bit music) at level $level, ${frames:-?} frames; best of $runs runs"
awk -v p="$threads" -v f="${frames:-0}" -v w1="$one_wall" -v wp="$many_wall" -v wt="$best_together" \
  -v m1="$one_peak" -v mp="$many_peak" 'BEGIN {
  ideal = (f > 0 && f < p) ? f : p
  printf "  -j 1:   %7.3f s wall, peak %7.1f MiB\n", w1, m1 / 1024
  printf "  -j %-3d  %7.3f s wall, peak %7.1f MiB  (%.2fx -j 1; 0.6 x min(P, frames) = %.1f)\n", p, wp, mp / 1024, w1 / wp, 0.6 * ideal
  printf "  %d one-thread encodes at once: %.3f s wall, i.e. %.2fx the work of one in the time of -j 1\n", p, wt, p * w1 / wt
  printf "  -j %d against that ceiling: %.2f of what %d processors give here\n", p, (w1 / wp) / (p * w1 / wt), p
}'
