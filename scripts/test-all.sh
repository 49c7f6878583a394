#!/bin/bash
# Sets up what the tests need and runs the whole suite in six builds: a
# normal optimised build (its program tests also once more on a kernel as
# old as 3.10, through a seccomp launcher), a build under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the device build (32-bit
# little-endian MIPS) and its big-endian twin, both under qemu-user; then
# the static device build against musl, whose programs and pages run
# under qemu-user in release's system and end-to-end tests; then the fuzz
# targets (clang, libFuzzer), each over its corpus and a few seconds of
# fuzzing. Warnings are errors in all six; the MIPS suites also check
# that each program needs only the C library (the static one: nothing)
# and fits its size budget.
# Needs root: the program tests run in private mount and network
# namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh test
jobs=$(nproc)
# mipsel-musl after release: its programs run under release's system and
# end-to-end tests (GoogleTest does not build against musl).
for preset in release sanitize mipsel mipsel-musl mips fuzz; do
    echo "=== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
