#!/bin/sh
# The example program gives back the same WAV file as noxa-ape decode.
# usage: check_decode_to_wav.sh EXAMPLE TOOL FILE.ape WORK_DIR [RUNNER...]
set -eu
example=$1 tool=$2 input=$3 work=$4
shift 4
mkdir -p "$work"
rm -f "$work/example.wav" "$work/tool.wav"
"$@" "$example" "$input" "$work/example.wav"
"$@" "$tool" decode -j 1 --quiet "$input" -o "$work/tool.wav"
cmp "$work/example.wav" "$work/tool.wav"
echo "decode_to_wav: $(wc -c <"$work/example.wav") bytes, the same as noxa-ape decode"
