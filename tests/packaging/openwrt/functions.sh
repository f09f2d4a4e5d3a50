# SPDX-License-Identifier: ISC
# Stand-in of OpenWrt's /lib/functions.sh: the config readers and the user
# helpers, behaving as the real ones do. The config reader takes what the
# shipped config and the tests write: "config TYPE ['NAME']",
# "option NAME 'VALUE'" and "list NAME 'VALUE'", quoted with ' or " or not
# at all, no escapes. A list is kept as uci's reader keeps it: NAME_ITEMn
# and NAME_LENGTH, and NAME itself its items joined by blanks.

config_load() {
	# An image being put together has no config to read.
	[ -n "${IPKG_INSTROOT}" ] && return 0
	_config_sections=""
	local keyword name value section="" count=0
	while read -r keyword name value; do
		case $keyword in
		config)
			count=$((count + 1))
			value=$(_config_unquote "$value")
			# Anonymous sections get generated names, as uci gives them.
			section=${value:-cfg$(printf '%02x%04x' "$count" "$count")}
			_config_sections="$_config_sections $section"
			eval "_config_type_$section=\$name"
			;;
		option)
			[ -n "$section" ] || continue
			value=$(_config_unquote "$value")
			eval "_config_value_${section}_$name=\$value"
			;;
		list)
			[ -n "$section" ] || continue
			value=$(_config_unquote "$value")
			local length
			config_get length "$section" "${name}_LENGTH" 0
			length=$((length + 1))
			eval "_config_value_${section}_${name}_ITEM$length=\$value"
			eval "_config_value_${section}_${name}_LENGTH=\$length"
			eval "_config_value_${section}_$name=\"\${_config_value_${section}_$name:+\$_config_value_${section}_$name }\$value\""
			;;
		esac
	done <"/etc/config/$1"
	return 0
}

_config_unquote() {
	case $1 in
	\'*\') value=${1#\'} && echo "${value%\'}" ;;
	\"*\") value=${1#\"} && echo "${value%\"}" ;;
	*) echo "$1" ;;
	esac
}

# config_get VAR SECTION OPTION [DEFAULT]
config_get() {
	local set
	eval "set=\${_config_value_${2}_$3+x}"
	if [ -n "$set" ]; then
		eval "$1=\$_config_value_${2}_$3"
	else
		eval "$1=\${4-}"
	fi
}

# config_get_bool VAR SECTION OPTION DEFAULT: a value it does not know is
# the default, as is none.
config_get_bool() {
	local raw
	config_get raw "$2" "$3"
	case $raw in
	1 | yes | on | true | enabled) raw=1 ;;
	0 | no | off | false | disabled) raw=0 ;;
	*) raw=$4 ;;
	esac
	eval "$1=\$raw"
}

# config_list_foreach SECTION OPTION FUNCTION: each item of a list; a plain
# option is no list, and gives nothing.
config_list_foreach() {
	local section=$1 option=$2 function=$3 length item index=1
	config_get length "$section" "${option}_LENGTH"
	[ -n "$length" ] || return 0
	while [ "$index" -le "$length" ]; do
		config_get item "$section" "${option}_ITEM$index"
		"$function" "$item"
		index=$((index + 1))
	done
}

# config_foreach FUNCTION TYPE: each section of TYPE in the file's order.
config_foreach() {
	local function=$1 type=$2 section section_type
	for section in $_config_sections; do
		eval "section_type=\$_config_type_$section"
		[ "$section_type" = "$type" ] && "$function" "$section"
	done
	return 0
}

group_exists() { grep -qs "^$1:" "${IPKG_INSTROOT}/etc/group"; }
user_exists() { grep -qs "^$1:" "${IPKG_INSTROOT}/etc/passwd"; }
group_add() { echo "$1:x:$2:" >>"${IPKG_INSTROOT}/etc/group"; }
# OpenWrt's also takes its lock applet on a running system; Debian's
# busybox has none, and these tests make no two users at once.
user_add() {
	echo "$1:x:$2:$3:$4:$5:$6" >>"${IPKG_INSTROOT}/etc/passwd"
	echo "$1:x:0:0:99999:7:::" >>"${IPKG_INSTROOT}/etc/shadow"
}
