#!/bin/sh
# The add-on is loaded into applications built with any C++ runtime, so the
# only libraries it may need at run time are the host and the C library
# (with its maths library, dynamic loader and, in sanitizer builds, the
# sanitizer runtimes). An installed copy must not point into a build tree.
#
# usage: check_dependencies.sh LIB [--installed] [--sanitized]
# READELF names the readelf to use (default readelf).
set -eu
library=$1
shift
installed=0
sanitized=0
for option in "$@"; do
  case $option in
    --installed) installed=1 ;;
    --sanitized) sanitized=1 ;;
    *) echo "unknown option $option" >&2; exit 2 ;;
  esac
done
readelf=${READELF:-readelf}
dynamic=$("$readelf" -d "$library")
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
status=0
if ! printf '%s\n' "$needed" | grep -qx 'libnoxa\.so'; then
  echo "the add-on does not name the host library libnoxa.so"
  status=1
fi
for name in $needed; do
  case $name in
    libnoxa.so | libc.so | libc.so.* | libm.so | libm.so.* | libdl.so | libdl.so.* | ld-*.so*) ;;
    libasan.so* | libubsan.so* | libtsan.so*)
      if [ "$sanitized" = 0 ]; then
        echo "needs the sanitizer runtime $name in a build without sanitizers"
        status=1
      fi
      ;;
    *)
      echo "needs $name at run time"
      status=1
      ;;
  esac
done
paths=$(printf '%s\n' "$dynamic" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\].*/\1 \2/p')
if [ "$installed" = 1 ] && [ -n "$paths" ]; then
  echo "the installed add-on carries a search path: $paths"
  status=1
fi
if [ "$status" != 0 ]; then
  printf 'needed:\n%s\n' "$needed"
  exit 1
fi
echo "needs only:" $needed
