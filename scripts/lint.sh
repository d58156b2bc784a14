#!/usr/bin/env bash
# Style and static analysis, as CI runs them; fails on any finding.
#  1. clang-format --dry-run -Werror over every tracked C/C++ file
#     (the layout in .clang-format);
#  2. clang-tidy (the checks in .clang-tidy, every warning an error) over the
#     sources of src/, standin/ and tools/, in parallel, with the compile
#     commands of a dedicated configure-only tree in build-lint/.
# Debian's clang-format and clang-tidy 14; JOBS overrides the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/ensure-packages.sh clang-format clang-tidy git
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "lint: needs a git checkout (it checks the tracked files)" >&2
  exit 1
fi
root=$PWD
jobs=${JOBS:-$(nproc)}
status=0

pick() {  # the versioned binary when present: other versions lay out code differently
  if command -v "$1-14" >/dev/null 2>&1; then echo "$1-14"; else echo "$1"; fi
}
clang_format=$(pick clang-format)
clang_tidy=$(pick clang-tidy)
run_clang_tidy=$(pick run-clang-tidy)

echo "lint: $clang_format over the tracked C/C++ files"
if ! git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 "$clang_format" --dry-run -Werror; then
  echo "lint: files above are not formatted; $clang_format -i FILE... lays them out" >&2
  status=1
fi

echo "lint: $clang_tidy over src/, standin/, tools/ ($jobs jobs)"
# Configured with clang when there is one, so that the compile commands hold
# only flags clang-tidy's parser knows. Nothing is built.
compilers=()
if command -v clang++ >/dev/null 2>&1; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
cmake -S . -B build-lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=Debug \
  -DNOXA_BUILD_TESTS=ON -DNOXA_BUILD_JAVA_TEST=OFF "${compilers[@]}" >/dev/null
if ! "$run_clang_tidy" -quiet -j "$jobs" -p build-lint -clang-tidy-binary "$(command -v "$clang_tidy")" \
    -header-filter="^$root/(src|standin|tools|include)/" "^$root/(src|standin|tools)/" \
    >build-lint/clang-tidy.log 2>&1; then
  # A header's finding shows once per file that includes it; once is enough.
  sed 's/\x1b\[[0-9;]*m//g' build-lint/clang-tidy.log | grep -E '(warning|error):' | sort -u >&2 ||
    cat build-lint/clang-tidy.log >&2
  echo "lint: clang-tidy findings above (full output in build-lint/clang-tidy.log)" >&2
  status=1
fi

if ((status == 0)); then echo "lint: clean"; fi
exit "$status"
