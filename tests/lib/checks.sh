# SPDX-License-Identifier: ISC
# Pass and fail counting for the shell checks. Source it, count each check
# with pass, or with fail and the reason, and end with finish, which prints
# the tally and gives the check's status.
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
