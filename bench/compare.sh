#!/usr/bin/env bash
# Decoding and encoding speed of every compression level against FLAC and
# WavPack on the same PCM, measured in one run on this machine, and a chart
# of each.
#
#   bench/compare.sh [--seconds S] [--runs N] [--tier NAME[,NAME...]|all] [--chart FILE] [--no-encode]
#
# The signal is S seconds (default 120) of ape-fixture's music-like stereo
# signal, written at version 3990 at every level. Each decoder runs as a whole
# process that decodes and checks the file without writing it anywhere:
# `noxa-ape verify`, `flac -t` and `wvunpack -v`. The runs are interleaved
# (one run of every command per round, N rounds, default 7), so a burst of
# load elsewhere on the machine hits every codec alike; the table gives each
# command's best time and its median, and the speeds relative to `flac -t` on
# the `flac -8` file; the last column names the kernel tier each noxa-ape
# row ran its filters on. --tier (or NOXA_APE_TIER) makes noxa-ape run on
# that tier (scalar, sse2, avx2, ...; `default` is the one a plain decode
# takes) instead of the processor's best. Several tiers, comma-separated, or
# `all` (every tier the processor has, from `noxa-ape tiers`) compare them
# in the same run: one row per tier and level, interleaved with the rest,
# then each tier's speed relative to the first one named, per level. The
# chart (SVG, default build-bench/compare/compare.svg) plots compressed size
# against decoding speed, one point per codec and level (a line per tier).
#
# Encoding is timed in the same rounds: `noxa-ape encode -j 1` at every
# level (on the first tier named), `flac -5` and `-8`, `wavpack -f`, plain and
# `-hh`, each writing its file from the same WAV. Its table gives the speeds
# relative to `flac -8` and each level's encoding time over its decoding time
# (`verify -j 1` of the file it wrote); its chart (the decoding chart's name
# with -encode) plots size against encoding speed. --no-encode leaves it out.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=120
runs=7
tier=${NOXA_APE_TIER:-}
chart=
encode=1
while (($# > 0)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --tier) tier=$2; shift 2 ;;
    --chart) chart=$2; shift 2 ;;
    --no-encode) encode=0; shift ;;
    -h|--help) sed -n '2,31p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done

# The reference codecs, the plotter and bc, with the build's own packages.
./scripts/ensure-packages.sh flac wavpack gnuplot-nox bc

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNOXA_BUILD_TESTS=ON -DNOXA_BUILD_BENCH=ON \
  -DNOXA_BUILD_JAVA_TEST=OFF >/dev/null
cmake --build "$build" -j4 --target noxa-ape ape-fixture stream_memory_bench seek_bench >/dev/null
work=$build/compare
mkdir -p "$work"
chart=${chart:-$work/compare.svg}

levels=(1000 2000 3000 4000 5000)
signal=music
echo "signal: '$signal' from ape-fixture (harmonics under envelopes plus a little noise), ${seconds} s, 44.1 kHz stereo 16-bit"
"$build/tools/ape-fixture" generate "$work/source.ape" --seconds "$seconds" --signal "$signal" \
  --version 3990 --level 1000 >/dev/null
"$build/tools/noxa-ape" decode "$work/source.ape" -o "$work/signal.wav" >/dev/null
for level in "${levels[@]}"; do
  "$build/tools/noxa-ape" encode "$work/signal.wav" -o "$work/level$level.ape" --level "$level" --force --quiet
done
flac -s -f -5 "$work/signal.wav" -o "$work/flac-5.flac"
flac -s -f -8 "$work/signal.wav" -o "$work/flac-8.flac"
wavpack -q -y -f "$work/signal.wav" -o "$work/wavpack-f.wv"
wavpack -q -y "$work/signal.wav" -o "$work/wavpack.wv"
wavpack -q -y -hh "$work/signal.wav" -o "$work/wavpack-hh.wv"

# The tiers to time, by name: the default one unless told otherwise.
default_tier=$("$build/tools/noxa-ape" tiers --default)
if [[ $tier == all ]]; then
  mapfile -t tiers < <("$build/tools/noxa-ape" tiers | awk '{print $1}')
else
  IFS=, read -r -a tiers <<<"${tier:-default}"
fi
for ((t = 0; t < ${#tiers[@]}; t++)); do
  [[ ${tiers[$t]} == default ]] && tiers[t]=$default_tier
  # Fails here, before any timing, on a tier that is unknown or not available.
  "$build/tools/noxa-ape" verify --tier "${tiers[$t]}" "$work/level1000.ape" >/dev/null
done
# A plain run keeps noxa-ape's own choice on the command line.
tier_args=()
if [[ -n $tier ]]; then tier_args=(--tier "${tiers[0]}"); fi

# Every timed command: a name, its file, its command line, its kernel tier
# (empty for the other codecs).
names=() files=() commands=() row_tiers=()
add() { names+=("$1"); files+=("$2"); commands+=("$3"); row_tiers+=("${4:-}"); }
add "flac -8" "$work/flac-8.flac" "flac -t -s $work/flac-8.flac"
add "flac -5" "$work/flac-5.flac" "flac -t -s $work/flac-5.flac"
add "wavpack -f" "$work/wavpack-f.wv" "wvunpack -q -y -v $work/wavpack-f.wv"
add "wavpack" "$work/wavpack.wv" "wvunpack -q -y -v $work/wavpack.wv"
add "wavpack -hh" "$work/wavpack-hh.wv" "wvunpack -q -y -v $work/wavpack-hh.wv"
for level in "${levels[@]}"; do
  if ((${#tiers[@]} == 1)); then
    add "ape $level" "$work/level$level.ape" "$build/tools/noxa-ape verify -j 1 ${tier_args[*]} $work/level$level.ape" \
      "${tiers[0]}"
  else
    for t in "${tiers[@]}"; do
      add "ape $level" "$work/level$level.ape" "$build/tools/noxa-ape verify -j 1 --tier $t $work/level$level.ape" "$t"
    done
  fi
done
decoders=${#names[@]}
if ((encode)); then
  add "enc flac -8" "$work/enc-flac-8.flac" "flac -s -f -8 $work/signal.wav -o $work/enc-flac-8.flac"
  add "enc flac -5" "$work/enc-flac-5.flac" "flac -s -f -5 $work/signal.wav -o $work/enc-flac-5.flac"
  add "enc wavpack -f" "$work/enc-wavpack-f.wv" "wavpack -q -y -f $work/signal.wav -o $work/enc-wavpack-f.wv"
  add "enc wavpack" "$work/enc-wavpack.wv" "wavpack -q -y $work/signal.wav -o $work/enc-wavpack.wv"
  add "enc wavpack -hh" "$work/enc-wavpack-hh.wv" "wavpack -q -y -hh $work/signal.wav -o $work/enc-wavpack-hh.wv"
  for level in "${levels[@]}"; do
    add "enc ape $level" "$work/enc-level$level.ape" \
      "$build/tools/noxa-ape encode -j 1 ${tier_args[*]} --level $level --force --quiet $work/signal.wav -o $work/enc-level$level.ape" \
      "${tiers[0]}"
  done
fi
count=${#names[@]}

# Processor time (user + system) of one whole process, in seconds, from the
# shell's own timer (millisecond resolution from getrusage). Every decoder
# here runs on one thread (noxa-ape verify with -j 1: its frames could be
# spread over threads); processor time is what another process's load
# disturbs least. A failing decode stops the script.
time_once() {
  local report
  report=$( { TIMEFORMAT='%3U %3S'; time $1 >/dev/null 2>"$work/stderr"; } 2>&1 ) ||
    { echo "failed: $1" >&2; cat "$work/stderr" >&2; exit 1; }
  echo "$report" | tail -1 | awk '{print $1 + $2}'
}

# Interleaved rounds; each round starts one command further on, so no codec
# always runs right after the same neighbour.
declare -A times
echo "timing ${decoders} decoders and $((count - decoders)) encoders, ${runs} interleaved rounds"
for ((round = 0; round < runs; round++)); do
  for ((j = 0; j < count; j++)); do
    i=$(((j + round) % count))
    times[$i]+="$(time_once "${commands[$i]}") "
  done
done

best() { tr ' ' '\n' <<<"$1" | grep . | sort -g | head -1; }
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
wav_bytes=$(stat -c %s "$work/signal.wav")
flac_best=$(best "${times[0]}")
flac_median=$(median "${times[0]}")

table=$work/compare.dat
printf '\n%-12s %9s %7s %9s %9s %9s %11s %11s %s\n' codec size_kB size_% best_s median_s x_realtime ratio_flac \
  ratio_median tier
printf '# codec size_percent x_realtime tier\n' >"$table"
declare -A tier_best tier_median
for ((i = 0; i < decoders; i++)); do
  b=$(best "${times[$i]}")
  m=$(median "${times[$i]}")
  size=$(stat -c %s "${files[$i]}")
  percent=$(echo "100 * $size / $wav_bytes" | bc -l)
  speed=$(echo "$seconds / $b" | bc -l)
  printf '%-12s %9d %7.2f %9.3f %9.3f %9.1f %11.3f %11.3f %s\n' "${names[$i]}" $((size / 1024)) "$percent" "$b" "$m" \
    "$speed" "$(echo "$flac_best / $b" | bc -l)" "$(echo "$flac_median / $m" | bc -l)" "${row_tiers[$i]}"
  printf '"%s" %.3f %.2f "%s"\n' "${names[$i]}" "$percent" "$speed" "${row_tiers[$i]}" >>"$table"
  if [[ -n ${row_tiers[$i]} ]]; then
    tier_best["${names[$i]} ${row_tiers[$i]}"]=$b
    tier_median["${names[$i]} ${row_tiers[$i]}"]=$m
  fi
done
echo
echo "Processor time (user + system) of whole processes, best and median of $runs interleaved rounds."
echo "ratio_flac: speed relative to flac -t on the flac -8 file (best times); ratio_median: the same from the medians."
echo "flac: flac -t; wavpack: wvunpack -v; ape rows: noxa-ape verify -j 1${tier:+ --tier TIER} (decodes and checks every frame)."
echo "tier: the kernel tier that noxa-ape ran its filters on (a plain run takes $default_tier here)."

if ((${#tiers[@]} > 1)); then
  # Each tier against the first one named: above 1 is faster.
  echo
  echo "Speed of each tier relative to ${tiers[0]}, per level: from the best times (and from the medians)."
  printf '%-8s' level
  for t in "${tiers[@]}"; do printf ' %20s' "$t"; done
  echo
  for level in "${levels[@]}"; do
    printf '%-8s' "$level"
    base_best=${tier_best["ape $level ${tiers[0]}"]}
    base_median=${tier_median["ape $level ${tiers[0]}"]}
    for t in "${tiers[@]}"; do
      printf ' %11.3f (%6.3f)' "$(echo "$base_best / ${tier_best["ape $level $t"]}" | bc -l)" \
        "$(echo "$base_median / ${tier_median["ape $level $t"]}" | bc -l)"
    done
    echo
  done
fi

# The chart: one point per codec and level, compressed size against speed,
# and one line per tier through the levels. The gnuplot script stays beside
# the table, to redraw it in another format.
palette=('#d62728' '#9467bd' '#ff7f0e' '#8c564b' '#e377c2' '#17becf')
ape_plots=
for ((t = 0; t < ${#tiers[@]}; t++)); do
  colour=${palette[$((t % ${#palette[@]}))]}
  ape_plots+=", \\
     '< grep \"^\\\"ape.*\\\"${tiers[$t]}\\\"\$\" $table' using 3:2 title '${tiers[$t]}' with linespoints pt 9 ps 1.5 \\
       lc rgb '$colour', '' using 3:2:1 notitle with labels left offset 0.8,-0.6 font 'sans,10' tc rgb '$colour'"
done
# With several tiers a key names their lines instead of the title.
tier_title="noxa-ape tier ${tiers[0]}"
key=off
if ((${#tiers[@]} > 1)); then tier_title="noxa-ape per tier" key='top left'; fi
cat >"$work/compare.gp" <<EOF
set terminal svg size 900,560 dynamic enhanced font 'sans,12' background rgb 'white'
set output '$chart'
set title "Decoding speed and compressed size, ${seconds} s of a music-like stereo signal ($tier_title)"
set xlabel 'decoding speed (times real time, log scale, best of $runs)'
set ylabel 'compressed size (% of the WAV file)'
set logscale x
set grid
set key $key
set offsets graph 0.08, graph 0.08, graph 0.08, graph 0.08
plot '< grep "^\"flac" $table' using 3:2 notitle with points pt 7 ps 1.3 lc rgb '#1f77b4', \
     '' using 3:2:1 notitle with labels left offset 0.8,0.6 font 'sans,10' tc rgb '#1f77b4', \
     '< grep "^\"wavpack" $table' using 3:2 notitle with points pt 5 ps 1.3 lc rgb '#2ca02c', \
     '' using 3:2:1 notitle with labels left offset 0.8,0.6 font 'sans,10' tc rgb '#2ca02c'$ape_plots
EOF
gnuplot "$work/compare.gp"
echo "chart: $chart"

if ((encode)); then
  # Encoding: the same PCM into each codec's file, whole processes timed in
  # the rounds above.
  encode_table=$work/compare-encode.dat
  encode_chart=${chart%.svg}-encode.svg
  flac8_best=$(best "${times[$decoders]}")
  flac8_median=$(median "${times[$decoders]}")
  printf '\n%-16s %9s %7s %9s %9s %9s %12s %12s %13s\n' encoder size_kB size_% best_s median_s x_realtime \
    ratio_flac8 ratio_median encode/decode
  printf '# codec size_percent x_realtime\n' >"$encode_table"
  for ((i = decoders; i < count; i++)); do
    b=$(best "${times[$i]}")
    m=$(median "${times[$i]}")
    size=$(stat -c %s "${files[$i]}")
    percent=$(echo "100 * $size / $wav_bytes" | bc -l)
    speed=$(echo "$seconds / $b" | bc -l)
    against_decode=
    if [[ ${names[$i]} == "enc ape "* ]]; then
      level=${names[$i]#enc ape }
      against_decode=$(printf '%.3f' "$(echo "$b / ${tier_best["ape $level ${tiers[0]}"]}" | bc -l)")
    fi
    printf '%-16s %9d %7.2f %9.3f %9.3f %9.1f %12.3f %12.3f %13s\n' "${names[$i]#enc }" $((size / 1024)) "$percent" \
      "$b" "$m" "$speed" "$(echo "$flac8_best / $b" | bc -l)" "$(echo "$flac8_median / $m" | bc -l)" "$against_decode"
    printf '"%s" %.3f %.2f\n' "${names[$i]#enc }" "$percent" "$speed" >>"$encode_table"
  done
  echo
  echo "Encoding: processor time of whole processes writing the file, best and median of $runs interleaved rounds."
  echo "ratio_flac8: speed relative to flac -8 encoding the same WAV (best times); ratio_median: from the medians."
  echo "encode/decode: the level's encoding time over the decoding time of the file it wrote (noxa-ape verify -j 1)."
  echo "ape rows: noxa-ape encode -j 1 (tier ${tiers[0]}), which checks nothing after writing (no --verify)."
  cat >"$work/compare-encode.gp" <<EOF
set terminal svg size 900,560 dynamic enhanced font 'sans,12' background rgb 'white'
set output '$encode_chart'
set title "Encoding speed and compressed size, ${seconds} s of a music-like stereo signal"
set xlabel 'encoding speed (times real time, log scale, best of $runs)'
set ylabel 'compressed size (% of the WAV file)'
set logscale x
set grid
set key off
set offsets graph 0.08, graph 0.08, graph 0.08, graph 0.08
plot '< grep "^\"flac" $encode_table' using 3:2 notitle with points pt 7 ps 1.3 lc rgb '#1f77b4', \
     '' using 3:2:1 notitle with labels left offset 0.8,0.6 font 'sans,10' tc rgb '#1f77b4', \
     '< grep "^\"wavpack" $encode_table' using 3:2 notitle with points pt 5 ps 1.3 lc rgb '#2ca02c', \
     '' using 3:2:1 notitle with labels left offset 0.8,0.6 font 'sans,10' tc rgb '#2ca02c', \
     '< grep "^\"ape" $encode_table' using 3:2 notitle with linespoints pt 9 ps 1.5 lc rgb '#d62728', \
     '' using 3:2:1 notitle with labels left offset 0.8,-0.6 font 'sans,10' tc rgb '#d62728'
EOF
  gnuplot "$work/compare-encode.gp"
  echo "chart: $encode_chart"
fi

echo
echo "Seek latency (through the decoder interface, file held in memory; tier ${tiers[0]}):"
level_files=()
for level in "${levels[@]}"; do level_files+=("$work/level$level.ape"); done
"$build/bench/seek_bench" "${tier_args[@]}" "${level_files[@]}"

echo
echo "Memory of one stream (level 2000 and level 5000 of the same signal):"
"$build/bench/stream_memory_bench" "$work/level2000.ape" "$work/level5000.ape"
