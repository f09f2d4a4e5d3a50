#!/bin/sh
# SPDX-License-Identifier: ISC
# The lines of a leg's log that say what failed: each failed CTest case with
# its own output (the presets print a failing case's output), and make's
# errors; the end of the log when neither is there (a build that stopped).
#   test-failures.sh LOG
set -eu
log=$1
awk '
  /Executing workflow step [0-9]+ of [0-9]+: test preset "/ {
    leg = $0; sub(/.*test preset "/, "", leg); sub(/".*/, "", leg)
  }
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    printing = ($0 ~ /\*\*\*/ && $0 !~ /\*\*\*Skipped/) || $0 ~ /Not Run/
    if (printing) { print "--- " (leg == "" ? "" : leg ": ") $0; found = 1 }
    next
  }
  /^ *Start +[0-9]+: / || /^[0-9]+% tests passed/ { printing = 0 }
  printing { print; next }
  /^(g?make(\[[0-9]+\])?: \*\*\*|CMake Error)/ { print; found = 1 }
  END { exit found ? 0 : 1 }
' "$log" || {
  echo "--- no failed test in $log; its last 60 lines:"
  tail -n 60 "$log"
}
