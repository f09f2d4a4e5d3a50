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
epoch=$(sh "$source_dir/scripts/source-date-epoch.sh" "$source_dir")
(cd "$work/deb" && SOURCE_DATE_EPOCH=$epoch cpack -G DEB >/dev/null)
package=$(ls "$work"/deb/zandrel_*.deb)
# One commit, one package: built again from binaries made later, the same
# bytes, every member dated by the commit.
cp "$package" "$work/first.deb"
touch "$work/deb/zandrel" "$work/deb/zandrel-probe"
(cd "$work/deb" && SOURCE_DATE_EPOCH=$epoch cpack -G DEB >/dev/null)
cmp -s "$package" "$work/first.deb" || fail "two packages of one commit differ"
same "dates of the members" "$(dpkg-deb --fsys-tarfile "$package" |
  TZ=UTC tar -t --full-time -v | awk '{print $4 " " $5}' | sort -u)" \
  "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')"
contents=$(dpkg-deb -c "$package" | awk '{print $6}' | grep -v '/$' | sort)
printf '%s\n' "$contents"
for wanted in ./usr/sbin/zandrel ./usr/share/man/man8/zandrel.8.gz \
  ./usr/bin/zandrel-probe ./usr/share/man/man1/zandrel-probe.1.gz \
  ./usr/lib/systemd/system/zandrel.service \
  ./usr/lib/systemd/system/zandrel-stamp.service \
  ./usr/lib/sysusers.d/zandrel.conf \
  ./usr/lib/tmpfiles.d/zandrel.conf ./usr/share/doc/zandrel/copyright; do
  printf '%s\n' "$contents" | grep -qx "$wanted" || fail "no $wanted"
done
[ "$(printf '%s\n' "$contents" | wc -l)" -eq 9 ] || fail "unexpected files"
dpkg-deb -f "$package" Package Version Depends

# It asks for the C library version its binaries need, found in them, and
# holds them stripped.
dpkg-deb -x "$package" "$work/installed"
# The STAMP reflector's unit: its mode, nothing else, and installable.
stamp_unit=$work/installed/usr/lib/systemd/system/zandrel-stamp.service
same "the STAMP unit's command" "$(sed -n 's/^ExecStart=//p' "$stamp_unit")" \
  "/usr/sbin/zandrel --stamp"
same "the STAMP unit's target" "$(sed -n 's/^WantedBy=//p' "$stamp_unit")" \
  multi-user.target
# The manual pages are the sources, compressed without a name or a date.
for page in man8/zandrel.8 man1/zandrel-probe.1; do
  packed=$work/installed/usr/share/man/$page.gz
  zcat "$packed" | cmp -s - "$source_dir/docs/${page#*/}" ||
    fail "$page.gz is not docs/${page#*/}"
  [ "$(od -An -tu4 -j4 -N4 "$packed" | tr -d ' ')" = 0 ] ||
    fail "$page.gz carries a date"
done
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
# The maintainer scripts' deb-systemd-helper comes from init-system-helpers.
[ -n "$needed" ] &&
  [ "$depends" = "init-system-helpers (>= 1.54~), libc6 (>= $needed)" ] ||
  fail "Depends is not init-system-helpers and libc6 (>= $needed)"
for binary in $binaries; do
  if readelf -S "$binary" | grep -q '\.symtab'; then fail "$binary not stripped"; fi
done

cmake -S "$source_dir" -B "$work/default" -DZANDREL_TESTS=OFF >/dev/null
[ ! -e "$work/default/CPackConfig.cmake" ] || fail "a default build has a package configuration"

# The postinst against stand-ins that record their calls.
dpkg-deb -e "$package" "$work/control"
mkdir "$work/bin"
# deb-systemd-helper as on a first install: no unit installed before, and
# was-enabled true, as it answers for a unit it has no state of.
for tool in systemd-sysusers systemd-tmpfiles systemctl deb-systemd-helper \
  deb-systemd-invoke; do
  printf '#!/bin/sh\necho %s "$@" >>"%s/calls"\n[ "$1" != debian-installed ]\n' \
    "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
script() { # script NAME ROOT ARGUMENT...: the calls it made
  name=$1 root=$2
  shift 2
  : >"$work/calls"
  DPKG_ROOT=$root PATH="$work/bin:$PATH" sh "$work/control/$name" "$@" ||
    fail "$name exited with $?"
  cat "$work/calls"
}
calls=$(script postinst "$work/installed" configure)
echo "postinst with the package's files: $calls"
# Into a root of its own it starts nothing: the machine is not the device.
same "postinst calls" "$calls" "systemd-sysusers --root=$work/installed zandrel.conf
systemd-tmpfiles --root=$work/installed --create zandrel.conf
deb-systemd-helper unmask zandrel.service
deb-systemd-helper --quiet was-enabled zandrel.service
deb-systemd-helper enable zandrel.service
deb-systemd-helper debian-installed zandrel-stamp.service
deb-systemd-helper update-state zandrel-stamp.service"
mkdir "$work/bare"
calls=$(script postinst "$work/bare" configure)
[ -z "$calls" ] || fail "postinst acted without the package's files: $calls"
same "prerm calls in a root" "$(script prerm "$work/installed" remove)" ""
mkdir -p "$work/installed/var"
echo report >"$work/installed/var/zandrel.log"
same "postrm purge calls" "$(script postrm "$work/installed" purge)" \
  "deb-systemd-helper purge zandrel.service
deb-systemd-helper unmask zandrel.service
deb-systemd-helper purge zandrel-stamp.service
deb-systemd-helper unmask zandrel-stamp.service"
[ ! -e "$work/installed/var/zandrel.log" ] || fail "the purge left the report"

[ "$failed" -ne 0 ] || pass
finish
