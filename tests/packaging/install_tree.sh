#!/bin/sh
# cmake --install honours DESTDIR and the prefix, and installs the binary and
# the manual page only, unless service files are asked for.
set -eu
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /opt/gw >/dev/null
actual=$(cd "$stage" && find . -type f | sort | tr '\n' ' ')
expected="./opt/gw/bin/zandrel-probe ./opt/gw/sbin/zandrel ./opt/gw/share/man/man1/zandrel-probe.1 ./opt/gw/share/man/man8/zandrel.8 "
echo "installed: $actual"
if [ "$actual" != "$expected" ]; then
  echo "FAIL: expected $expected"
  echo "0 passed, 1 failed"
  exit 1
fi
[ -x "$stage/opt/gw/sbin/zandrel" ] || { echo "FAIL: not executable"; exit 1; }
echo "1 passed, 0 failed"
