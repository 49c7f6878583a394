#!/bin/bash
# Installs the project from its build tree into a firmware staging tree
# (DESTDIR, prefix /usr), builds the example pages against the package in
# that tree with the same toolchain (cgic_add_page of the package; a cross
# build with the toolchain file installed in the package, which finds the
# package by itself) and runs them as CGI programs, directly and through
# their case tables (cgic_add_page_test, the package's cgic-run). The C
# page is built once more by a Makefile with pkg-config (cgic.pc). A build
# with BUILD_SHARED_LIBS gives pages that load the runtime from the
# staging tree; installed there, they find it by their run path alone.
# Usage: build_page.sh BUILD_DIR [EXTRA_COMPILE_AND_LINK_FLAGS
#                                 [TOOLCHAIN_FILE [EMULATOR_COMMAND...]]]
# A cross build names its toolchain file and the emulator that runs its
# programs here.
set -euo pipefail
build=$1
flags=${2:-}
toolchain=${3:-}
emulator=("${@:4}")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
stage=$scratch/stage
shared=$(sed -n 's/^BUILD_SHARED_LIBS:BOOL=//p' "$build/CMakeCache.txt")
[[ ${shared:-OFF} =~ ^(ON|1|TRUE|YES)$ ]] && shared=1 || shared=0
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
package=$stage/usr/$libdir/cmake/cgic
if [ -z "$toolchain" ]; then
    page_config=(-DCMAKE_FIND_ROOT_PATH="$stage" -DCMAKE_PREFIX_PATH=/usr)
else
    page_config=(-DCMAKE_TOOLCHAIN_FILE="$package/toolchains/$(basename "$toolchain")")
fi
# Extra flags only when given: the toolchain file's own (a static musl
# build's headers and link) stay.
[ -z "$flags" ] ||
    page_config+=(-DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags")
cmake -S "$here/page" -B "$scratch/build" "${page_config[@]}" >/dev/null
cmake --build "$scratch/build" >/dev/null

source "$here/check.sh"
check "package found" "$package" "$(sed -n 's/^cgic_DIR:[A-Z]*=//p' "$scratch/build/CMakeCache.txt")"

set +e
out=$(env -i REQUEST_METHOD=GET QUERY_STRING='name=world&x=&x=1' ${emulator[@]+"${emulator[@]}"} \
      "$scratch/build/c_page")
status=$?
set -e
check "C page reply" $'Content-type: text/plain\r\n\r\nhello world, record of 267 bytes, 3 fields' "$out"
check "C page exit status" 3 "$status"

form='msg=say+%22hi%22&tag=a&tag=&tag=b&limit=+42x'
out=$(printf '%s' "$form" | env -i REQUEST_METHOD=POST CONTENT_LENGTH=${#form} \
      CONTENT_TYPE=application/x-www-form-urlencoded ${emulator[@]+"${emulator[@]}"} \
      "$scratch/build/cxx_page")
check "C++ page reply" \
    $'Content-type: text/plain\r\n\r\n{"success":"true","msg":"say \\"hi\\"; 2 tags; limit 10"}' "$out"
printf -- '--XY\r\nContent-Disposition: form-data; name="msg"\r\n\r\nup\r\n--XY\r\n%s\r\n%s\r\n\r\n%s\r\n--XY--\r\n' \
    'Content-Disposition: form-data; name="file"; filename="a.txt"' 'Content-Type: text/plain' \
    'twenty bytes of text' >"$scratch/multipart"
out=$(env -i REQUEST_METHOD=POST CONTENT_LENGTH="$(wc -c <"$scratch/multipart")" \
      CONTENT_TYPE='multipart/form-data; boundary=XY' ${emulator[@]+"${emulator[@]}"} \
      "$scratch/build/cxx_page" <"$scratch/multipart")
check "C++ page upload" \
    $'Content-type: text/plain\r\n\r\n{"success":"true","msg":"up; 0 tags; limit -1; a.txt: 20 bytes"}' "$out"

# The case tables, through the package's cgic-run (and the emulator), and
# the C page from a Makefile with cgic.pc's flags. Not for a package built
# without cgic-run: the static musl build, whose compiler needs musl's own
# headers and link besides what cgic.pc says (its toolchain file has them).
runner=$(sed -n 's/^CGIC_RUNNER:BOOL=//p' "$build/CMakeCache.txt")
if [[ ${runner:-ON} =~ ^(OFF|0|FALSE|NO)$ ]]; then
    echo "skipped: case tables and the Makefile page (package built without cgic-run)"
else
set +e
cases=$(ctest --test-dir "$scratch/build" --output-on-failure 2>&1)
status=$?
set -e
[ $status = 0 ] || printf '%s\n' "$cases"
check "page cases pass" "0 $(grep -c '^ *[0-9]*/[0-9]* Test' <<<"$cases")" "$status 4"

# The C page from a Makefile, with cgic.pc's flags: the same reply.
compiler=$(sed -n 's/^set(CMAKE_C_COMPILER "\(.*\)")$/\1/p' "$scratch/build"/CMakeFiles/*/CMakeCCompiler.cmake)
[ -n "$compiler" ] || { echo "FAIL no C compiler in the page build"; exit 1; }
make_flags=$flags
[ $shared = 0 ] || make_flags+=" -Wl,-rpath,$stage/usr/$libdir"
mkdir "$scratch/make"
PKG_CONFIG_SYSROOT_DIR=$stage PKG_CONFIG_LIBDIR=$stage/usr/$libdir/pkgconfig \
    make -s -C "$scratch/make" -f "$here/page/Makefile" SRC="$here/page" CC="$compiler" \
    CFLAGS="$flags" LDFLAGS="$make_flags" >/dev/null
set +e
out=$(env -i REQUEST_METHOD=GET QUERY_STRING='name=world&x=&x=1' ${emulator[@]+"${emulator[@]}"} \
      "$scratch/make/c_page")
status=$?
set -e
check "C page by Makefile and pkg-config" \
    $'3 Content-type: text/plain\r\n\r\nhello world, record of 267 bytes, 3 fields' "$status $out"
fi

# Both pages need nothing but the C library at run time (sanitizer builds
# bring their own run-time libraries), and the shared runtime when built so.
if [ -z "$flags" ]; then
    readelf=$(sed -n 's/^CMAKE_READELF:[A-Z]*=//p' "$scratch/build/CMakeCache.txt")
    static=$(sed -n 's/^CGIC_STATIC_PROGRAMS:[A-Z]*=//p' "$build/CMakeCache.txt")
    expected="the C library"
    [ $shared = 0 ] || expected="the C library and the shared runtime"
    [[ ${static:-OFF} =~ ^(ON|1|TRUE|YES)$ ]] && expected="nothing (static)"
    for page in c_page cxx_page; do
        needed=$("$readelf" -d "$scratch/build/$page" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
                 sort | tr '\n' ' ')
        if [ -z "$needed" ] && ! "$readelf" -l "$scratch/build/$page" | grep -q INTERP; then
            needed="nothing (static)"
        elif [[ $needed =~ ^libc\.so(\.[0-9]+)*\ $ ]]; then
            needed="the C library"
        elif [[ $needed =~ ^libc\.so(\.[0-9]+)*\ libcgic\.so\.1\ (libcgicommon\.so\.1\ )?$ ]]; then
            needed="the C library and the shared runtime"
        fi
        check "$page needs at run time" "$expected" "$needed"
    done
fi

# cgic_add_page installs each page into the package's CGI folder.
bindir=$(sed -n 's/^CGIC_CGI_BIN_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
DESTDIR=$scratch/pages cmake --install "$scratch/build" --prefix /usr >/dev/null
pages=$(cd "$scratch/pages" && find . -type f | sort | tr '\n' ' ')
check "pages installed" "./usr/$bindir/c_page ./usr/$bindir/cxx_page " "$pages"

# Installed below the runtime's prefix, a page on the shared runtime
# finds it by its run path (relative to the page), without
# LD_LIBRARY_PATH; so do the programs.
if [ $shared = 1 ]; then
    DESTDIR=$stage cmake --install "$scratch/build" --prefix /usr >/dev/null
    set +e
    out=$(env -i REQUEST_METHOD=GET QUERY_STRING='name=installed' ${emulator[@]+"${emulator[@]}"} \
          "$stage/usr/$bindir/c_page")
    status=$?
    set -e
    check "installed shared page runs" \
        $'3 Content-type: text/plain\r\n\r\nhello installed, record of 267 bytes, 1 fields' "$status $out"
    readelf=$(sed -n 's/^CMAKE_READELF:[A-Z]*=//p' "$scratch/build/CMakeCache.txt")
    for program in c_page cxx_page audrelay getaudrelay; do
        check "$program run path" "\$ORIGIN/.." \
            "$("$readelf" -d "$stage/usr/$bindir/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
    done
fi

# The staging tree: programs in the CGI folder, the headers, libraries
# and CMake package for further pages.
for f in "$bindir/audrelay" "$bindir/getaudrelay"; do
    [ -x "$stage/usr/$f" ] || { echo "FAIL missing program usr/$f"; fail=1; }
done
for f in include/cgic.h include/cgidef.h include/device_defs.h; do
    [ -f "$stage/usr/$f" ] || { echo "FAIL missing usr/$f"; fail=1; }
done
libraries=(libcgic.a libcgic_runtime.a libcgicommon.a)
[ $shared = 0 ] || libraries=(libcgic_main.a libcgic.so libcgic.so.1 libcgicommon.so libcgicommon.so.1)
if [[ ! ${runner:-ON} =~ ^(OFF|0|FALSE|NO)$ ]]; then
    [ -x "$stage/usr/bin/cgic-run" ] || { echo "FAIL missing usr/bin/cgic-run"; fail=1; }
fi
for f in "${libraries[@]}" cmake/cgic/cgicConfig.cmake cmake/cgic/cgicPage.cmake \
         cmake/cgic/cgicPageTest.cmake cmake/cgic/toolchains/mipsel-linux-gnu.cmake \
         cmake/cgic/toolchains/debian-cross.cmake pkgconfig/cgic.pc; do
    [ -n "$(find "$stage/usr/lib" -path "*/$f")" ] || { echo "FAIL missing usr/lib/.../$f"; fail=1; }
done

# The image's part: the two programs and nothing else; with the shared
# runtime, its two libraries under their sonames too.
DESTDIR=$scratch/image cmake --install "$build" --prefix /usr --component programs --strip >/dev/null
image=$(cd "$scratch/image" && find . ! -type d | sort | tr '\n' ' ')
expected="./usr/$bindir/audrelay ./usr/$bindir/getaudrelay "
if [ $shared = 1 ]; then
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
    for lib in libcgic libcgicommon; do
        expected+="./usr/$libdir/$lib.so.${version%%.*} ./usr/$libdir/$lib.so.$version "
    done
    expected=$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ' ')
fi
check "programs component" "$expected" "$image"
exit $fail
