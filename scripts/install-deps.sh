#!/bin/sh
# Installs the Debian packages a task needs, and only when one is missing:
#   install-deps.sh build   to build and run the responder
#   install-deps.sh test    to build and pass every test leg
set -eu

build="cmake make g++"
test="$build googletest python3 iproute2 util-linux mount nftables
  g++-mips-linux-gnu qemu-user clang libclang-rt-14-dev valgrind strace
  binutils mandoc systemd dpkg"

case "${1:-}" in
  build) wanted=$build ;;
  test) wanted=$test ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *" installed") ;;
    *) missing="$missing $package" ;;
  esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages:$missing (run as root to install them)" >&2
  exit 1
fi
echo "installing:$missing"
# shellcheck disable=SC2086 # the list is split on purpose
if ! apt-get update -qq ||
  ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends $missing >/dev/null; then
  echo "could not install:$missing; no test leg is skipped for it" >&2
  exit 1
fi
