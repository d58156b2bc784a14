#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is
# missing: the one list every script shares (scripts/run.sh, scripts/test.sh,
# .ci/run). It runs apt-get (one update, then one install of what is
# missing) as root, or through sudo when that works without a password or
# on a terminal; otherwise it prints the exact command and fails.
#   scripts/ensure-packages.sh [--dry-run] [EXTRA_PACKAGE...]
# --dry-run prints what would be installed and installs nothing; extra
# packages are checked along with the list (optional tools of one script).
# NOXA_SKIP_PACKAGE_CHECK=1 skips it all, for machines set up some other way.
set -euo pipefail
if [ "${NOXA_SKIP_PACKAGE_CHECK:-0}" = 1 ]; then exit 0; fi

packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev default-jdk-headless clang
          libclang-rt-14-dev libflac-dev python3-numpy python3-pytest python3-pip python3-venv)

dry_run=0
if [ "${1:-}" = "--dry-run" ]; then
  dry_run=1
  shift
fi
packages+=("$@")

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "ensure-packages: no dpkg here; make sure these (Debian names) are installed: ${packages[*]}" >&2
  exit 0
fi

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
((${#missing[@]})) || exit 0

command_line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if ((dry_run)); then
  echo "ensure-packages: missing: ${missing[*]}"
  echo "ensure-packages: would run: $command_line"
  exit 0
fi
# As root apt-get runs directly; otherwise through sudo when it can be used
# (without a password, or asking for one on a terminal).
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
    as_root=(sudo)
  else
    echo "ensure-packages: missing Debian packages: ${missing[*]}" >&2
    echo "ensure-packages: install them as root, then run this again:" >&2
    echo "  sudo sh -c '$command_line'" >&2
    exit 1
  fi
fi
echo "ensure-packages: installing ${missing[*]}" >&2
# Another apt run on the machine may hold the lock for a while; wait for it.
${as_root[@]+"${as_root[@]}"} apt-get -o DPkg::Lock::Timeout=600 update
${as_root[@]+"${as_root[@]}"} env DEBIAN_FRONTEND=noninteractive \
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
