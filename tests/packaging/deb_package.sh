#!/bin/sh
# SPDX-License-Identifier: ISC
# The package is built one way, from the deb preset as `make deb` does, and
# holds the binary, the manual page and the systemd unit with its user and
# report file, the probe with its manual page, and the ISC licence in
# Debian's copyright file; the binaries stripped, and
# the C library version they need in Depends. A default build makes no
# package. The postinst acts only on the service files the package holds:
# given a root with the package's files it creates the user and the report
# there, given a root without them it calls nothing.
set -eu
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/../lib/checks.sh"

cmake -S "$source_dir" -B "$work/deb" --preset deb >/dev/null
cmake --build "$work/deb" >/dev/null
(cd "$work/deb" && cpack -G DEB >/dev/null)
package=$(ls "$work"/deb/zandrel_*.deb)
contents=$(dpkg-deb -c "$package" | awk '{print $6}' | grep -v '/$' | sort)
printf '%s\n' "$contents"
for wanted in ./usr/sbin/zandrel ./usr/share/man/man8/zandrel.8 \
  ./usr/bin/zandrel-probe ./usr/share/man/man1/zandrel-probe.1 \
  ./usr/lib/systemd/system/zandrel.service ./usr/lib/sysusers.d/zandrel.conf \
  ./usr/lib/tmpfiles.d/zandrel.conf ./usr/share/doc/zandrel/copyright; do
  printf '%s\n' "$contents" | grep -qx "$wanted" || fail "no $wanted"
done
[ "$(printf '%s\n' "$contents" | wc -l)" -eq 8 ] || fail "unexpected files"
dpkg-deb -f "$package" Package Version Depends

# It asks for the C library version its binaries need, found in them, and
# holds them stripped.
dpkg-deb -x "$package" "$work/installed"
binaries="$work/installed/usr/sbin/zandrel $work/installed/usr/bin/zandrel-probe"
# shellcheck disable=SC2086 # two paths without blanks
needed=$(for binary in $binaries; do readelf -V "$binary"; done |
  sed -n 's/.*Name: GLIBC_\([0-9][0-9.]*\).*/\1/p' | sort -u -V | tail -n 1)
depends=$(dpkg-deb -f "$package" Depends)

# The licence where Debian keeps it: the whole LICENSE text under ISC.
copyright=$work/installed/usr/share/doc/zandrel/copyright
[ "$(sed -n 's/^License: //p' "$copyright")" = ISC ] ||
  fail "the copyright file names no ISC licence"
sed -n '/^License: ISC/,$p' "$copyright" | sed '1d; s/^ //; s/^\.$//' |
  cmp -s - "$source_dir/LICENSE" || fail "the copyright file is not LICENSE"
echo "binaries need GLIBC_$needed; Depends: $depends"
[ -n "$needed" ] && [ "$depends" = "libc6 (>= $needed)" ] ||
  fail "Depends is not libc6 (>= $needed)"
for binary in $binaries; do
  if readelf -S "$binary" | grep -q '\.symtab'; then fail "$binary not stripped"; fi
done

cmake -S "$source_dir" -B "$work/default" -DZANDREL_TESTS=OFF >/dev/null
[ ! -e "$work/default/CPackConfig.cmake" ] || fail "a default build has a package configuration"

# The postinst against stand-ins that record their calls.
dpkg-deb -e "$package" "$work/control"
mkdir "$work/bin"
for tool in systemd-sysusers systemd-tmpfiles systemctl; do
  printf '#!/bin/sh\necho %s "$@" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
postinst() { # postinst ROOT: the calls it made
  : >"$work/calls"
  DPKG_ROOT=$1 PATH="$work/bin:$PATH" sh "$work/control/postinst" configure ||
    fail "postinst exited with $?"
  cat "$work/calls"
}
calls=$(postinst "$work/installed")
echo "postinst with the package's files: $calls"
[ "$calls" = "systemd-sysusers --root=$work/installed zandrel.conf
systemd-tmpfiles --root=$work/installed --create zandrel.conf" ] ||
  fail "postinst did not create the user and the report"
mkdir "$work/bare"
calls=$(postinst "$work/bare")
[ -z "$calls" ] || fail "postinst acted without the package's files: $calls"

[ "$failed" -ne 0 ] || pass
finish
