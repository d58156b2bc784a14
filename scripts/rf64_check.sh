#!/usr/bin/env bash
# Optional, not part of CI: decodes a file whose PCM passes 4 GiB and checks
# that noxa-ape writes it as RF64. ape-fixture writes 2,600 s of 24-bit
# stereo silence at 384 kHz (5,990,400,000 bytes of PCM in a file of about
# 230 KB; writing it holds the PCM and the channel values in memory, about
# 20 GB); noxa-ape decode gives an 80-byte RF64 header (its stored 44-byte
# header cannot count that much data) and the PCM; every field of the
# header is checked against the file's size and the audio's. The files are
# removed afterwards.
#
#   NOXA_RF64_BUILD  build tree (default build-large, a Release build)
#   TMPDIR           where the files go; needs about 6 GB
set -euo pipefail
cd "$(dirname "$0")/.."

build=${NOXA_RF64_BUILD:-build-large}
work=$(mktemp -d "${TMPDIR:-/tmp}/noxa-rf64.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "rf64_check: $*" >&2
  exit 1
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target ape-fixture noxa-ape >/dev/null

"$build/tools/ape-fixture" generate "$work/silence.ape" --seconds 2600 --signal silence --version 3990 \
  --level 2000 --channels 2 --bits 24 --rate 384000
"$build/tools/noxa-ape" decode "$work/silence.ape" -o "$work/silence.wav" --quiet

data=5990400000
size=$(stat -c %s "$work/silence.wav")
[ "$size" = $((80 + data)) ] || fail "the WAV file has $size bytes, not $((80 + data))"
field() {  # the little-endian number of $2 bytes at offset $1
  od -An -tu"$2" -j "$1" -N "$2" "$work/silence.wav" | tr -d ' '
}
text() { dd if="$work/silence.wav" bs=1 skip="$1" count=4 2>/dev/null; }
[ "$(text 0)$(text 8)$(text 12)" = "RF64WAVEds64" ] || fail "not an RF64 file with ds64 first"
[ "$(field 4 4)" = 4294967295 ] || fail "the RIFF size is not 0xFFFFFFFF"
[ "$(field 16 4)" = 28 ] || fail "the ds64 chunk is not 28 bytes"
[ "$(field 20 8)" = $((size - 8)) ] || fail "the 64-bit RIFF size is not the file's size less 8"
[ "$(field 28 8)" = "$data" ] || fail "the 64-bit data size is not $data"
[ "$(field 36 8)" = $((data / 6)) ] || fail "the sample count is not $((data / 6)) blocks"
[ "$(field 44 4)" = 0 ] || fail "the table length is not 0"
[ "$(text 48)$(text 72)" = "fmt data" ] || fail "fmt and data do not follow ds64"
[ "$(field 58 2)/$(field 60 4)/$(field 70 2)" = 2/384000/24 ] || fail "the fmt chunk is not 2 x 24 bits at 384 kHz"
[ "$(field 76 4)" = 4294967295 ] || fail "the data chunk's 32-bit size is not 0xFFFFFFFF"
cmp -n "$data" -i 80:0 "$work/silence.wav" /dev/zero || fail "the PCM is not silence"
echo "rf64_check: OK ($size bytes: an 80-byte RF64 header and $data bytes of PCM)"
