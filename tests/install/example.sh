#!/bin/bash
# Installs the project from its build tree into a firmware staging tree
# (DESTDIR, prefix /usr) and builds the network time example
# (examples/network_time, in C and in C++) against the package there,
# as a firmware's own page is built: find_package(cgic) and
# cgic_add_page, with the toolchain file installed in the package for a
# cross build. Then:
#   - runs its case table (label "example") through the package's
#     cgic-run, under the emulator for a cross build;
#   - runs each page once more against its folder: a certificate too
#     large leaves nothing there, a saved one is there byte for byte with
#     its mode beside the settings record, and a missing folder is a 500
#     with exit status 1;
#   - prints each page's stripped size.
# Static or shared as the build is (BUILD_SHARED_LIBS).
# Usage: example.sh BUILD_DIR [EXTRA_COMPILE_AND_LINK_FLAGS
#                              [TOOLCHAIN_FILE [EMULATOR_COMMAND...]]]
set -euo pipefail
umask 022 # the settings record's mode follows it
build=$1
flags=${2:-}
toolchain=${3:-}
emulator=("${@:4}")
here=$(cd "$(dirname "$0")" && pwd)
example=$(cd "$here/../../examples/network_time" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
stage=$scratch/stage
folder=$scratch/folder
cache() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"; }
libdir=$(cache CMAKE_INSTALL_LIBDIR "$build")
shared=$(cache BUILD_SHARED_LIBS "$build")
[[ ${shared:-OFF} =~ ^(ON|1|TRUE|YES)$ ]] && kind=shared || kind=static

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
package=$stage/usr/$libdir/cmake/cgic
config=(-DNETWORK_TIME_FOLDER="$folder")
if [ -z "$toolchain" ]; then
    config+=(-DCMAKE_FIND_ROOT_PATH="$stage" -DCMAKE_PREFIX_PATH=/usr)
else
    config+=(-DCMAKE_TOOLCHAIN_FILE="$package/toolchains/$(basename "$toolchain")")
fi
[ -z "$flags" ] ||
    config+=(-DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags")
cmake -S "$example" -B "$scratch/build" "${config[@]}" >/dev/null
cmake --build "$scratch/build" >/dev/null

source "$here/check.sh"
check "package found" "$package" "$(cache cgic_DIR "$scratch/build")"

# A package built without cgic-run (the static musl build: Debian's
# libstdc++ does not link against musl) builds the pages and shows their
# size only.
if [ ! -x "$stage/usr/bin/cgic-run" ]; then
    echo "skipped: the case table and the folder checks (package built without cgic-run)"
else
# The case table, both pages.
mkdir "$folder"
cases=$(grep -c -v -E '^[[:space:]]*(#|$)' "$example/cases.txt")
set +e
out=$(ctest --test-dir "$scratch/build" -L example -j 4 --output-on-failure 2>&1)
status=$?
set -e
[ $status = 0 ] || printf '%s\n' "$out"
check "example cases pass ($kind)" "0 $((2 * cases))" \
    "$status $(grep -c '^ *[0-9]*/[0-9]* Test .* Passed' <<<"$out")"

# The page's effects in its folder, each page on its own.
run() { # run PAGE FLAGS...: the reply and the exit status in $out, $status
    local page=$1
    shift
    set +e
    out=$(cd "$example" && ${emulator[@]+"${emulator[@]}"} "$stage/usr/bin/cgic-run" "$@" -- \
          ${emulator[@]+"${emulator[@]}"} "$scratch/build/$page")
    status=$?
    set -e
}
listing() { (cd "$folder" && find . ! -name . -printf '%P %m %s\n' | sort | tr '\n' ' '); }
for page in network_time_c network_time_cxx; do
    rm -rf "$folder" && mkdir "$folder"
    run $page -F host=pool.ntp.org -F zone=UTC -F cert=@fixtures/8193.pem
    check "$page: too large a certificate" '1 "too-large"' "$status $(grep -o '"too-large"' <<<"$out")"
    check "$page: nothing lands" "" "$(listing)"

    run $page -F host=pool.ntp.org -F interval=128 -F zone=Asia/Tokyo -F boot_sync=on \
        -F cert=@fixtures/ca.pem
    check "$page: saved" "0 true" "$status $(grep -o '"certificate":true' <<<"$out" | cut -d: -f2)"
    check "$page: the folder" "ntp-ca.pem 644 1200 ntp.cfg 644 76 " "$(listing)"
    check "$page: the certificate byte for byte" "same" \
        "$(cmp -s "$example/fixtures/ca.pem" "$folder/ntp-ca.pem" && echo same || echo differs)"
    check "$page: the record's host" "pool.ntp.org" "$(head -c 64 "$folder/ntp.cfg" | tr -d '\0')"

    rm -rf "$folder"
    run $page -F host=pool.ntp.org -F zone=UTC -F cert=@fixtures/ca.pem
    check "$page: no folder" "1 Status: 500 Internal Server Error" "$status $(head -n 1 <<<"$out" | tr -d '\r')"
done
fi

# The stripped size of each page, as the image would carry it.
strip=$(cache CMAKE_STRIP "$scratch/build")
target=$(basename "${toolchain:-$(uname -m)}" .cmake)
for page in network_time_c network_time_cxx; do
    "$strip" -o "$scratch/$page.stripped" "$scratch/build/$page"
    echo "size $page ($target, $kind${flags:+, $flags}): $(wc -c <"$scratch/$page.stripped") bytes stripped"
done
exit $fail
