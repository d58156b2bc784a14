#!/usr/bin/env bash
# Optional, not part of CI: writes a real file past 2 GiB with ape-fixture
# and checks it end to end with noxa-ape: every file key (no negative size,
# length or bitrate, the compressed size is the file's), verify, and decodes
# through the stand-in host from a block in the first, a middle and the last
# frame, each compared with the same bytes of a decode from the start.
#
#   NOXA_LARGE_SECONDS  length of the 24-bit stereo 192 kHz noise (default
#                       1900 s: a file of about 2.26 GB; 600 s gives one of
#                       about 714 MB, past the 512 MiB at which 2^32 bits of
#                       frame data begin)
#   NOXA_LARGE_BUILD    build tree (default build-large, a Release build)
#   TMPDIR              where the files go; needs about 2.5 times the file size
#
# Writing the file holds its PCM, the channel values and the encoded file in
# memory: about six times the file size (13.8 GB at the default length), and
# the whole check takes about a quarter of an hour.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${NOXA_LARGE_SECONDS:-1900}
build=${NOXA_LARGE_BUILD:-build-large}
work=$(mktemp -d "${TMPDIR:-/tmp}/noxa-large.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "large_file_check: $*" >&2
  exit 1
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target ape-fixture noxa-ape noxa noxa_ape >/dev/null
fixture=$build/tools/ape-fixture
tool=$build/tools/noxa-ape
file=$work/large.ape

echo "writing $seconds s of 24-bit stereo 192 kHz noise"
"$fixture" generate "$file" --seconds "$seconds" --signal noise --version 3990 --level 1000 \
  --channels 2 --bits 24 --rate 192000
size=$(stat -c %s "$file")
echo "file: $size bytes"

info=$("$tool" info "$file")
echo "$info"
if grep -E '^[a-z_]+: -' <<<"$info"; then fail "a key is negative"; fi
key() { awk -v name="$1:" '$1 == name { print $2 }' <<<"$info"; }
[ "$(key compressed_bytes)" = "$size" ] || fail "compressed_bytes is not the file size"
total_blocks=$(key total_blocks)
blocks_per_frame=$(key blocks_per_frame)
total_frames=$(key total_frames)
[ "$(key pcm_data_bytes)" = "$((total_blocks * 6))" ] || fail "pcm_data_bytes is not total_blocks x 6"

"$tool" verify "$file"

# The host delivers 24-bit samples as 16-bit: 4 bytes a block, behind the
# 44-byte header of the WAV files.
"$tool" decode --host "$file" -o "$work/whole.wav"
middle=$(((total_frames / 2) * blocks_per_frame + blocks_per_frame / 3))
last=$(((total_frames - 1) * blocks_per_frame + 17))
for start in 1000 "$middle" "$last"; do
  "$tool" decode --host "$file" -o "$work/from.wav" --start "$start"
  expected=$(((total_blocks - start) * 4))
  got=$(($(stat -c %s "$work/from.wav") - 44))
  [ "$got" = "$expected" ] || fail "decode from block $start gave $got bytes, not $expected"
  cmp -n $((expected < 4000000 ? expected : 4000000)) -i "$((44 + start * 4)):44" "$work/whole.wav" "$work/from.wav" ||
    fail "decode from block $start differs from the decode from the start"
  echo "block $start: $got bytes, the same as from the start"
done
echo "large_file_check: OK ($size bytes, $total_frames frames)"
