#!/bin/sh
# SPDX-License-Identifier: ISC
# The procd init script, started as OpenWrt starts it: under busybox ash
# with OpenWrt's default applets only, against stand-ins of rc.common,
# functions.sh and procd.sh that behave as OpenWrt's (see openwrt_root.sh).
# For each config it must send procd the instance that config asks for: one
# argument per configured value, respawned with procd's defaults, its output
# in the log, restarted with its device, reloaded with its config; and it
# must write nothing to standard error, where a missing command shows.
#   procd.sh INIT_SCRIPT SHIPPED_CONFIG WORK
set -eu
script=$1 shipped=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
sh -n "$script"
sh "$here/openwrt_root.sh" "$work" || exit $?
cp "$script" "$work/etc/init.d/zandrel"
chmod 755 "$work/etc/init.d/zandrel"

. "$here/../lib/checks.sh"

in_root() {
  unshare --user --map-root-user chroot "$work" /bin/env -i \
    PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# The service as procd gets it, around the responder's instance and the
# STAMP reflector's (or none).
service() {
  instance=""
  [ -z "$1" ] || instance="\"instance1\":{$1}"
  [ -z "${2:-}" ] || instance="$instance${instance:+,}\"stamp\":{$2}"
  echo "call service set {\"name\":\"zandrel\",\"script\":\"/etc/init.d/zandrel\",\"instances\":{$instance},\"triggers\":[[\"config.change\",[\"if\",[\"eq\",\"package\",\"zandrel\"],[\"run_script\",\"/etc/init.d/zandrel\",\"reload\"]]]]}"
}
respawned='"respawn":["3600","5","5"],"stdout":true,"stderr":true'

# run_case NAME ACTION EXPECTED [VARIABLE=VALUE...]: the config is in
# $work/etc/config/zandrel.
run_case() {
  name=$1 action=$2 expected=$3
  shift 3
  rm -f "$work/tmp/ubus.log"
  in_root "$@" /etc/init.d/zandrel "$action" 2>"$work/errors" || {
    fail "$name: status $?: $(cat "$work/errors")"
    return
  }
  actual=$(cat "$work/tmp/ubus.log" 2>/dev/null || true)
  if [ "$actual" != "$expected" ]; then
    fail "$name: sent '$actual', expected '$expected'"
  elif [ -s "$work/errors" ]; then
    fail "$name: standard error: $(cat "$work/errors")"
  else
    pass
  fi
}

config() { cat >"$work/etc/config/zandrel"; }

cp "$shipped" "$work/etc/config/zandrel"
run_case "the shipped config" start "$(service \
  "\"command\":[\"/usr/sbin/zandrel\",\"--port\",\"7\",\"--user\",\"zandrel\"],$respawned")"
run_case "a reload starts with the config anew" reload "$(service \
  "\"command\":[\"/usr/sbin/zandrel\",\"--port\",\"7\",\"--user\",\"zandrel\"],$respawned")"
run_case "an image being built has no config to start" start "$(service "")" \
  IPKG_INSTROOT=/

config <<'EOF_CONFIG'
config zandrel 'main'
	option local_address '192.0.2.1'
	option port '7007'
	option source '192.0.2.10'
	option plus '1'
EOF_CONFIG
run_case "every option" start "$(service \
  "\"command\":[\"/usr/sbin/zandrel\",\"--local\",\"192.0.2.1\",\"--port\",\"7007\",\"--src\",\"192.0.2.10\",\"--plus\",\"--wait\"],$respawned")"

config <<'EOF_CONFIG'
config zandrel 'main'
	option local_address '::'
	option source '2001:db8::10'
	option interface 'br-lan'
	option plus_us 'on'
EOF_CONFIG
run_case "IPv6 addresses, microseconds, and the device procd watches" start \
  "$(service "\"command\":[\"/usr/sbin/zandrel\",\"--local\",\"::\",\"--src\",\"2001:db8::10\",\"--interface\",\"br-lan\",\"--plus-us\",\"--wait\"],\"netdev\":[\"br-lan\"],$respawned")"

config <<'EOF_CONFIG'
config zandrel 'main'
	option source '192.0.2.10; reboot'
	option interface 'lo --plus'
EOF_CONFIG
run_case "a value stays one argument" start "$(service \
  "\"command\":[\"/usr/sbin/zandrel\",\"--src\",\"192.0.2.10; reboot\",\"--interface\",\"lo --plus\",\"--wait\"],\"netdev\":[\"lo --plus\"],$respawned")"

# As LuCI and "uci add" write it; the second section is not the responder's.
config <<'EOF_CONFIG'
config zandrel
	option port '7007'
	option user 'zandrel'

config zandrel 'main'
	option port '9'
EOF_CONFIG
run_case "the first section, though anonymous" start "$(service \
  "\"command\":[\"/usr/sbin/zandrel\",\"--port\",\"7007\",\"--user\",\"zandrel\"],$respawned")"

config <<'EOF_CONFIG'
config other 'main'
	option port '9'
EOF_CONFIG
run_case "no zandrel section starts nothing" start "$(service "")"

config <<'EOF_CONFIG'
config zandrel 'main'
	option enabled '0'
	option port '7007'
EOF_CONFIG
run_case "disabled starts nothing" start "$(service "")"

# An unknown boolean is the option's default: enabled, and no plus mode.
config <<'EOF_CONFIG'
config zandrel 'main'
	option enabled 'maybe'
	option plus 'maybe'
	option plus_us '2'
EOF_CONFIG
run_case "an unknown boolean is its default" start "$(service \
  "\"command\":[\"/usr/sbin/zandrel\"],$respawned")"

# The STAMP reflector: its own instance, every option one argument, each
# list item an option of its own; a plain option where a list is meant is
# no list, as uci reads it.
config <<'EOF_CONFIG'
config zandrel 'main'
	option enabled '0'

config stamp
	option enabled '1'
	option port '8620'
	option local_address '2001:db8::1'
	option interface 'br-lan'
	option max_ttl '1'
	list allow '192.0.2.0/24'
	list allow '2001:db8::/32'
	list allow_ports '862'
	list allow_ports '49152-65535'
	option user 'zandrel'

config stamp 'second'
	option port '9'
EOF_CONFIG
run_case "the STAMP reflector with every option" start "$(service "" \
  "\"command\":[\"/usr/sbin/zandrel\",\"--stamp\",\"--local\",\"2001:db8::1\",\"--port\",\"8620\",\"--interface\",\"br-lan\",\"--max-ttl\",\"1\",\"--allow\",\"192.0.2.0/24\",\"--allow\",\"2001:db8::/32\",\"--allow-ports\",\"862\",\"--allow-ports\",\"49152-65535\",\"--user\",\"zandrel\",\"--wait\"],\"netdev\":[\"br-lan\"],$respawned")"

# The shipped section, enabled: beside the responder, on-link senders only.
sed "/^config stamp/,\$ s/option enabled '0'/option enabled '1'/" "$shipped" >"$work/etc/config/zandrel"
run_case "the shipped STAMP section, once enabled" start "$(service \
  "\"command\":[\"/usr/sbin/zandrel\",\"--port\",\"7\",\"--user\",\"zandrel\"],$respawned" \
  "\"command\":[\"/usr/sbin/zandrel\",\"--stamp\",\"--port\",\"862\",\"--max-ttl\",\"1\",\"--user\",\"zandrel\"],$respawned")"

config <<'EOF_CONFIG'
config stamp
	option allow '192.0.2.0/24'
	option allow_ports '862'
EOF_CONFIG
run_case "a plain option is no list" start "$(service "" \
  "\"command\":[\"/usr/sbin/zandrel\",\"--stamp\"],$respawned")"

finish
