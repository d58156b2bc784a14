#!/usr/bin/env bash
# Files per second of `noxa-ape verify` over a folder of generated files: a
# full check (every frame decoded, plus the MD5 digest) on one worker and on
# N workers, and the quick check (the digest alone) on one worker. Whole
# processes are timed; each figure is the best of RUNS runs.
#   bench/verify_parallel.sh [FILES] [SECONDS] [RUNS] [N]
#   (default: 48 files of 10 s, 3 runs, N = the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-48}
seconds=${2:-10}
runs=${3:-3}
workers=${4:-$(nproc)}

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNOXA_BUILD_TESTS=ON -DNOXA_BUILD_JAVA_TEST=OFF >/dev/null
cmake --build "$build" -j4 --target noxa-ape ape-fixture >/dev/null
work=$build/verify-parallel
mkdir -p "$work"

# Levels and signals vary so that the files cost different times, as in a
# real folder; each file stores its digest, as encoders write it.
levels=(1000 2000 3000 4000 5000)
signals=(music sine noise music square)
list=()
for i in $(seq 1 "$files"); do
  level=${levels[$((i % 5))]}
  signal=${signals[$((i % 5))]}
  file=$work/file-$i-$level.ape
  if [ ! -f "$file" ]; then
    "$build/tools/ape-fixture" generate "$file" --seconds "$seconds" --signal "$signal" --version 3990 \
      --level "$level" --md5 >/dev/null
  fi
  list+=("$file")
done
bytes=$(cat "${list[@]}" | wc -c)

# Best wall time of RUNS runs of the given verify arguments, in seconds.
best_time() {
  local best=""
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$build/tools/noxa-ape" verify --quiet "$@" "${list[@]}" >/dev/null
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.4f", b }')
  done
  echo "$best"
}

full_1=$(best_time -j 1)
full_n=$(best_time -j "$workers")
quick_1=$(best_time --quick -j 1)
quick_n=$(best_time --quick -j "$workers")

echo "verify over $files files of $seconds s (44.1 kHz stereo 16-bit, levels 1000-5000), $((bytes / 1024)) KiB; best of $runs runs"
awk -v n="$files" -v w="$workers" -v f1="$full_1" -v fn="$full_n" -v q1="$quick_1" -v qn="$quick_n" 'BEGIN {
  printf "  full,   1 worker:  %7.3f s  %8.1f files/s\n", f1, n / f1
  printf "  full,  %2d workers: %7.3f s  %8.1f files/s  (%.1fx one worker)\n", w, fn, n / fn, f1 / fn
  printf "  quick,  1 worker:  %7.3f s  %8.1f files/s  (%.1fx the full check)\n", q1, n / q1, f1 / q1
  printf "  quick, %2d workers: %7.3f s  %8.1f files/s\n", w, qn, n / qn
}'
