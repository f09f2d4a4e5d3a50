#!/bin/sh
# SPDX-License-Identifier: ISC
# The format check works on a tree without .git and never passes having
# checked nothing: a copy of the sources passes, one misformatted line fails
# it, and a tree with no C++ file or no source folders fails it.
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check=$source_dir/scripts/check-format.sh
. "$(dirname "$0")/../lib/checks.sh"
expect() { # expect pass|fail NAME TREE
  if sh "$check" "$3" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" = "$1" ]; then
    pass
  else
    fail "$2: expected $1, got $got"
    cat "$work/out"
  fi
}

tree=$work/unpacked
mkdir "$tree"
cp "$source_dir/.clang-format" "$tree/"
cp -r "$source_dir/src" "$source_dir/tests" "$source_dir/bench" "$tree/"
[ ! -e "$tree/.git" ]
expect pass "the sources without .git" "$tree"

echo 'int  misformatted (  ) ;' >>"$tree/src/main.cc"
expect fail "one misformatted line" "$tree"

empty=$work/empty
mkdir -p "$empty/src" "$empty/tests" "$empty/bench"
cp "$source_dir/.clang-format" "$empty/"
expect fail "no C++ file" "$empty"
grep -q "no C or C++ file found" "$work/out" || fail "no clear message"

rm -r "$empty/bench"
expect fail "a source folder missing" "$empty"

finish
