#!/usr/bin/env bash
# The main job: builds a Release tree in build/ and decodes samples/sample.ape
# to out/sample.wav the way an application does, through the stand-in host
# library and the add-on loaded as its plugin.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/ensure-packages.sh
sample=samples/sample.ape
output=out/sample.wav
if [ ! -f "$sample" ]; then
  echo "run.sh: $sample is missing (the sample file has not been generated yet)" >&2
  exit 1
fi
jobs=${JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNOXA_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$jobs" --target noxa-ape >/dev/null
mkdir -p out
build/tools/noxa-ape decode --host "$sample" -o "$output"
echo "run.sh: decoded $sample through libnoxa.so + libnoxa_ape.so to $output ($(wc -c <"$output") bytes)"
