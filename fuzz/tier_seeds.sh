#!/usr/bin/env bash
# Writes the extra seeds of the tier differential fuzz target into DIR with
# the ape-fixture command given (an emulator and its arguments may come
# first): signals at full scale, whose filter histories saturate, plus music,
# in every sample size and, where the layout allows, in frames short enough
# that the target's seek lands in another one; for each predictor generation
# and level. About a hundred files of a few kilobytes.
# Usage: fuzz/tier_seeds.sh DIR FIXTURE_COMMAND...
set -euo pipefail
dir=$1
shift
mkdir -p "$dir"
for v in 3990 3980 3970 3950 3940 3930; do
  frame=()
  ((v >= 3980)) && frame=(--blocks-per-frame 512)
  for l in 1000 2000 3000 4000 5000; do
    for shape in "2 24 extremes" "2 16 extremes" "1 8 extremes" "2 16 music"; do
      read -r channels bits signal <<<"$shape"
      # Level 5000 begins with version 3950: the fixture writer refuses it below.
      "$@" generate "$dir/$signal-$v-$l-${channels}x$bits.ape" --seconds 0.03 --signal "$signal" \
        --version "$v" --level "$l" --channels "$channels" --bits "$bits" "${frame[@]}" >/dev/null 2>&1 || true
    done
  done
done
