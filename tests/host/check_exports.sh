#!/bin/sh
# The add-on must export its entry points and nothing else.
# Usage: check_exports.sh LIBRARY [NM]  (NM: the target's nm in a cross build)
set -eu
nm=${2:-nm}
expected="Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFile
Java_com_noxa_ape_NOXA_1APE_NOXA_1APE_1StreamCreateFileUser
NOXAplugin
NOXA_APE_StreamCreateFile
NOXA_APE_StreamCreateFileUser"
actual=$("$nm" -D --defined-only "$1" | awk '{print $3}' | sort)
expected=$(printf '%s\n' "$expected" | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the entry points:"
  printf '%s\n' "$actual"
  exit 1
fi
echo "exports: only the entry points"
