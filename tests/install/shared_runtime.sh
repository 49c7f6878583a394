#!/bin/bash
# Builds the project with BUILD_SHARED_LIBS=ON in a scratch folder (same
# toolchain) and checks the shared runtime as pages see it:
#   - libcgic.so.1 and libcgicommon.so.1 carry the major version as soname;
#   - their dynamic symbol tables define exactly the names that cgic.h and
#     cgidef.h declare (cgiMain aside, which the page supplies), nothing
#     of the runtime's internals or of libgcc;
#   - what they leave undefined is the C library's (the runtime's, for
#     libcgicommon), and the page's cgiMain;
# then installs it and builds and runs the example pages against it
# (build_page.sh), the network time example too (example.sh).
# Usage: shared_runtime.sh SOURCE_DIR [TOOLCHAIN_FILE [EMULATOR_COMMAND...]]
set -euo pipefail
source_dir=$1
toolchain=${2:-}
emulator=("${@:3}")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
build=$scratch/build

config=(-DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=MinSizeRel -DCGIC_WERROR=ON
        -DCGIC_BUILD_TESTS=OFF)
[ -z "$toolchain" ] || config+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake -S "$source_dir" -B "$build" "${config[@]}" >/dev/null
cmake --build "$build" -j 2 >/dev/null
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
readelf=$(cache CMAKE_READELF)
nm=$(cache CMAKE_NM)
compiler=$(sed -n 's/^set(CMAKE_C_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCCompiler.cmake)
major=$(cache CMAKE_PROJECT_VERSION_MAJOR)

source "$here/check.sh"
# Names of the functions and variables a header declares (a declaration
# starts a line, marked CGIC_API or not), one a line, sorted.
declared() {
    grep -v -E '^(typedef|static|extern "C")' "$@" |
        sed -n 's/^[A-Za-z][^(;[]*[ *]\([A-Za-z_][A-Za-z0-9_]*\) *[(;[].*/\1/p' | grep -vx cgiMain | sort
}
defined() { "$nm" -D --defined-only "$1" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort; }
undefined() { "$nm" -D --undefined-only "$1" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' | sort; }

lib_c=$("$compiler" -print-file-name=libc.so.6)
defined "$lib_c" >"$scratch/libc"
for lib in cgic cgicommon; do
    check "lib$lib soname" "lib$lib.so.$major" \
        "$("$readelf" -d "$build/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
done
[ "$(declared "$source_dir/src/cgi/cgic.h" | wc -l)" -gt 50 ] || { echo "FAIL no names read from cgic.h"; fail=1; }
check "libcgic exports the names of cgic.h" "$(declared "$source_dir/src/cgi/cgic.h")" \
    "$(defined "$build/libcgic.so")"
check "libcgicommon exports the names of cgidef.h" "$(declared "$source_dir/src/cgi/cgidef.h")" \
    "$(defined "$build/libcgicommon.so")"
check "libcgic needs the C library and cgiMain" "cgiMain" \
    "$(undefined "$build/libcgic.so" | comm -23 - "$scratch/libc")"
check "libcgicommon needs the C library and libcgic" "" \
    "$(undefined "$build/libcgicommon.so" | comm -23 - "$scratch/libc" |
       comm -23 - <(defined "$build/libcgic.so"))"
for lib in cgic cgicommon; do
    check "lib$lib is bound at load" "yes" \
        "$("$readelf" -d "$build/lib$lib.so" | grep -q -E 'BIND_NOW|Flags:.* NOW' &&
           echo yes || echo no)"
    # Its own functions are called directly, never through the PLT (where
    # the architecture has one: MIPS calls through the GOT).
    check "lib$lib calls its own functions inside itself" "" \
        "$("$readelf" -rW "$build/lib$lib.so" | awk '/JUMP_SLOT/ { sub(/@.*/, "", $5); print $5 }' |
           sort | comm -12 - <(defined "$build/lib$lib.so"))"
    needed=$("$readelf" -d "$build/lib$lib.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
             grep -v -x -E 'libc\.so(\.[0-9]+)*|libcgic\.so\.[0-9]+' || true)
    check "lib$lib needs no other library" "" "$needed"
done

bash "$here/build_page.sh" "$build" "" "$toolchain" ${emulator[@]+"${emulator[@]}"} || fail=1
bash "$here/example.sh" "$build" "" "$toolchain" ${emulator[@]+"${emulator[@]}"} || fail=1
exit $fail
