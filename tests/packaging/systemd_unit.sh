#!/bin/sh
# The unit passes systemd-analyze verify, pointed at a built binary, and its
# exposure score is printed.
set -eu
unit=$1 binary=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|^ExecStart=/usr/sbin/zandrel|ExecStart=$binary|" "$unit" >"$work/zandrel.service"
systemd-analyze verify --man=no "$work/zandrel.service"
systemd-analyze security --offline=true "$work/zandrel.service" | tail -n 1
echo "1 passed, 0 failed"
