#!/bin/sh
# SPDX-License-Identifier: ISC
# The OpenWrt package, built as `make ipk` builds it and unpacked with tar
# alone: debian-binary, control.tar.gz and data.tar.gz; the control fields
# with an empty Depends; the config as the one conffile; the two binaries
# stripped but otherwise the build's static ones, the procd script and its
# config, each with its mode and owned by root. postinst and prerm call the
# init script on a running system and nothing while an image is built.
#   ipk_package.sh WORK READELF STRIP RESPONDER PROBE PACKAGING VERSION ARCH \
#     BUILD-COMMAND...
set -eu
work=$1 readelf=$2 strip=$3 responder=$4 probe=$5 packaging=$6 version=$7
arch=$8
shift 8
rm -rf "$work"
mkdir -p "$work/outer" "$work/control" "$work/data"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
same() { # same WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}

package=$work/zandrel_${version}_$arch.ipk
"$@" --output "$package"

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
-rwxr-xr-x 0/0 ./usr/sbin/zandrel
-rwxr-xr-x 0/0 ./usr/bin/zandrel-probe
-rwxr-xr-x 0/0 ./etc/init.d/zandrel
-rw-r--r-- 0/0 ./etc/config/zandrel"
tar -xzf "$work/outer/control.tar.gz" -C "$work/control"
tar -xzf "$work/outer/data.tar.gz" -C "$work/data"

control=$work/control/control
cat "$control"
field() { sed -n "s/^$1: *//p" "$control"; }
same "Package" "$(field Package)" zandrel
same "Version" "$(field Version)" "$version"
same "Architecture" "$(field Architecture)" "$arch"
for name in Maintainer License Section Description; do
  [ -n "$(field "$name")" ] || fail "no $name"
done
same "Depends" "$(grep '^Depends:' "$control")" "Depends:"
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

# The maintainer scripts against a stand-in init script at its real path,
# in a mount namespace of their own.
maintainer() { # maintainer SCRIPT INSTROOT: the calls it made and its status
  unshare --user --map-root-user --mount sh -c '
    mount -t tmpfs tmpfs /etc/init.d
    printf "#!/bin/sh\necho \"\$1\"\n" >/etc/init.d/zandrel
    chmod 755 /etc/init.d/zandrel
    IPKG_INSTROOT=$2 sh "$1"
    echo "status $?"' maintainer "$1" "$2" | tr '\n' ' '
}
same "postinst on a running system" \
  "$(maintainer "$work/control/postinst" "")" "enable start status 0 "
same "prerm on a running system" \
  "$(maintainer "$work/control/prerm" "")" "stop disable status 0 "
same "postinst for an image" \
  "$(maintainer "$work/control/postinst" /tmp/image)" "status 0 "
same "prerm for an image" \
  "$(maintainer "$work/control/prerm" /tmp/image)" "status 0 "

# The package's user, made in an image's root with stand-ins of base-files'
# helpers that do what OpenWrt's do: a line in each file. Once only, and on
# the first id that no user or group has.
image=$work/image
mkdir -p "$image/lib" "$image/etc"
cat >"$image/lib/functions.sh" <<'HELPERS'
group_exists() { grep -qs "^$1:" "${IPKG_INSTROOT}/etc/group"; }
user_exists() { grep -qs "^$1:" "${IPKG_INSTROOT}/etc/passwd"; }
group_add() { echo "$1:x:$2:" >>"${IPKG_INSTROOT}/etc/group"; }
user_add() {
  echo "$1:x:$2:$3:$4:$5:$6" >>"${IPKG_INSTROOT}/etc/passwd"
}
HELPERS
printf 'root:x:0:0:root:/root:/bin/ash\nntp:x:373:373:ntp:/var:/bin/false\n' \
  >"$image/etc/passwd"
printf 'root:x:0:\nntp:x:373:ntp\nlogd:x:374:\n' >"$image/etc/group"
for run in first second; do
  same "postinst for an image, $run run" \
    "$(maintainer "$work/control/postinst" "$image")" "status 0 "
done
same "the package's user" "$(grep '^zandrel:' "$image/etc/passwd")" \
  "zandrel:x:375:375:zandrel:/var/empty:/bin/false"
same "the package's group" "$(grep '^zandrel:' "$image/etc/group")" \
  "zandrel:x:375:"

# A label that the binaries' ELF header contradicts is refused, and no
# package is left under it.
case $arch in
  aarch64_*) wrong=mips_24kc ;;
  *) wrong=aarch64_generic ;;
esac
wrong_package=$work/zandrel_${version}_$wrong.ipk
if "$@" --arch "$wrong" --output "$wrong_package" 2>"$work/wrong.err"; then
  fail "packaged under $wrong"
fi
grep -q "as the label $wrong says" "$work/wrong.err" ||
  fail "refusal of $wrong: $(cat "$work/wrong.err")"
[ ! -e "$wrong_package" ] || fail "a package left under $wrong"

[ "$failed" -eq 0 ] && echo "the package is whole"
[ "$failed" -eq 0 ]
