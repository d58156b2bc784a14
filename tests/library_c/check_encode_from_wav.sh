#!/bin/sh
# The example encoder's files decode back to its input, byte for byte: a WAV
# file with a stored header (made from FILE.ape by noxa-ape decode), and a
# 24-bit mono one with a chunk behind its samples, kept as terminating
# bytes. They are the files noxa-ape encode writes, byte for byte: the
# library adds nothing of its own. An existing output is refused and left as
# it was.
# usage: check_encode_from_wav.sh EXAMPLE TOOL FIXTURE_TOOL FILE.ape WORK_DIR [RUNNER...]
set -eu
example=$1 tool=$2 fixture=$3 input=$4 work=$5
shift 5
mkdir -p "$work"
rm -f "$work"/*.wav "$work"/*.ape
"$@" "$tool" decode -j 1 --quiet "$input" -o "$work/stereo.wav"
"$@" "$fixture" generate "$work/mono.ape" --seconds 0.2 --signal music --version 3990 --level 1000 --bits 24 \
  --channels 1 >/dev/null
"$@" "$tool" decode -j 1 --quiet "$work/mono.ape" -o "$work/mono.wav"
# A chunk behind the samples, counted in the RIFF size as a WAV file has it.
printf 'LIST\004\000\000\000abcd' >>"$work/mono.wav"
riff=$(($(wc -c <"$work/mono.wav") - 8))
byte() { printf "\\$(printf %03o $(($1 & 255)))"; }
{ byte "$riff"; byte $((riff >> 8)); byte $((riff >> 16)); byte $((riff >> 24)); } |
  dd of="$work/mono.wav" bs=1 seek=4 conv=notrunc 2>/dev/null
for name in stereo:2000 mono:4000; do
  wav=$work/${name%:*}.wav level=${name#*:}
  "$@" "$example" "$wav" "$work/encoded.ape" "$level"
  rm -f "$work/tool.ape"
  "$@" "$tool" encode --quiet -j 1 --level "$level" "$wav" -o "$work/tool.ape"
  cmp "$work/encoded.ape" "$work/tool.ape"
  "$@" "$tool" decode -j 1 --quiet "$work/encoded.ape" -o "$work/back.wav"
  cmp "$wav" "$work/back.wav"
  "$@" "$tool" verify -j 1 --quiet "$work/encoded.ape" >/dev/null
  if [ "$name" = mono:4000 ]; then
    cp "$work/encoded.ape" "$work/kept.ape"
    if "$@" "$example" "$wav" "$work/encoded.ape" 2>/dev/null; then
      echo "encode_from_wav replaced an existing file"
      exit 1
    fi
    cmp "$work/kept.ape" "$work/encoded.ape"
  fi
  rm -f "$work/encoded.ape" "$work/tool.ape" "$work/back.wav"
done
echo "encode_from_wav: noxa-ape encode's files, which decode back to both WAV files; an existing output is refused"
