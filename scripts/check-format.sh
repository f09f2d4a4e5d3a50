#!/bin/sh
# SPDX-License-Identifier: ISC
# Fails when a C or C++ file differs from the project's clang-format style;
# with --fix, formats them in place. The files are found on disk, so a tree
# without .git (an unpacked tarball) is checked the same way, and finding
# none is a failure, never a pass.
#   check-format.sh [--fix] [TREE]   TREE defaults to this project
set -eu
mode=check
if [ "${1:-}" = --fix ]; then mode=fix; shift; fi
tree=${1:-$(dirname "$0")/..}
cd "$tree"

command -v clang-format >/dev/null 2>&1 || {
  echo "check-format: clang-format not found (Debian package clang-format)" >&2
  exit 1
}
[ -f .clang-format ] || { echo "check-format: no .clang-format in $(pwd)" >&2; exit 1; }

list=$(mktemp)
trap 'rm -f "$list"' EXIT
if ! find src tests bench -type f \( -name '*.cc' -o -name '*.c' -o -name '*.h' \) >"$list"; then
  echo "check-format: cannot list the C and C++ files under src, tests and bench of $(pwd)" >&2
  exit 1
fi
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "check-format: no C or C++ file found under src, tests and bench of $(pwd)" >&2
  exit 1
fi
if [ "$mode" = fix ]; then
  tr '\n' '\0' <"$list" | xargs -0 clang-format -i
  echo "check-format: formatted $count files"
  exit 0
fi
if ! tr '\n' '\0' <"$list" | xargs -0 clang-format --dry-run -Werror; then
  echo "check-format: the files above differ from .clang-format (make format fixes them)" >&2
  exit 1
fi
echo "check-format: $count files checked"
