#!/bin/sh
# SPDX-License-Identifier: ISC
# The feed package (packaging/openwrt/Makefile) cannot be built without an
# OpenWrt tree, so it is held to the ipk: the files its install step puts in
# the package are the ipk's files, the checkout's init script and config
# among them as they are, not copies; its conffiles are the ipk's; and the
# user of its USERID is the one the ipk's postinst makes, on the same id.
#   openwrt_feed.sh WORK PACKAGING BUILD-COMMAND...
set -eu
work=$1 packaging=$2
shift 2
makefile=$packaging/openwrt/Makefile
rm -rf "$work"
mkdir -p "$work/outer" "$work/control" "$work/data"
. "$(dirname "$0")/../lib/checks.sh"

"$@" --output "$work/zandrel.ipk"
tar -xzf "$work/zandrel.ipk" -C "$work/outer"
tar -xzf "$work/outer/control.tar.gz" -C "$work/control"
tar -xzf "$work/outer/data.tar.gz" -C "$work/data"

# The lines of one define ... endef block of the Makefile.
block() {
  sed -n "\\|^define $1\$|,\\|^endef\$|p" "$makefile" | sed '1d; $d'
}
for line in "include \$(TOPDIR)/rules.mk" "include \$(INCLUDE_DIR)/package.mk" \
  "include \$(INCLUDE_DIR)/cmake.mk" "\$(eval \$(call BuildPackage,zandrel))" \
  "PKG_LICENSE:=ISC"; do
  grep -qxF "$line" "$makefile" || fail "no line $line"
done

# Each installed file as "MODE PATH FROM", the mode as the install macro
# gives it: INSTALL_BIN 755, INSTALL_CONF 600, INSTALL_DATA 644.
block Package/zandrel/install | sed -n \
  's/^\t$(INSTALL_\(BIN\|CONF\|DATA\)) \([^ ]*\) $(1)\([^ ]*\)$/\1 \3 \2/p' \
  | sed 's/^BIN /755 /; s/^CONF /600 /; s/^DATA /644 /' >"$work/installs"
cat "$work/installs"
same "installed files" "$(cut -d' ' -f2 "$work/installs" | sort)" \
  "$(cd "$work/data" && find . -type f | sed 's/^\.//' | sort)"
while read -r mode path from; do
  packed=$work/data$path
  case $from in
    '$(PKG_INSTALL_DIR)'*)
      # The build's own install tree: the same path as in the package.
      same "$path comes from" "${from#\$(PKG_INSTALL_DIR)}" "$path" ;;
    '$(PKG_BUILD_DIR)'*)
      # The checkout itself, packed in the ipk as it is.
      shared=$(dirname "$packaging")${from#\$(PKG_BUILD_DIR)}
      cmp -s "$shared" "$packed" || fail "$path is not the ipk's $shared" ;;
    *) fail "$path comes from $from, neither the build nor the checkout" ;;
  esac
  # Executable in both, or in neither.
  if [ -x "$packed" ]; then [ "$mode" = 755 ]; else [ "$mode" != 755 ]; fi ||
    fail "$path: mode $mode in the feed, $(ls -l "$packed" | cut -c1-10) in the ipk"
done <"$work/installs"
same "conffiles" "$(block Package/zandrel/conffiles)" \
  "$(cat "$work/control/conffiles")"

# USERID:=user=UID:group=GID against what postinst makes.
userid=$(block Package/zandrel | sed -n 's/^[[:space:]]*USERID:=//p')
postinst=$work/control/postinst
first_id=$(sed -n 's/^[[:space:]]*id=\([0-9]*\)$/\1/p' "$postinst")
user=$(sed -n 's/.*user_add \([^ ]*\) .*/\1/p' "$postinst")
group=$(sed -n 's/.*group_add \([^ ]*\) .*/\1/p' "$postinst")
same "USERID" "$userid" "$user=$first_id:$group=$first_id"

finish
