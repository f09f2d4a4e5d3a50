#!/bin/sh
# SPDX-License-Identifier: ISC
# The feed package (packaging/openwrt/zandrel/Makefile) built as an OpenWrt
# tree builds it, by make package/zandrel/compile, in a stand-in tree whose
# rules.mk, package.mk and cmake.mk do what OpenWrt's do (openwrt/tree/),
# with the feed linked in as feeds install links it. It must be named
# zandrel; its package must hold the ipk's files, the checkout's scripts
# and config as they are; its conffiles, its user (USERID, against the one
# the ipk's postinst makes) and its depends (the C library alone) must be
# the ipk's; it must be dated by the checkout's last commit, as the ipk
# is, and rebuilt on a change of anything it is built from.
#   openwrt_feed.sh WORK PACKAGING BUILD-COMMAND...
set -eu
work=$1 packaging=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$packaging/.." && pwd)
rm -rf "$work"
mkdir -p "$work/outer" "$work/control" "$work/data"
. "$here/../lib/checks.sh"

"$@" --output "$work/zandrel.ipk"
tar -xzf "$work/zandrel.ipk" -C "$work/outer"
tar -xzf "$work/outer/control.tar.gz" -C "$work/control"
tar -xzf "$work/outer/data.tar.gz" -C "$work/data"
field() { sed -n "s/^$1: //p" "$2"; }

cp -R "$here/openwrt/tree" "$work/tree"
mkdir -p "$work/tree/package"
ln -s "$packaging/openwrt/zandrel" "$work/tree/package/zandrel"
make -s -C "$work/tree" package/zandrel/compile >"$work/make.log" 2>&1 || {
  cat "$work/make.log"
  fail "make package/zandrel/compile failed"
}
built=$work/tree/build_dir
control=$built/control
cat "$control"
same "package name" "$(field Package "$control")" zandrel
# The tree adds the C library; the ipk's binaries are static and need none.
same "depends" "$(field Depends "$control")" \
  "$(echo libc $(field Depends "$work/control/control"))"
same "date" "$(field SourceDateEpoch "$control")" \
  "$(field SourceDateEpoch "$work/control/control")"
same "date of the commit" "$(field SourceDateEpoch "$control")" \
  "$(git -C "$source_dir" log -1 --format=%ct)"

# The same files at the same paths; all but the binaries the same bytes.
root=$built/root-zandrel
same "installed files" "$(cd "$root" && find . -type f | sort)" \
  "$(cd "$work/data" && find . -type f | sort)"
for path in $(cd "$work/data" && find . -type f ! -path './usr/*'); do
  cmp -s "$root/$path" "$work/data/$path" || fail "$path is not the ipk's"
  # Executable in both, or in neither.
  if [ -x "$root/$path" ]; then [ -x "$work/data/$path" ]; else
    [ ! -x "$work/data/$path" ]; fi || fail "$path: executable in one package only"
done
for binary in usr/sbin/zandrel usr/bin/zandrel-probe; do
  [ -x "$root/$binary" ] && file -b "$root/$binary" | grep -q ELF ||
    fail "$binary is no built program"
done
same "conffiles" "$(cat "$built/conffiles")" "$(cat "$work/control/conffiles")"

# USERID:=user=UID:group=GID against what postinst makes.
postinst=$work/control/postinst
first_id=$(sed -n 's/^[[:space:]]*id=\([0-9]*\)$/\1/p' "$postinst")
user=$(sed -n 's/.*user_add \([^ ]*\) .*/\1/p' "$postinst")
group=$(sed -n 's/.*group_add \([^ ]*\) .*/\1/p' "$postinst")
same "USERID" "$(field Require-User "$control")" "$user=$first_id:$group=$first_id"

# What the tree hashes to decide on a rebuild covers every file the build
# was prepared from.
for entry in $(cd "$built"/zandrel-*/ && ls -A | grep -vx -e build -e ipkg-install); do
  grep -qx "$source_dir/$entry" "$built/file-depends" ||
    fail "$entry is built from but not in PKG_FILE_DEPENDS"
done
grep -qx "$source_dir/src" "$built/file-depends" || fail "src is not in PKG_FILE_DEPENDS"

[ "$failed" -ne 0 ] || pass
finish
