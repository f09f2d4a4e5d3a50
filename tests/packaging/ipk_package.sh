#!/bin/sh
# SPDX-License-Identifier: ISC
# The OpenWrt package, built as `make ipk` builds it and unpacked with tar
# alone: debian-binary, control.tar.gz and data.tar.gz; the control fields
# as OpenWrt's builder writes them, License ISC; the config as the one
# conffile; the two binaries stripped but otherwise the build's static ones,
# the procd script and its config, each with its mode and owned by root. A
# label the binaries cannot run on is refused. postinst and prerm, run as
# opkg runs them under busybox, keep the admin's choice on an upgrade, do
# nothing when told so, and work on an image through its own rc.common.
#   ipk_package.sh WORK READELF STRIP RESPONDER PROBE PACKAGING VERSION ARCH \
#     BUILD-COMMAND...
set -eu
work=$1 readelf=$2 strip=$3 responder=$4 probe=$5 packaging=$6 version=$7
arch=$8
shift 8
rm -rf "$work"
mkdir -p "$work/outer" "$work/control" "$work/data"
. "$(dirname "$0")/../lib/checks.sh"

package=$work/zandrel_${version}_$arch.ipk
"$@" --output "$package"

# A label that the binaries' ELF header contradicts makes no package: for a
# 64-bit build a 32-bit one, else the other byte order's MIPS.
header=$("$readelf" -h "$responder")
if echo "$header" | grep -q 'Class: *ELF64'; then
  wrong=mips_24kc why="is 64-bit, and mips_24kc is 32-bit"
elif echo "$header" | grep -q 'Data:.*big endian'; then
  wrong=mipsel_24kc why="is big-endian, and mipsel_24kc is little-endian"
else
  wrong=mips_24kc why="is little-endian, and mips_24kc is big-endian"
fi
relabelled=$work/zandrel_${version}_$wrong.ipk
if "$@" --arch "$wrong" --output "$relabelled" 2>"$work/refusal"; then
  fail "packaged as $wrong"
fi
grep -q "$why: it cannot be packaged as $wrong" \
  "$work/refusal" || fail "no clear refusal: $(cat "$work/refusal")"
[ ! -e "$relabelled" ] || fail "a refused package was written"

same "outer members" "$(tar -tzf "$package" | tr '\n' ' ')" \
  "./debian-binary ./control.tar.gz ./data.tar.gz "
tar -xzf "$package" -C "$work/outer"
same "debian-binary" "$(cat "$work/outer/debian-binary")" "2.0"

# Each member of an inner archive as "mode owner name", numeric owners.
listing() {
  tar --numeric-owner -tvzf "$1" | awk '{print $1, $2, $6}'
}
same "control.tar.gz" "$(listing "$work/outer/control.tar.gz")" \
  "drwxr-xr-x 0/0 ./
-rw-r--r-- 0/0 ./control
-rw-r--r-- 0/0 ./conffiles
-rwxr-xr-x 0/0 ./postinst
-rwxr-xr-x 0/0 ./prerm"
same "data.tar.gz" "$(listing "$work/outer/data.tar.gz")" \
  "drwxr-xr-x 0/0 ./
drwxr-xr-x 0/0 ./usr/
drwxr-xr-x 0/0 ./usr/sbin/
drwxr-xr-x 0/0 ./usr/bin/
drwxr-xr-x 0/0 ./etc/
drwxr-xr-x 0/0 ./etc/init.d/
drwxr-xr-x 0/0 ./etc/config/
drwxr-xr-x 0/0 ./etc/hotplug.d/
drwxr-xr-x 0/0 ./etc/hotplug.d/net/
-rwxr-xr-x 0/0 ./usr/sbin/zandrel
-rwxr-xr-x 0/0 ./usr/bin/zandrel-probe
-rwxr-xr-x 0/0 ./etc/init.d/zandrel
-rw-r--r-- 0/0 ./etc/config/zandrel
-rw-r--r-- 0/0 ./etc/hotplug.d/net/50-zandrel"
tar -xzf "$work/outer/control.tar.gz" -C "$work/control"
tar -xzf "$work/outer/data.tar.gz" -C "$work/data"

control=$work/control/control
cat "$control"
field() { sed -n "s/^$1: *//p" "$control"; }
same "Package" "$(field Package)" zandrel
same "Version" "$(field Version)" "$version"
same "Architecture" "$(field Architecture)" "$arch"
for name in Maintainer Section Description; do
  [ -n "$(field "$name")" ] || fail "no $name"
done
same "License" "$(field License)" ISC
# As OpenWrt's builder writes them: no empty field, the build's date, and
# the size of the uncompressed data tar, which opkg reads as bytes.
same "empty fields" "$(grep -c '^[^:]*: *$' "$control")" 0
[ "$(field SourceDateEpoch)" -gt 0 ] 2>/dev/null || fail "no SourceDateEpoch"
same "Installed-Size" "$(field Installed-Size)" \
  "$(gzip -dc "$work/outer/data.tar.gz" | wc -c)"
same "conffiles" "$(cat "$work/control/conffiles")" "/etc/config/zandrel"

# The build's own binaries, stripped, and neither needs a loader or a
# shared library.
for pair in "$responder:usr/sbin/zandrel" "$probe:usr/bin/zandrel-probe"; do
  built=${pair%%:*} packed=$work/data/${pair#*:}
  "$strip" -o "$work/stripped" "$built"
  cmp -s "$work/stripped" "$packed" || fail "$packed is not the stripped $built"
  "$readelf" -lW "$packed" | grep -q 'Requesting program interpreter' &&
    fail "$packed has a program interpreter"
  "$readelf" -dW "$packed" | grep -q '(NEEDED)' &&
    fail "$packed needs a shared library"
done
cmp -s "$packaging/zandrel.init" "$work/data/etc/init.d/zandrel" ||
  fail "the init script is not packaging/zandrel.init"
cmp -s "$packaging/zandrel.config" "$work/data/etc/config/zandrel" ||
  fail "the config is not packaging/zandrel.config"
cmp -s "$packaging/zandrel.hotplug" "$work/data/etc/hotplug.d/net/50-zandrel" ||
  fail "the hotplug script is not packaging/zandrel.hotplug"
# The shipped STAMP section stays off, and answers only on-link senders.
sed -n '/^config stamp/,/^$/p' "$work/data/etc/config/zandrel" >"$work/stamp"
grep -qx "	option enabled '0'" "$work/stamp" && grep -qx "	option max_ttl '1'" "$work/stamp" ||
  fail "the STAMP section is not shipped disabled with max_ttl 1"

# The maintainer scripts as opkg runs them on a stock OpenWrt: under busybox
# ash with OpenWrt's applets only, with the package's init script and config
# in place and stand-ins of rc.common, functions.sh, procd.sh and ubus that
# behave as OpenWrt's (see openwrt_root.sh).
root=$work/root
sh "$(dirname "$0")/openwrt_root.sh" "$root" || exit $?
cp -p "$work/data/etc/init.d/zandrel" "$root/etc/init.d/zandrel"
cp -p "$work/data/etc/config/zandrel" "$root/etc/config/zandrel"
cp -p "$work/control/postinst" "$work/control/prerm" "$root/tmp/"
# An image being put together, with base-files' own files.
image=$root/image
mkdir -p "$image/lib/functions" "$image/etc/init.d" "$image/etc/rc.d"
cp -p "$root/etc/rc.common" "$image/etc/"
cp -p "$root/lib/functions.sh" "$image/lib/"
cp -p "$root/lib/functions/procd.sh" "$image/lib/functions/"
cp -p "$root/etc/init.d/zandrel" "$image/etc/init.d/"
printf 'root:x:0:0:root:/root:/bin/ash\nntp:x:373:373:ntp:/var:/bin/false\n' \
  >"$image/etc/passwd"
printf 'root:x:0:\nntp:x:373:ntp\nlogd:x:374:\n' >"$image/etc/group"
: >"$image/etc/shadow"

# maintainer SCRIPT [VARIABLE=VALUE...] [-- ARGUMENT...]: its status, the
# calls procd got, and the boot links of the system and of the image.
maintainer() {
  script=$1
  shift
  rm -f "$root/tmp/ubus.log"
  unshare --user --map-root-user chroot "$root" /bin/env -i \
    PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@" /bin/sh -c \
    "/bin/sh /tmp/$script \"\$@\" 2>/tmp/errors; echo status \$?" \
    "$script" ${arguments-} | tr '\n' ' '
  sed 's/^call service \([a-z]*\) .*/\1/' "$root/tmp/ubus.log" 2>/dev/null |
    tr '\n' ' '
  echo "links: $(ls "$root/etc/rc.d" | tr '\n' ' ')image: $(ls "$image/etc/rc.d")"
  [ ! -s "$root/tmp/errors" ] || fail "$script wrote: $(cat "$root/tmp/errors")"
}
same "postinst, installed on a running system" "$(maintainer postinst)" \
  "status 0 set links: S95zandrel image: "
same "the new user's shadow line" "$(grep '^zandrel:' "$root/etc/shadow")" \
  "zandrel:x:0:0:99999:7:::"
arguments="upgrade 9.9"
same "prerm, upgrading an enabled service" "$(maintainer prerm)" \
  "status 0 delete links: S95zandrel image: "
unset arguments
same "postinst, upgrading an enabled service" \
  "$(maintainer postinst PKG_UPGRADE=1)" \
  "status 0 set links: S95zandrel image: "
rm "$root/etc/rc.d/S95zandrel"
arguments="upgrade 9.9"
same "prerm, upgrading a disabled service" "$(maintainer prerm)" \
  "status 0 delete links: image: "
unset arguments
same "postinst, upgrading a disabled service" \
  "$(maintainer postinst PKG_UPGRADE=1)" "status 0 links: image: "
same "postinst, told to run no script" \
  "$(maintainer postinst IPKG_NO_SCRIPT=1)" "status 0 links: image: "
ln -sf ../init.d/zandrel "$root/etc/rc.d/S95zandrel"
same "prerm, told to run no script" \
  "$(maintainer prerm IPKG_NO_SCRIPT=1)" "status 0 links: S95zandrel image: "
arguments=remove
same "prerm, removed from a running system" "$(maintainer prerm)" \
  "status 0 delete links: image: "
unset arguments

# For an image: the package's user, made in the image's files once only and
# on the first id that no user or group has, the boot link through the
# image's own rc.common, and nothing started; then removed from the image.
for run in first second; do
  same "postinst for an image, $run run" \
    "$(maintainer postinst IPKG_INSTROOT=/image)" \
    "status 0 links: image: S95zandrel"
done
same "the package's user" "$(grep '^zandrel:' "$image/etc/passwd")" \
  "zandrel:x:375:375:zandrel:/var/empty:/bin/false"
same "the package's group" "$(grep '^zandrel:' "$image/etc/group")" \
  "zandrel:x:375:"
same "the image's shadow line" "$(grep '^zandrel:' "$image/etc/shadow")" \
  "zandrel:x:0:0:99999:7:::"
same "prerm for an image" "$(maintainer prerm IPKG_INSTROOT=/image)" \
  "status 0 links: image: "

finish
