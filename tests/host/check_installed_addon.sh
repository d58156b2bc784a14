#!/bin/sh
# Installs the add-on component into PREFIX and checks the installed copy:
# it answers to its SONAME, and needs only the host and the C library with no
# search path into the build tree. (A cross build may add a search path of
# the target's own libraries on purpose; that one stays.)
#
# usage: check_installed_addon.sh CMAKE BUILD_DIR PREFIX LIBDIR SONAME [--sanitized]
set -eu
cmake=$1 build=$2 prefix=$3 libdir=$4 soname=$5
shift 5
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" --component addon >/dev/null
library=$prefix/$libdir/libnoxa_ape.so
recorded=$("${READELF:-readelf}" -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
if [ "$recorded" != "$soname" ] || [ ! -e "$prefix/$libdir/$soname" ]; then
  echo "the installed add-on's SONAME is '$recorded', expected $soname beside it"
  exit 1
fi
exec sh "$(dirname "$0")/check_dependencies.sh" "$library" --no-search-path-into "$build" "$@"
