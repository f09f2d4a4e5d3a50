#!/bin/sh
# SPDX-License-Identifier: ISC
# The unit passes systemd-analyze verify, pointed at a built binary, and its
# exposure score is printed. The README's drop-in that gives the service its
# options passes too, and systemd's own reading of it (the dump of its test
# mode) has each option and value as a word of its own, a quoted value with
# a blank as one word; a drop-in that does not clear ExecStart= first fails.
# Usage: systemd_unit.sh UNIT BINARY [OPTIONS]: the drop-in's options, the
# echo responder's unless given.
set -eu
unit=$1 binary=$2
options=${3:-'--port 7007 --src 192.0.2.10 --interface "br lan" --plus'}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# systemd's test mode refuses root; it reads the files as nobody.
chmod 755 "$work"
as_user=""
[ "$(id -u)" -ne 0 ] || as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
. "$(dirname "$0")/../lib/checks.sh"

sed "s|^ExecStart=/usr/sbin/zandrel|ExecStart=$binary|" "$unit" >"$work/zandrel.service"
if systemd-analyze verify --man=no "$work/zandrel.service"; then
  pass
else
  fail "the unit does not verify"
fi
systemd-analyze security --offline=true "$work/zandrel.service" | tail -n 1

# drop_in TEXT: the unit with this override.conf, as systemctl edit writes it.
drop_in() {
  mkdir -p "$work/zandrel.service.d"
  printf '%s\n' "$1" >"$work/zandrel.service.d/override.conf"
}
drop_in "[Service]
ExecStart=
ExecStart=$binary $options"
# shellcheck disable=SC2086 # the command and its options, split on purpose
command_line=$(HOME=$work SYSTEMD_UNIT_PATH=$work: $as_user \
  /lib/systemd/systemd --test --system --unit=zandrel.service --no-pager 2>&1 |
  awk '/^\t-> Unit /{unit = $3} unit == "zandrel.service:" && /Command Line:/' |
  grep -v systemd-tmpfiles | sed 's/^[[:space:]]*Command Line: //') || true
echo "with the drop-in: $command_line"
if ! systemd-analyze verify --man=no "$work/zandrel.service"; then
  fail "the unit with the drop-in does not verify"
elif [ "$command_line" != "$binary $options" ]; then
  fail "systemd reads the drop-in's command line as '$command_line'"
else
  pass
fi

drop_in "[Service]
ExecStart=$binary $options"
if ! systemd-analyze verify --man=no "$work/zandrel.service" >"$work/out" 2>&1 &&
  grep -q "more than one ExecStart" "$work/out"; then
  pass
else
  fail "a drop-in that keeps the unit's ExecStart is not refused for it"
  cat "$work/out"
fi

finish
