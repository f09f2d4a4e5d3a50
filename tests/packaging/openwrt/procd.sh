# SPDX-License-Identifier: ISC
# Stand-in of OpenWrt's /lib/functions/procd.sh: it builds the JSON that
# procd would get and sends it with "ubus call service set", as the real one
# does. Arrays hold strings; stdout and stderr are booleans.

_procd_string() {
	printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"
}

_procd_strings() {
	local list="" item
	for item; do
		list="$list${list:+,}$(_procd_string "$item")"
	done
	echo "[$list]"
}

procd_open_service() {
	_procd_service=$1
	_procd_script=${2:-/etc/init.d/$1}
	_procd_instances=""
	_procd_triggers=""
	_procd_count=0
}

procd_open_instance() {
	_procd_count=$((_procd_count + 1))
	_procd_instance=${1:-instance$_procd_count}
	_procd_params=""
}

# Each parameter as "NAME=JSON", one a line, in the order first set.
_procd_put() {
	local kept
	kept=$(echo "$_procd_params" | grep -v "^$1=" || true)
	_procd_params="$kept${kept:+
}$1=$2"
}

procd_set_param() {
	local name=$1
	shift
	case $name in
	respawn)
		# The system's default respawn_threshold, _timeout and _retry.
		[ $# -gt 0 ] || set -- 3600 5 5
		_procd_put respawn "$(_procd_strings "$@")"
		;;
	stdout | stderr)
		if [ "$1" = 1 ]; then
			_procd_put "$name" true
		else
			_procd_put "$name" false
		fi
		;;
	user | pidfile) _procd_put "$name" "$(_procd_string "$1")" ;;
	*) _procd_put "$name" "$(_procd_strings "$@")" ;;
	esac
}

procd_append_param() {
	local name=$1 old
	shift
	old=$(echo "$_procd_params" | sed -n "s/^$name=\[\(.*\)\]\$/\1/p")
	if [ -z "$old" ]; then
		procd_set_param "$name" "$@"
		return
	fi
	_procd_put "$name" "[$old,$(_procd_strings "$@" | sed 's/^\[//; s/\]$//')]"
}

procd_close_instance() {
	local fields
	fields=$(echo "$_procd_params" | sed 's/^\([^=]*\)=/"\1":/' | tr '\n' ',')
	_procd_instances="$_procd_instances${_procd_instances:+,}$(_procd_string "$_procd_instance"):{${fields%,}}"
}

# A change of the named configs runs the script's reload.
procd_add_reload_trigger() {
	local config
	for config; do
		_procd_triggers="$_procd_triggers${_procd_triggers:+,}[\"config.change\",[\"if\",[\"eq\",\"package\",$(_procd_string "$config")],[\"run_script\",$(_procd_string "$_procd_script"),\"reload\"]]]"
	done
}

procd_close_service() {
	ubus call service set "{\"name\":$(_procd_string "$_procd_service"),\"script\":$(_procd_string "$_procd_script"),\"instances\":{$_procd_instances},\"triggers\":[$_procd_triggers]}"
}

procd_kill() {
	ubus call service delete "{\"name\":$(_procd_string "$1")}"
}
