#!/bin/sh
# SPDX-License-Identifier: ISC
# The procd init script parses, and started against stand-ins of the init
# functions it calls, it would start the responder with one argument per
# configured value, respawned.
set -eu
script=$1
sh -n "$script"

passed=0 failed=0

# Stand-ins: options come from CFG_<option> variables.
config_load() { :; }
config_get() {
	eval "value=\${CFG_$3-\${4-}}"
	eval "$1=\$value"
}
config_get_bool() {
	config_get "$@"
	eval "case \$$1 in 1|on|true|yes|enabled) $1=1 ;; *) $1=0 ;; esac"
}
procd_open_instance() { started=""; respawn=no; }
procd_set_param() {
	case $1 in
	command) shift; started=""; procd_append_param command "$@" ;;
	respawn) respawn=yes ;;
	esac
}
procd_append_param() {
	shift
	for argument; do started="$started[$argument] "; done
}
procd_close_instance() { echo "${started}respawn=$respawn"; }

# shellcheck source=/dev/null
. "$script"

run_case() {
	name=$1 expected=$2
	actual=$(start_service)
	if [ "$actual" = "$expected" ]; then
		passed=$((passed + 1))
	else
		failed=$((failed + 1))
		echo "FAIL $name: got '$actual', expected '$expected'"
	fi
}

CFG_port=7 CFG_plus=0
run_case "shipped defaults" "[/usr/sbin/zandrel] [--port] [7] respawn=yes"

CFG_local_address=192.0.2.1 CFG_port=7007 CFG_source=192.0.2.10 CFG_plus=1
run_case "every option" \
	"[/usr/sbin/zandrel] [--local] [192.0.2.1] [--port] [7007] [--src] [192.0.2.10] [--plus] respawn=yes"

CFG_local_address=:: CFG_source=2001:db8::10 CFG_interface=br-lan CFG_plus=0
CFG_plus_us=1
run_case "IPv6 addresses, interface and microseconds" \
	"[/usr/sbin/zandrel] [--local] [::] [--port] [7007] [--src] [2001:db8::10] [--interface] [br-lan] [--plus-us] respawn=yes"

unset CFG_local_address CFG_port CFG_plus CFG_plus_us
CFG_source='192.0.2.10; reboot' CFG_interface='lo --plus'
run_case "a value stays one argument" \
	"[/usr/sbin/zandrel] [--src] [192.0.2.10; reboot] [--interface] [lo --plus] respawn=yes"

# With a user the option comes last, and the report is made ready for that
# user first: created when missing, handed over when it is a regular file
# with a single name, never through a link or a second name.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
REPORT=$work/zandrel.log
chown() { echo "chown $*" >>"$work/chowned"; }
unset CFG_source CFG_interface
CFG_user=zandrel
handed_over() {
	case_name=$1 wanted=$2
	rm -f "$work/chowned"
	run_case "$case_name" "[/usr/sbin/zandrel] [--user] [zandrel] respawn=yes"
	chowned=$(cat "$work/chowned" 2>/dev/null || true)
	if [ "$chowned" != "$wanted" ]; then
		failed=$((failed + 1))
		echo "FAIL $case_name: chown '$chowned', expected '$wanted'"
	fi
}
handed_over "a missing report is made the user's" "chown -h zandrel $REPORT"
[ -f "$REPORT" ] || { failed=$((failed + 1)); echo "FAIL: no report made"; }
handed_over "root's old report is handed over" "chown -h zandrel $REPORT"
ln "$REPORT" "$work/second-name"
handed_over "a report with a second name is left alone" ""
rm -f "$REPORT" "$work/second-name"
ln -s "$work/elsewhere" "$REPORT"
handed_over "a link is neither followed nor handed over" ""
[ ! -e "$work/elsewhere" ] || {
	failed=$((failed + 1))
	echo "FAIL: the link was followed"
}
unset CFG_user

CFG_enabled=0
run_case "disabled starts nothing" ""

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
