#!/usr/bin/env bash
# Checks that every C++ source of ours is formatted with the committed
# .clang-format; prints the differences and fails when one is not.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror
