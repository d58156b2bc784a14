#!/bin/sh
# The public library exports the functions of its linker map, each under the
# map's version node, and nothing else; at run time it needs only the C
# library (with its maths library and loader, and in sanitizer builds the
# sanitizer runtimes), since its C++ runtime is linked in, hidden.
# usage: check_exports.sh LIBRARY MAP [NM]   (READELF names the readelf)
set -eu
library=$1 map=$2 nm=${3:-nm}
node=$(sed -n 's/^\([A-Z0-9_]*\) {$/\1/p' "$map")
expected=$(sed -n '/global:/,/local:/p' "$map" | sed -n 's/^ *\([a-z0-9_]*\);$/\1/p' | sed "s/\$/@@$node/" | sort)
actual=$("$nm" -D --defined-only "$library" | awk '{print $3}' | grep -v "^$node\$" | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the map's (expected, then actual):"
  printf '%s\n' "$expected" "----" "$actual"
  exit 1
fi
needed=$("${READELF:-readelf}" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
for name in $needed; do
  case $name in
    libc.so* | libm.so* | libdl.so* | libpthread.so* | ld-*.so* | libasan.so* | libubsan.so* | libtsan.so*) ;;
    *) echo "needs $name at run time"; exit 1 ;;
  esac
done
echo "exports: the map's $(printf '%s\n' "$expected" | wc -l) functions under $node; needs only:" $needed
