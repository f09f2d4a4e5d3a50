#!/bin/sh
# SPDX-License-Identifier: ISC
# The date the packages of a checkout carry, in seconds since 1970: the
# build's own SOURCE_DATE_EPOCH when it gives one, else the time of the
# checkout's last commit, so that two builds of one commit are the same
# bytes; a tree without git (a release tarball) is dated by its newest
# source file, which the tarball keeps.
#   source-date-epoch.sh [SOURCE-DIR]
set -eu
source_dir=${1:-$(dirname "$0")/..}
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
	echo "$SOURCE_DATE_EPOCH"
	exit 0
fi
# Only the checkout's own history: a tarball unpacked inside another
# repository is not dated by that one's commits.
if [ -e "$source_dir/.git" ] &&
	committed=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null) &&
	[ -n "$committed" ]; then
	echo "$committed"
	exit 0
fi
cd "$source_dir"
find CMakeLists.txt LICENSE cmake docs packaging src targets scripts -type f \
	-exec stat -c %Y {} + | sort -n | tail -n 1
