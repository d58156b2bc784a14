#!/usr/bin/env bash
# The package helper against stand-ins for dpkg-query, id, sudo and apt-get,
# with PATH holding only those: nothing on the machine is queried or
# installed. Checks that only missing packages are named, that root runs one
# update and one install of exactly those, that others go through sudo when
# it works and otherwise get the command and a failure.
#   ensure_packages_test.sh HELPER
set -uo pipefail
helper=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bash=$(command -v bash)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/sudo-bin"
ln -s "$(command -v env)" "$work/bin/env"
failures=0

# dpkg-query -W -f=... PACKAGE: installed unless PACKAGE is in $MISSING.
cat >"$work/bin/dpkg-query" <<SHIM
#!$bash
package=\${!#}
for m in \$MISSING; do [ "\$m" = "\$package" ] && exit 1; done
printf 'install ok installed'
SHIM
cat >"$work/bin/id" <<SHIM
#!$bash
echo "\$FAKE_UID"
SHIM
cat >"$work/bin/apt-get" <<SHIM
#!$bash
echo "\${SUDO_MARK:-}apt-get \$*" >>"\$APT_LOG"
SHIM
# sudo -n true succeeds when $SUDO_WORKS is 1; sudo COMMAND runs it marked.
cat >"$work/sudo-bin/sudo" <<SHIM
#!$bash
if [ "\$1" = -n ]; then [ "\$SUDO_WORKS" = 1 ]; exit; fi
SUDO_MARK="sudo " exec "\$@"
SHIM
chmod +x "$work/bin/"* "$work/sudo-bin/sudo"

# run NAME MISSING UID SUDO(none|works|refuses) EXPECTED_STATUS [HELPER ARGS...]
# leaves the output in $out and the apt-get calls in $apt.
run() {
  local name=$1 missing=$2 uid=$3 sudo=$4 expected=$5 path=$work/bin
  shift 5
  [ "$sudo" != none ] && path=$path:$work/sudo-bin
  : >"$work/apt.log"
  out=$(PATH=$path MISSING=$missing FAKE_UID=$uid SUDO_WORKS=$([ "$sudo" = works ] && echo 1 || echo 0) \
    APT_LOG=$work/apt.log NOXA_SKIP_PACKAGE_CHECK=${SKIP:-0} "$bash" "$helper" "$@" 2>&1 </dev/null)
  local status=$?
  apt=$(cat "$work/apt.log")
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: status $status, expected $expected; output: $out"
    failures=$((failures + 1))
  fi
}
expect() {  # expect NAME WHAT TEST...
  local name=$1 what=$2
  shift 2
  if ! "$@"; then
    echo "FAIL $name: $what; output: $out; apt-get calls: $apt"
    failures=$((failures + 1))
  fi
}
contains() { case "$1" in *"$2"*) return 0 ;; *) return 1 ;; esac; }
install_line="install -y --no-install-recommends"

run "all present" "" 0 none 0
expect "all present" "no output, no apt-get" test -z "$out$apt"

run "root installs" "cmake libgtest-dev" 0 none 0
expect "root installs" "one update then one install of the missing two" \
  test "$apt" = "apt-get -o DPkg::Lock::Timeout=600 update
apt-get -o DPkg::Lock::Timeout=600 $install_line cmake libgtest-dev"

run "user with sudo" "clang" 1000 works 0
expect "user with sudo" "both apt-get calls through sudo" \
  test "$apt" = "sudo apt-get -o DPkg::Lock::Timeout=600 update
sudo apt-get -o DPkg::Lock::Timeout=600 $install_line clang"

for sudo in none refuses; do
  run "user, sudo $sudo" "cmake libgtest-dev" 1000 $sudo 1
  expect "user, sudo $sudo" "no apt-get run" test -z "$apt"
  expect "user, sudo $sudo" "the exact command" contains "$out" "apt-get $install_line cmake libgtest-dev'"
done

run "dry run" "clang" 0 none 0 --dry-run
expect "dry run" "nothing run" test -z "$apt"
expect "dry run" "names the missing package" contains "$out" "missing: clang"

run "extras" "flac" 0 none 0 flac
expect "extras" "an extra package is checked and installed" test "$(echo "$apt" | tail -1)" = \
  "apt-get -o DPkg::Lock::Timeout=600 $install_line flac"

# The case of "user, sudo none", which fails without the switch.
SKIP=1 run "skip" "cmake" 1000 none 0
expect "skip" "NOXA_SKIP_PACKAGE_CHECK=1 checks nothing" test -z "$out$apt"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package helper: all checks passed"
