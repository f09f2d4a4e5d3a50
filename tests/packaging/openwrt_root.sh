#!/bin/sh
# SPDX-License-Identifier: ISC
# Makes a root that has what a stock OpenWrt image has for shell scripts and
# nothing more: busybox as /bin/sh, links for OpenWrt's default applets only
# (openwrt/applets), and stand-ins of rc.common, functions.sh, procd.sh and
# ubus that behave as OpenWrt's do (openwrt/):
#   openwrt_root.sh ROOT
# Scripts then run in it as the root of a user namespace, with busybox's
# PATH: unshare --user --map-root-user chroot ROOT /bin/sh ... Exits 77 when
# busybox or a chroot in a user namespace is not to be had.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$1
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || {
  echo "SKIP: no busybox (the Debian package busybox)"
  exit 77
}
rm -rf "$root"
mkdir -p "$root/bin" "$root/sbin" "$root/usr/bin" "$root/usr/sbin" \
  "$root/lib/functions" "$root/etc/init.d" "$root/etc/rc.d" \
  "$root/etc/config" "$root/tmp" "$root/dev"
chmod 1777 "$root/tmp"
# OpenWrt's /var is a link to /tmp.
ln -s tmp "$root/var"
cp "$busybox" "$root/bin/busybox"
# Debian's busybox is linked against the C library: it and its loader come
# along, at the paths the binary names.
for library in $(ldd "$busybox" | grep -o '/[^ ]*'); do
  mkdir -p "$root$(dirname "$library")"
  cp "$library" "$root$library"
done
available=" $("$busybox" --list | tr '\n' ' ') "
missing=""
for applet in sh $(cat "$here/openwrt/applets"); do
  case $available in
    *" $applet "*) ln -s busybox "$root/bin/$applet" ;;
    *) missing="$missing $applet" ;;
  esac
done
# Debian's build leaves out a few of OpenWrt's: scripts must not need them.
[ -z "$missing" ] || echo "not in this busybox:$missing" >&2
cp "$here/openwrt/rc.common" "$root/etc/rc.common"
cp "$here/openwrt/functions.sh" "$root/lib/functions.sh"
cp "$here/openwrt/procd.sh" "$root/lib/functions/procd.sh"
cp "$here/openwrt/ubus" "$root/bin/ubus"
chmod 755 "$root/etc/rc.common" "$root/bin/ubus"
printf 'root:x:0:0:root:/root:/bin/ash\n' >"$root/etc/passwd"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:::0:99999:7:::\n' >"$root/etc/shadow"
if ! unshare --user --map-root-user chroot "$root" /bin/sh -c : 2>/dev/null
then
  echo "SKIP: no chroot in a user namespace of one's own here"
  exit 77
fi
