#!/usr/bin/env bash
# One long file on every processor: `noxa-ape verify -j 1` against
# `verify -j P` (P = the number of processors) on one file per level, and
# `flac -t` on the same PCM, with the peak memory of each.
#
#   bench/verify_one_file.sh [--minutes M] [--runs N] [--jobs P]
#
# The signal is ape-fixture's music-like stereo signal: M minutes (default
# 20) written at version 3990 at levels 1000 to 4000, half of it at level
# 5000 (whose frames last 26.7 s), each with its MD5 digest stored, so that
# verify decodes every frame and reads the whole file for the digest. Frames
# have the lengths the encoders of that version give them (294,912 blocks,
# 1,179,648 at level 5000). FLAC gets the same PCM at -8. The commands run
# as whole processes, interleaved (one run of each per round, N rounds,
# default 3) so that a burst of load elsewhere hits them alike; each figure
# is the best wall time of its rounds, and the peak resident set of its
# fastest run. The table ends with the targets the figures are held to.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=20
runs=3
jobs=$(nproc)
while (($# > 0)); do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done

./scripts/ensure-packages.sh flac time bc

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNOXA_BUILD_TESTS=ON -DNOXA_BUILD_JAVA_TEST=OFF >/dev/null
cmake --build "$build" -j4 --target noxa-ape ape-fixture >/dev/null
tool=$build/tools/noxa-ape
work=$build/verify-one-file
mkdir -p "$work"

levels=(1000 2000 3000 4000 5000)
seconds=$((minutes * 60))
half=$((seconds / 2))
# The PCM once, from a level-1000 file; every level and FLAC are made from
# it. Files there from an earlier run of the same length are kept; each is
# written under a temporary name and renamed when whole.
sized=$work/minutes
if [ "$(cat "$sized" 2>/dev/null)" != "$minutes" ]; then rm -f "$work"/*; fi
echo "$minutes" >"$sized"
outputs=()
for level in "${levels[@]}"; do outputs+=("$work/level$level.ape"); done
outputs+=("$work/long.flac" "$work/short.flac")
missing=0
for output in "${outputs[@]}"; do [ -f "$output" ] || missing=1; done
if ((missing)); then
  echo "writing $minutes minutes of the music signal at every level (once; the slow levels take minutes)"
  if [ ! -f "$work/long.wav" ] || [ ! -f "$work/short.wav" ]; then
    "$build/tools/ape-fixture" generate "$work/source.ape" --seconds "$seconds" --signal music --version 3990 \
      --level 1000 >/dev/null
    "$tool" decode --quiet "$work/source.ape" -o "$work/long.wav.tmp"
    "$tool" decode --quiet "$work/source.ape" --until "$((half * 44100))" -o "$work/short.wav.tmp"
    rm "$work/source.ape"
    mv "$work/long.wav.tmp" "$work/long.wav"
    mv "$work/short.wav.tmp" "$work/short.wav"
  fi
  for level in "${levels[@]}"; do
    out=$work/level$level.ape
    [ -f "$out" ] && continue
    pcm=$work/long.wav bpf=294912
    if [ "$level" = 5000 ]; then pcm=$work/short.wav bpf=1179648; fi
    "$build/tools/ape-fixture" write "$pcm" "$out.tmp" --version 3990 --level "$level" --blocks-per-frame "$bpf" \
      --md5 >/dev/null
    mv "$out.tmp" "$out"
  done
  for length in long short; do
    [ -f "$work/$length.flac" ] || flac -s -f -8 "$work/$length.wav" -o "$work/$length.flac"
  done
  rm -f "$work/long.wav" "$work/short.wav"
fi

# Every timed command: a name and its command line.
names=() commands=()
add() { names+=("$1"); commands+=("$2"); }
for level in "${levels[@]}"; do
  file=$work/level$level.ape
  add "$level j1" "$tool verify --quiet -j 1 $file"
  add "$level jP" "$tool verify --quiet -j $jobs $file"
done
add "flac long" "flac -t -s $work/long.flac"
add "flac short" "flac -t -s $work/short.flac"
count=${#names[@]}

# Wall time of one whole process in seconds, and its peak resident set in
# kB. A failing command stops the script (verify fails on a damaged file).
run_once() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" $1 >/dev/null 2>"$work/stderr" ||
    { echo "failed: $1" >&2; cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l) $(tail -1 "$work/rss")"
}

declare -A best_time best_rss
echo "timing $count commands, $runs interleaved rounds, P = $jobs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 0; round < runs; round++)); do
  for ((j = 0; j < count; j++)); do
    i=$(((j + round) % count))
    read -r t rss <<<"$(run_once "${commands[$i]}")"
    if [ -z "${best_time[$i]:-}" ] || (($(echo "$t < ${best_time[$i]}" | bc -l))); then
      best_time[$i]=$t
      best_rss[$i]=$rss
    fi
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

frames_of() { "$tool" info "$1" | awk -F': *' '$1 == "total_frames" {print $2; exit}'; }
flac_long=${best_time[$((count - 2))]}
flac_short=${best_time[$((count - 1))]}

printf '\n%-6s %7s %9s %9s %8s %8s %9s %9s %9s %9s %11s\n' level frames j1_s jP_s speedup target \
  j1_vs_flac jP_vs_flac j1_MB jP_MB bound_MB
status=0
for ((k = 0; k < ${#levels[@]}; k++)); do
  level=${levels[$k]}
  one=${best_time[$((2 * k))]}
  many=${best_time[$((2 * k + 1))]}
  rss_one=${best_rss[$((2 * k))]}
  rss_many=${best_rss[$((2 * k + 1))]}
  frames=$(frames_of "$work/level$level.ape")
  flac=$flac_long
  factor=0.7
  if [ "$level" = 5000 ]; then flac=$flac_short factor=0.6; fi
  usable=$((frames < jobs ? frames : jobs))
  target=$(echo "$factor * $usable" | bc -l)
  speedup=$(echo "$one / $many" | bc -l)
  # One stream's memory: the peak of the one-thread verify of the same file.
  bound=$(echo "($jobs + 2) * $rss_one / 1024 + 16" | bc -l)
  printf '%-6s %7s %9.3f %9.3f %8.2f %8.2f %9.2f %9.2f %9.1f %9.1f %11.1f\n' "$level" "$frames" "$one" "$many" \
    "$speedup" "$target" "$(echo "$flac / $one" | bc -l)" "$(echo "$flac / $many" | bc -l)" \
    "$(echo "$rss_one / 1024" | bc -l)" "$(echo "$rss_many / 1024" | bc -l)" "$bound"
  if (($(echo "$speedup < $target" | bc -l))); then echo "  level $level: speed-up below target"; status=1; fi
  if (($(echo "$rss_many / 1024 > $bound" | bc -l))); then echo "  level $level: memory above bound"; status=1; fi
done
printf '\nflac -t: %.3f s (%d minutes), %.3f s (%d minutes)\n' "$flac_long" "$minutes" "$flac_short" "$((minutes / 2))"
echo "Wall time of whole processes, best of $runs interleaved rounds; memory: peak resident set of the best run."
echo "speedup: j1 / jP, target 0.7 x min(P, frames) (0.6 x at level 5000). *_vs_flac: flac -t time / verify time"
echo "(above 1: faster than flac). bound: (P + 2) x the one-thread peak + 16 MB."
two=${best_time[3]}
if (($(echo "$flac_long / $two < 4" | bc -l))); then echo "level 2000 on $jobs threads: less than 4x flac -t"; status=1; fi
five=${best_time[9]}
if (($(echo "$flac_short / $five < 1" | bc -l))); then echo "level 5000 on $jobs threads: slower than flac -t"; status=1; fi
if ((jobs < 8)); then echo "(fewer than 8 processors: the comparisons with flac do not apply)"; fi
exit $status
