#!/bin/sh
# SPDX-License-Identifier: ISC
# Installs the Debian packages a task needs, and only when one is missing:
#   install-deps.sh build   to build and run the responder
#   install-deps.sh test    to build and pass every test leg
#   install-deps.sh deb     to build the Debian package
#   install-deps.sh ipk     to build the OpenWrt package
#   install-deps.sh fresh   to run the fresh-machine checks (tests/fresh/)
#   install-deps.sh gateway to run the target builds on each family's kernel
# Afterwards every package must be installed and every tool of the task must
# be found, or it stops naming the package that is missing.
set -eu

build="cmake make g++"
test="$build googletest python3 iproute2 util-linux mount nftables
  clang clang-format libclang-rt-14-dev valgrind
  strace binutils mandoc man-db bsdextrautils systemd dpkg dpkg-dev file
  xz-utils busybox"
deb="$build dpkg dpkg-dev file"
ipk="$build python3 dpkg-dev xz-utils"
fresh="debootstrap systemd-container python3 tar util-linux mount"
gateway="$build linux-source-6.1 xz-utils tar flex bison bc libelf-dev
  libssl-dev dpkg-dev python3 iproute2 dpkg"

# package:tool pairs, a tool being a command or an absolute file it installs.
tools="cmake:cmake make:make g++:g++ googletest:/usr/src/googletest/CMakeLists.txt
  python3:python3 iproute2:ip util-linux:unshare util-linux:nsenter mount:mount
  nftables:nft
  clang:clang clang:clang++ clang-format:clang-format valgrind:valgrind
  strace:strace binutils:readelf binutils:strip mandoc:mandoc man-db:man
  bsdextrautils:col busybox:busybox
  systemd:systemd-analyze dpkg:dpkg-deb dpkg-dev:dpkg-shlibdeps file:file
  dpkg-dev:dpkg-source debootstrap:debootstrap
  systemd-container:systemd-nspawn tar:tar
  linux-source-6.1:/usr/src/linux-source-6.1.tar.xz xz-utils:xz flex:flex
  bison:bison bc:bc libelf-dev:/usr/include/libelf.h
  libssl-dev:/usr/include/openssl/ssl.h dpkg:dpkg-query"

# Each CPU family's compilers (tests, packages and guests), its tests'
# emulator and its guest's, from its row in targets/families.ini.
targets=$(dirname "$0")/targets.sh
for family in $("$targets" families); do
  compilers=$("$targets" field "$family" packages)
  emulator=$("$targets" field "$family" test_packages)
  guest=$("$targets" field "$family" gateway_packages)
  for pair in $compilers $emulator $guest; do
    tools="$tools $pair"
  done
  for pair in $compilers; do
    test="$test ${pair%%:*}" ipk="$ipk ${pair%%:*}"
    gateway="$gateway ${pair%%:*}"
  done
  for pair in $emulator; do test="$test ${pair%%:*}"; done
  for pair in $guest; do gateway="$gateway ${pair%%:*}"; done
done

case "${1:-}" in
  build) wanted=$build ;;
  test) wanted=$test ;;
  deb) wanted=$deb ;;
  ipk) wanted=$ipk ;;
  fresh) wanted=$fresh ;;
  gateway) wanted=$gateway ;;
  *) echo "usage: $0 build|test|deb|ipk|fresh|gateway" >&2; exit 2 ;;
esac

not_installed() {
  for package in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
      *" installed") ;;
      *) printf ' %s' "$package" ;;
    esac
  done
}

# Names the package of each tool of the task that cannot be found.
tools_missing() {
  for pair in $tools; do
    package=${pair%%:*} tool=${pair#*:}
    case " $(echo $wanted) " in *" $package "*) ;; *) continue ;; esac
    case "$tool" in
      /*) [ -e "$tool" ] && continue ;;
      *) command -v "$tool" >/dev/null 2>&1 && continue ;;
    esac
    echo "$tool not found: it comes with the Debian package $package" >&2
    echo x
  done
}

missing=$(not_installed)
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages:$missing (run as root to install them)" >&2
    exit 1
  fi
  echo "installing:$missing"
  # shellcheck disable=SC2086 # the list is split on purpose
  apt-get update -qq || echo "apt-get update failed; installing from the old lists" >&2
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends $missing >/dev/null || true
  missing=$(not_installed)
  if [ -n "$missing" ]; then
    echo "could not install the Debian packages:$missing; nothing is skipped for them" >&2
    exit 1
  fi
fi
[ -z "$(tools_missing)" ] || exit 1

# The static target's musl is built from Debian's own source package, so apt
# needs a deb-src entry for this machine's mirror; it verifies what it fetches
# as it does every package.
source_entry=/etc/apt/sources.list.d/zandrel-src.sources
add_source_entry() {
  apt-get source --print-uris musl >/dev/null 2>&1 && return 0
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=$(python3 "$(dirname "$0")/apt_mirror.py" "$codename") || {
    echo "no deb source of this machine carries $codename; cannot add a deb-src entry" >&2
    exit 1
  }
  uri=$(echo "$mirror" | sed -n 1p)
  components=$(echo "$mirror" | sed -n 2p | tr ',' ' ')
  keyring=$(echo "$mirror" | sed -n 3p)
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: $codename"
    echo "Components: $components"
    [ -z "$keyring" ] || echo "Signed-By: $keyring"
  } >"$source_entry.new"
  mv "$source_entry.new" "$source_entry"
  echo "added $source_entry for $uri $codename"
  apt-get update -qq || true
  apt-get source --print-uris musl >/dev/null 2>&1 || {
    echo "apt finds no musl source package even with $source_entry" >&2
    exit 1
  }
}
if [ "$1" = test ] || [ "$1" = ipk ] || [ "$1" = gateway ]; then
  [ "$(id -u)" -eq 0 ] || apt-get source --print-uris musl >/dev/null 2>&1 || {
    echo "no deb-src entry for the musl source package (run as root to add one)" >&2
    exit 1
  }
  add_source_entry
fi
