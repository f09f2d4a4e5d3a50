# SPDX-License-Identifier: ISC
# Pass and fail counting for the shell checks. Source it, count each check
# with pass, or with fail and the reason, and end with finish, which prints
# the tally and gives the check's status.
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
# same WHAT ACTUAL EXPECTED: one check that the two texts are equal.
same() {
  if [ "$2" = "$3" ]; then pass; else fail "$1: got '$2', expected '$3'"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
