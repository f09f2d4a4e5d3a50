#!/bin/sh
# SPDX-License-Identifier: ISC
# The manual pages lint clean at warning level. (Style notes about pages they
# refer to depend on the machine's manual database, so they are left out.)
# Lint does not see how quotes render, so each page is also rendered by
# mandoc -Tascii and by man -l, and every quote opened there must close
# before the next one opens and within its paragraph.
set -eu
. "$(dirname "$0")/../lib/checks.sh"
output=$(mandoc -Tlint -W warning "$@" 2>&1) && status=0 || status=$?
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
  printf '%s\n' "$output"
  fail "mandoc -Tlint warns"
else
  pass
fi

# balanced OPEN CLOSE STRAY <RENDERED: fails, naming the line, for a quote
# opened inside another or left open at the end of its paragraph, and for a
# close without an open when STRAY is 1 (not where the close is also the
# apostrophe).
balanced() {
  awk -v opening="$1" -v closing="$2" -v stray="$3" '
    function unclosed() {
      if (depth) { print "line " start ": quote not closed in its paragraph"; bad = 1 }
      depth = 0
    }
    /^[[:space:]]*$/ { unclosed(); next }
    {
      for (i = 1; i <= length($0); i++) {
        c = substr($0, i, 1)
        if (c == opening) {
          if (depth) { print "line " NR ": quote opened inside a quote: " $0; bad = 1 }
          depth = 1
          start = NR
        } else if (c == closing) {
          if (!depth && stray) { print "line " NR ": quote closed, none open: " $0; bad = 1 }
          depth = 0
        }
      }
    }
    END { unclosed(); exit bad }'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for page in "$@"; do
  mandoc -Tascii "$page" | col -b >"$work/ascii"
  # Byte-wise awk sees each UTF-8 quote as one byte.
  LC_ALL=C.UTF-8 MANOPT= MANWIDTH=80 MANPAGER=cat PAGER=cat \
    MAN_DISABLE_SECCOMP=1 man -l "$page" | col -b |
    sed 's/‘/\x01/g; s/’/\x02/g' >"$work/utf8"
  ok=yes
  for rendered in ascii utf8; do
    if [ "$(wc -l <"$work/$rendered")" -lt 20 ]; then
      echo "FAIL: $page: $rendered rendering has $(wc -l <"$work/$rendered") lines"
      ok=no
    fi
  done
  if ! balanced '`' "'" 0 <"$work/ascii" >"$work/out"; then
    echo "FAIL: $page: unbalanced quotes in mandoc -Tascii:"
    cat "$work/out"
    ok=no
  fi
  if ! balanced "$(printf '\001')" "$(printf '\002')" 1 <"$work/utf8" >"$work/out"; then
    echo "FAIL: $page: unbalanced quotes in man -l:"
    sed 's/\x01/‘/g; s/\x02/’/g' "$work/out"
    ok=no
  fi
  if [ "$ok" = yes ]; then pass; else fail "$page"; fi
done

finish
