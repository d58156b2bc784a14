#!/bin/sh
# The add-on is loaded into applications built with any C++ runtime, so the
# only libraries it may need at run time are the host and the C library
# (with its maths library, dynamic loader and, in sanitizer builds, the
# sanitizer runtimes). An installed copy must not point into a build tree.
#
# usage: check_dependencies.sh LIB [--sanitized] [--no-search-path | --no-search-path-into DIR]
#   --no-search-path           no RUNPATH or RPATH at all
#   --no-search-path-into DIR  none naming DIR or a folder in it (the build tree)
# READELF names the readelf to use (default readelf).
set -eu
library=$1
shift
sanitized=0
no_search_path=0
build_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --sanitized) sanitized=1 ;;
    --no-search-path) no_search_path=1 ;;
    --no-search-path-into) build_dir=${2:?}; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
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
paths=$(printf '%s\n' "$dynamic" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\].*/\2/p')
if [ "$no_search_path" = 1 ] && [ -n "$paths" ]; then
  echo "the add-on carries a search path: $paths"
  status=1
fi
if [ -n "$build_dir" ]; then
  for path in $(printf '%s\n' "$paths" | tr ':' ' '); do
    case $path/ in
      "$build_dir"/*)
        echo "the add-on searches the build tree: $path"
        status=1
        ;;
    esac
  done
fi
if [ "$status" != 0 ]; then
  printf 'needed:\n%s\n' "$needed"
  exit 1
fi
echo "needs only:" $needed
