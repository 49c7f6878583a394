#!/bin/bash
# URL-encoded form memory benchmark: builds getaudrelay as shipped
# (release, no tests) and the driver, then posts 4 MiB URL-encoded bodies
# of one-byte fields and of ordinary fields to the program through a pipe
# and prints its peak resident memory beyond that of an empty request, as
# a multiple of the body. Not a test: it asserts nothing about memory.
# usage: bench/form_memory.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh build
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCGIC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 6 --target getaudrelay >/dev/null
c++ -std=c++20 -O2 -Wall -Wextra -o "$build/form_memory" bench/form_memory.cpp
cc -O2 -Wall -Wextra -o "$build/rss_shim" bench/rss_shim.c
"$build/form_memory" "$PWD/$build/rss_shim" "$PWD/$build/getaudrelay" "${1:-7}"
