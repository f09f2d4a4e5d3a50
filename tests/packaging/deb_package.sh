#!/bin/sh
# cpack builds a Debian package of the host build that holds the binary, the
# manual page and the systemd unit with its user and report file, and the
# probe with its manual page.
set -eu
source_dir=$1 work=$2
rm -rf "$work"
cmake -S "$source_dir" -B "$work" -DZANDREL_TESTS=OFF \
  -DZANDREL_INSTALL_SYSTEMD=ON >/dev/null
cmake --build "$work" >/dev/null
(cd "$work" && cpack -G DEB >/dev/null)
package=$(ls "$work"/zandrel_*.deb)
contents=$(dpkg-deb -c "$package" | awk '{print $6}' | grep -v '/$' | sort)
printf '%s\n' "$contents"
failed=0
for wanted in ./usr/sbin/zandrel ./usr/share/man/man8/zandrel.8 \
  ./usr/bin/zandrel-probe ./usr/share/man/man1/zandrel-probe.1 \
  ./usr/lib/systemd/system/zandrel.service ./usr/lib/sysusers.d/zandrel.conf \
  ./usr/lib/tmpfiles.d/zandrel.conf; do
  printf '%s\n' "$contents" | grep -qx "$wanted" || { echo "FAIL: no $wanted"; failed=1; }
done
[ "$(printf '%s\n' "$contents" | wc -l)" -eq 7 ] || { echo "FAIL: unexpected files"; failed=1; }
dpkg-deb -f "$package" Package Version Depends
if [ "$failed" -ne 0 ]; then echo "0 passed, 1 failed"; exit 1; fi
echo "1 passed, 0 failed"
