#!/usr/bin/env bash
# The package helper against stand-ins for dpkg-query, id and apt-get found
# first on PATH: nothing on the machine is queried or installed. Checks that
# only missing packages are named, that root runs one update and one install
# of exactly those, and that anyone else gets the command and a failure.
#   ensure_packages_test.sh HELPER
set -uo pipefail
helper=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
failures=0

# dpkg-query -W -f=... PACKAGE: installed unless PACKAGE is in $MISSING.
cat >"$work/bin/dpkg-query" <<'SHIM'
#!/usr/bin/env bash
package=${!#}
for m in $MISSING; do [ "$m" = "$package" ] && { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }; done
printf 'install ok installed'
SHIM
cat >"$work/bin/id" <<'SHIM'
#!/usr/bin/env bash
echo "$FAKE_UID"
SHIM
cat >"$work/bin/apt-get" <<'SHIM'
#!/usr/bin/env bash
echo "apt-get $*" >>"$APT_LOG"
SHIM
chmod +x "$work/bin/"*

# run NAME MISSING UID EXPECTED_STATUS [HELPER ARGS...]: output in $out, apt calls in $apt
run() {
  local name=$1 missing=$2 uid=$3 expected=$4
  shift 4
  : >"$work/apt.log"
  out=$(PATH="$work/bin:$PATH" MISSING=$missing FAKE_UID=$uid APT_LOG=$work/apt.log NOXA_SKIP_PACKAGE_CHECK=0 \
    bash "$helper" "$@" 2>&1)
  local status=$?
  apt=$(cat "$work/apt.log")
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: status $status, expected $expected; output: $out"
    failures=$((failures + 1))
  fi
}
expect() {  # expect NAME CONDITION-DESCRIPTION TEST...
  local name=$1 what=$2
  shift 2
  if ! "$@"; then
    echo "FAIL $name: $what; output: $out; apt-get calls: $apt"
    failures=$((failures + 1))
  fi
}
contains() { case "$1" in *"$2"*) return 0 ;; *) return 1 ;; esac; }

run "all present" "" 0 0
expect "all present" "no output, no apt-get" test -z "$out$apt"

run "root installs" "cmake libgtest-dev" 0 0
expect "root installs" "one update then one install of the missing two" \
  test "$apt" = "apt-get -o DPkg::Lock::Timeout=600 update
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends cmake libgtest-dev"

run "user is told" "cmake libgtest-dev" 1000 1
expect "user is told" "no apt-get run" test -z "$apt"
expect "user is told" "the exact command" contains "$out" \
  "apt-get install -y --no-install-recommends cmake libgtest-dev'"

run "dry run" "clang" 0 0 --dry-run
expect "dry run" "nothing run" test -z "$apt"
expect "dry run" "names the missing package" contains "$out" "missing: clang"

run "extras" "flac" 0 0 flac
expect "extras" "an extra package is checked and installed" contains "$apt" "install -y --no-install-recommends flac"

# The same missing package as "user is told", which fails without the switch.
out=$(PATH="$work/bin:$PATH" MISSING=cmake FAKE_UID=1000 APT_LOG=$work/apt.log NOXA_SKIP_PACKAGE_CHECK=1 \
  bash "$helper" 2>&1)
status=$?
apt=""
expect "skip" "NOXA_SKIP_PACKAGE_CHECK=1 checks nothing" test "$status" -eq 0 -a -z "$out"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package helper: all checks passed"
