#!/usr/bin/env bash
# Installs a Release build into a temporary prefix and builds two small
# applications against it, one through pkg-config and one through the CMake
# package. Each loads the installed add-on into the installed stand-in host,
# decodes samples/sample.ape and checks its whole declared length; their PCM
# must equal what the installed noxa-ape writes, found with no setting at all.
# With a JDK, the binding's test also runs against the installed jars.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/ensure-packages.sh pkg-config
root=$(pwd)
build=${NOXA_INSTALL_BUILD:-build-install}
jobs=${JOBS:-4}
sample=$root/samples/sample.ape
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNOXA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null

libdir=$(dirname "$(find "$prefix" -name 'libnoxa_ape.so' | head -1)")
sh tests/host/check_dependencies.sh "$libdir/libnoxa_ape.so" --no-search-path
soname=$(readelf -d "$libdir/libnoxa_ape.so" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
if [ -z "$soname" ] || [ ! -e "$libdir/$soname" ]; then
  echo "install-test: the installed add-on has no SONAME or no file by it ($soname)" >&2
  exit 1
fi

# The installed tool, with no library folder given: from its own place.
env -u NOXA_APE_LIB_DIR "$prefix/bin/noxa-ape" decode --host "$sample" -o "$work/tool.wav"

export PKG_CONFIG_PATH=$libdir/pkgconfig
pkg-config --cflags --libs noxa_ape >/dev/null
mkdir "$work/pkgconfig_consumer"
make -s -C "$work/pkgconfig_consumer" -f "$root/tests/install/pkgconfig_consumer/Makefile" >/dev/null
unset PKG_CONFIG_PATH

cmake -S tests/install/cmake_consumer -B "$work/cmake_consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake_consumer" >/dev/null

status=0
for consumer in "$work/pkgconfig_consumer/decode_sample" "$work/cmake_consumer/decode_sample"; do
  name=$(basename "$(dirname "$consumer")")/$(basename "$consumer")
  if ! env -u NOXA_APE_LIB_DIR -u LD_LIBRARY_PATH "$consumer" "$sample" "$work/out.pcm"; then
    echo "install-test: $name failed" >&2
    status=1
    continue
  fi
  # The tool's file is the same PCM behind a header.
  bytes=$(wc -c <"$work/out.pcm")
  if ! tail -c "$bytes" "$work/tool.wav" | cmp -s - "$work/out.pcm"; then
    echo "install-test: $name decodes other PCM than the installed noxa-ape" >&2
    status=1
  fi
done

# With a JDK: the binding's test against the installed jars and libraries.
jars=$prefix/share/java/noxa_ape.jar:$prefix/share/java/noxa_standin.jar
if [ -f "$prefix/share/java/noxa_ape.jar" ] && command -v javac >/dev/null && command -v java >/dev/null; then
  javac -d "$work/java" -cp "$jars" java/test/com/noxa/ape/test/NoxaApeJniTest.java
  if ! java -cp "$work/java:$jars" -Djava.library.path="$libdir" com.noxa.ape.test.NoxaApeJniTest "$sample" \
    >"$work/java.log" 2>&1; then
    cat "$work/java.log" >&2
    echo "install-test: the Java binding fails against the installed jars" >&2
    status=1
  fi
fi
if [ "$status" = 0 ]; then
  echo "install-test: installed, both consumers decode $(basename "$sample") like noxa-ape"
fi
exit "$status"
