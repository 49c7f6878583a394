#!/bin/bash
# Multipart upload benchmark: builds getaudrelay as shipped and the
# posting driver (the bench preset), then posts one browser-style multipart
# body (three small fields and one file part) of 16 MiB and of 256 MiB to
# the program through a pipe, alternating with `cat` copying the same body
# into a file in /tmp. Prints median times, their ratio, throughput and
# the program's peak resident memory, and the memory of a 16 MiB plain
# field. As root, all of it again with a tmpfs over /tmp (the device's
# /tmp is RAM). Not a test: it asserts nothing about speed.
# usage: bench/multipart_upload.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh build
source bench/presets.sh
bench_build bench
build=$bench_root/host
run() {
    echo "/tmp is $(findmnt -n -o FSTYPE -T /tmp 2>/dev/null || echo unknown); $(nproc) cores"
    "$build/bench/post_bench" "$build/bench/rss_shim" "$build/getaudrelay" "$1"
}
run "${1:-7}"
# The device's /tmp is RAM: the same again with a tmpfs over /tmp in a
# private mount namespace, where root can make one.
if [ "$(id -u)" = 0 ] && [ "$(findmnt -n -o FSTYPE -T /tmp 2>/dev/null)" != tmpfs ]; then
    echo
    export build
    export -f run
    unshare -m bash -c 'mount --make-rprivate / && mount -t tmpfs -o size=1g tmpfs /tmp && run "$0"' "${1:-7}"
fi
