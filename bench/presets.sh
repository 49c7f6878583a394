# presets.sh - sourced by the benchmark scripts. The programs and the
# benchmarks' own programs are built by the bench* presets (CGIC_BENCH=ON),
# each in one tree under build/bench that all the scripts share:
#   bench                build/bench/host           x86-64, Release
#   bench-mipsel         build/bench/mipsel         the device, glibc, MinSizeRel
#   bench-mipsel-musl    build/bench/mipsel-musl    the device, static against musl
#   bench-shared         build/bench/host-shared    pages on the shared runtime
#   bench-mipsel-shared  build/bench/mipsel-shared  the same for the device
# The programs read their settings file in build/bench/state, which each
# script fills with the record it needs (so run one script at a time).

bench_root=$PWD/build/bench
bench_state=$bench_root/state
mkdir -p "$bench_state"

# bench_build PRESET...: configures and builds each preset (a tree already
# built is only brought up to date).
bench_build() {
    local preset
    for preset in "$@"; do
        echo "building preset $preset ..." >&2
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" -j 4 >/dev/null
    done
}
