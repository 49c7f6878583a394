#!/bin/bash
# Installs the project from its build tree into a scratch prefix, builds
# the example pages against that package and runs them as CGI programs.
# Usage: build_page.sh BUILD_DIR [EXTRA_COMPILE_AND_LINK_FLAGS]
set -euo pipefail
build=$1
flags=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$here/page" -B "$scratch/build" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$scratch/build" >/dev/null

fail=0
check() { # name expected actual
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
        fail=1
    else
        echo "ok   $1"
    fi
}

set +e
out=$(env -i REQUEST_METHOD=GET QUERY_STRING='name=world' "$scratch/build/c_page")
status=$?
set -e
check "C page reply" $'Content-type: text/plain\r\n\r\nhello world, record of 267 bytes' "$out"
check "C page exit status" 3 "$status"

out=$(printf 'msg=say+%%22hi%%22' | env -i REQUEST_METHOD=POST CONTENT_LENGTH=16 \
      CONTENT_TYPE=application/x-www-form-urlencoded "$scratch/build/cxx_page")
check "C++ page reply" $'Content-type: text/plain\r\n\r\n{"success":"true","msg":"say \\"hi\\""}' "$out"

for f in cgic.h cgidef.h device_defs.h; do
    [ -f "$scratch/prefix/include/$f" ] || { echo "FAIL missing include/$f"; fail=1; }
done
exit $fail
