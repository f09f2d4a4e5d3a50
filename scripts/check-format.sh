#!/bin/sh
# Fails when a C++ file differs from the project's clang-format style.
set -eu
cd "$(dirname "$0")/.."
git ls-files '*.cc' '*.h' | xargs clang-format --dry-run -Werror
