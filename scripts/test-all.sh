#!/bin/bash
# Sets up what the tests need and runs the whole suite four times: a
# normal optimised build, a build under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the device build (32-bit little-endian
# MIPS) and its big-endian twin, both under qemu-user; then the fuzz
# targets (clang, libFuzzer), each over its corpus and a few seconds of
# fuzzing. Warnings are errors in all five; the MIPS suites also check
# that each program needs only the C library and fits its size budget.
# Needs root: the program tests run in private mount and network
# namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh test
jobs=$(nproc)
for preset in release sanitize mipsel mips fuzz; do
    echo "=== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
