#!/bin/sh
# SPDX-License-Identifier: ISC
# Reads targets/families.ini, the table of CPU families:
#   targets.sh families [FIELD=VALUE]   the families, one a line (those
#                                       whose FIELD is VALUE)
#   targets.sh field FAMILY FIELD       one field of one family
set -eu
table=${ZANDREL_TARGETS:-$(cd "$(dirname "$0")/.." && pwd)/targets/families.ini}
case ${1:-} in
  families)
    awk -v want="${2:-}" '
      BEGIN { split(want, pair, "="); field = pair[1]; value = pair[2] }
      /^\[.*\]$/ { name = substr($0, 2, length($0) - 2); names[++n] = name; next }
      /^[a-z_]+ *=/ && field != "" {
        key = $0; sub(/ *=.*/, "", key)
        if (key == field) { v = $0; sub(/^[^=]*= */, "", v); got[name] = v }
      }
      END { for (i = 1; i <= n; i++)
              if (field == "" || got[names[i]] == value) print names[i] }
    ' "$table" ;;
  field)
    [ $# -eq 3 ] || { echo "usage: targets.sh field FAMILY FIELD" >&2; exit 2; }
    awk -v family="$2" -v field="$3" '
      /^\[.*\]$/ { inside = ($0 == "[" family "]"); if (inside) known = 1; next }
      inside && /^[a-z_]+ *=/ {
        key = $0; sub(/ *=.*/, "", key)
        if (key == field) { v = $0; sub(/^[^=]*= */, "", v); print v; found = 1; exit }
      }
      END {
        if (!known) { print "targets.sh: no family " family > "/dev/stderr"; exit 2 }
        if (!found) { print "targets.sh: " family " has no " field > "/dev/stderr"; exit 2 }
      }
    ' "$table" ;;
  *) echo "usage: targets.sh families [FIELD=VALUE] | field FAMILY FIELD" >&2; exit 2 ;;
esac
