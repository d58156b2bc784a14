#!/usr/bin/env bash
# Installs a Release build into a temporary prefix and builds two small
# applications against it, one through pkg-config and one through the CMake
# package. Each loads the installed add-on into the installed stand-in host,
# decodes samples/sample.ape and checks its whole declared length; their PCM
# must equal what the installed noxa-ape writes, found with no setting at all.
# The public library's example, examples/decode_to_wav.c, is built the same
# two ways and must write the WAV file noxa-ape decode writes; the installed
# library must export only its functions; the Python package is installed
# with pip into a virtual environment and its tests run against the
# installed library. With a JDK, the binding's test also runs against the
# installed jars.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/ensure-packages.sh pkg-config python3-venv python3-pip python3-numpy python3-pytest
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

# The public library: its exports, then its example built both ways.
sh tests/library_c/check_exports.sh "$libdir/libnoxa_ape_file.so" src/library/noxa_ape_file.map
env -u NOXA_APE_LIB_DIR "$prefix/bin/noxa-ape" decode -j 1 --quiet "$sample" -o "$work/tool-restored.wav"
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -std=c99 -O2 -Wall -Wextra -Werror examples/decode_to_wav.c $(pkg-config --cflags --libs noxa_ape_file) \
  -Wl,-rpath,"$(pkg-config --variable=libdir noxa_ape_file)" -o "$work/decode_to_wav_pkgconfig"
unset PKG_CONFIG_PATH
cmake -S tests/install/library_consumer -B "$work/library_consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/library_consumer" >/dev/null
for example in "$work/decode_to_wav_pkgconfig" "$work/library_consumer/decode_to_wav"; do
  rm -f "$work/example.wav"
  if ! env -u LD_LIBRARY_PATH "$example" "$sample" "$work/example.wav" ||
    ! cmp -s "$work/example.wav" "$work/tool-restored.wav"; then
    echo "install-test: $example does not write the WAV file noxa-ape decode writes" >&2
    status=1
  fi
done

# The Python package, installed by pip as a user would (no network: the
# build backend comes from the system), its tests against the installed
# library and tool.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -m venv --system-site-packages "$work/venv"
cp -r "$root/python" "$work/python-source"  # pip builds in the folder it is given
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/python-source" >/dev/null
if ! (cd "$work" && NOXA_APE_FILE_LIBRARY="$libdir/libnoxa_ape_file.so.1" NOXA_APE_TOOL="$prefix/bin/noxa-ape" \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"); then
  echo "install-test: the installed Python package fails its tests" >&2
  status=1
fi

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
  echo "install-test: installed, both consumers decode $(basename "$sample") like noxa-ape, the library's"
  echo "install-test: example too, and the Python package passes its tests"
fi
exit "$status"
