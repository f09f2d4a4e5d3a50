#!/bin/sh
# SPDX-License-Identifier: ISC
# cmake --install honours DESTDIR and the prefix, and installs the binaries
# and the manual pages only, unless service files are asked for; with --strip
# the binaries are as small as the footprint counts them. The procd files go
# where GNUInstallDirs puts the configuration for the prefix, also when the
# prefix is given at install time: /etc for /usr, PREFIX/etc for /usr/local.
# Usage: install_tree.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -eu
build=$1 source_dir=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/../lib/checks.sh"
# stage NAME EXPECTED BUILD [INSTALL_OPTION...]: the files installed.
stage() {
  name=$1 expected=$2 tree=$3
  shift 3
  rm -rf "$work/stage"
  DESTDIR=$work/stage cmake --install "$tree" "$@" >/dev/null
  actual=$(cd "$work/stage" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
  # shellcheck disable=SC2086 # a list of paths without blanks
  expected=$(printf '%s\n' $expected | LC_ALL=C sort | tr '\n' ' ')
  if [ "$actual" = "$expected" ]; then
    pass
  else
    fail "$name: installed $actual"
    echo "  expected $expected"
  fi
}
files() { # files PREFIX: the binaries and manual pages under it
  printf '%s ' "./$1/bin/zandrel-probe" "./$1/sbin/zandrel" \
    "./$1/share/man/man1/zandrel-probe.1" "./$1/share/man/man8/zandrel.8"
}

stage "binaries and manuals" "$(files opt/gw)" "$build" --prefix /opt/gw --strip
if [ ! -x "$work/stage/opt/gw/sbin/zandrel" ]; then
  fail "the responder is not executable"
fi
for binary in sbin/zandrel bin/zandrel-probe; do
  strip -o "$work/stripped" "$build/${binary#*/}"
  if ! cmp -s "$work/stripped" "$work/stage/opt/gw/$binary"; then
    fail "--strip installed $binary of $(wc -c <"$work/stage/opt/gw/$binary") bytes, stripped it has $(wc -c <"$work/stripped")"
  fi
done

procd=$work/procd
cmake -S "$source_dir" -B "$procd" -DZANDREL_TESTS=OFF \
  -DZANDREL_INSTALL_PROCD=ON >/dev/null
cmake --build "$procd" >/dev/null
stage "procd, --prefix /usr" \
  "./etc/config/zandrel ./etc/init.d/zandrel $(files usr)" "$procd" --prefix /usr
if [ ! -x "$work/stage/etc/init.d/zandrel" ]; then
  fail "the init script is not executable"
fi
stage "procd, default prefix" \
  "./usr/local/etc/config/zandrel ./usr/local/etc/init.d/zandrel $(files usr/local)" \
  "$procd"
stage "procd, --prefix /opt/gw" \
  "./etc/opt/gw/config/zandrel ./etc/opt/gw/init.d/zandrel $(files opt/gw)" \
  "$procd" --prefix /opt/gw
cmake -DCMAKE_INSTALL_PREFIX=/usr "$procd" >/dev/null
stage "procd, prefix /usr when configured" \
  "./etc/config/zandrel ./etc/init.d/zandrel $(files usr)" "$procd"

finish
