#!/bin/bash
# URL-encoded form memory benchmark: builds getaudrelay as shipped and the
# driver (the bench preset), then posts 4 MiB URL-encoded bodies
# of one-byte fields and of ordinary fields to the program through a pipe
# and prints its peak resident memory beyond that of an empty request, as
# a multiple of the body. Not a test: it asserts nothing about memory.
# usage: bench/form_memory.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh build
source bench/presets.sh
bench_build bench
build=$bench_root/host
"$build/bench/form_memory" "$build/bench/rss_shim" "$build/getaudrelay" "${1:-7}"
