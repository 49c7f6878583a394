#!/bin/bash
# Sets up what the tests need and runs the whole suite twice: a normal
# optimised build and a build under AddressSanitizer and
# UndefinedBehaviorSanitizer. Warnings are errors in both. Needs root:
# the program tests run in private mount and network namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh test
jobs=$(nproc)
for preset in release sanitize; do
    echo "=== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
