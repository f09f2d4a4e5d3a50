#!/bin/sh
# The manual pages lint clean at warning level. (Style notes about pages they
# refer to depend on the machine's manual database, so they are left out.)
set -eu
output=$(mandoc -Tlint -W warning "$@" 2>&1) && status=0 || status=$?
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
  printf '%s\n' "$output"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "1 passed, 0 failed"
