#!/bin/bash
# Flash and request cost of pages on the static runtime (each page
# carries its own copy) against pages on the shared runtime (libcgic.so.1
# and libcgicommon.so.1 once in the image), both built by the bench
# presets with the same compiler and flags (MinSizeRel for the device,
# Release on the host; see presets.sh).
#
# Prints:
#   - flash, mipsel, stripped: the pages of 1, 5 and 20 pages (alternately
#     audrelay and getaudrelay, each a copy of a settings page), plus the
#     shared libraries once for the shared build
#   - instructions of one getaudrelay request, exec to exit, both ways:
#     mipsel counted by the qemu-user plugin bench/guest_instructions.c,
#     the host by callgrind; the difference is the price of loading and
#     binding the shared libraries
#   - median wall time of one request on the host over RUNS starts
#
# usage: bench/shared_runtime.sh [RUNS]     (default 200; needs no root)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh bench >&2
source bench/presets.sh
runs=${1:-200}
out=$bench_root
state=$bench_state
sysroot=/usr/mipsel-linux-gnu
qemu=$(command -v qemu-mipsel || command -v qemu-mipsel-static)

# ---- builds: static and shared runtime, host and device; the programs
# read the settings file in build/bench/state ----
bench_build bench bench-shared bench-mipsel bench-mipsel-shared
tools=$out/host/bench
# A stored record: baud index 3, the rest zero.
{ printf '\x01\x00\x00\x00\x03'; head -c 262 /dev/zero; } >"$state/thirdAudcfg"

request() { env -i REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 "$@"; }
# Every build must answer from the record.
for reply in "$(request "$out/host/getaudrelay")" "$(request "$out/host-shared/getaudrelay")" \
             "$(request "$qemu" -L "$sysroot" "$out/mipsel/getaudrelay")" \
             "$(request "$qemu" -L "$sysroot" "$out/mipsel-shared/getaudrelay")"; do
    case $reply in
    *'"ctrl_type":"1"'*'"baud_rate":"3"'*) ;;
    *) echo "getaudrelay did not answer from the stored record: $reply" >&2; exit 1 ;;
    esac
done

# ---- figures ----
stripped() { mipsel-linux-gnu-strip -o "$out/stripped" "$1" && stat -c %s "$out/stripped" && rm -f "$out/stripped"; }
callgrind() { request valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
              sed -n 's/.*Collected : \([0-9]*\).*/\1/p'; }
guest_instructions() { request "$qemu" -L "$sysroot" -plugin "$tools/guest_instructions.so" "$1" 2>&1 >/dev/null |
                       sed -n 's/^guest instructions: //p'; }

declare -A size
for variant in static shared; do
    for program in audrelay getaudrelay; do
        tree=mipsel; [ $variant = static ] || tree=mipsel-shared
        size[$variant-$program]=$(stripped "$out/$tree/$program")
    done
done
libcgic=$(stripped "$(readlink -f "$out/mipsel-shared/libcgic.so")")
libcgicommon=$(stripped "$(readlink -f "$out/mipsel-shared/libcgicommon.so")")
flash() { # variant pages
    local total=0 i
    for ((i = 0; i < $2; i++)); do
        if ((i % 2 == 0)); then total=$((total + size[$1-audrelay])); else total=$((total + size[$1-getaudrelay])); fi
    done
    [ "$1" = static ] || total=$((total + libcgic + libcgicommon))
    echo $total
}

echo
echo "Flash of the pages, mipsel MinSizeRel, stripped, in bytes"
printf '  one page:          audrelay %s static, %s shared; getaudrelay %s static, %s shared\n' \
    "${size[static-audrelay]}" "${size[shared-audrelay]}" "${size[static-getaudrelay]}" "${size[shared-getaudrelay]}"
printf '  shared libraries:  libcgic.so.1 %s, libcgicommon.so.1 %s (once in the image)\n' "$libcgic" "$libcgicommon"
printf '%-12s %10s %10s %10s\n' "pages" static shared saved
for n in 1 5 20; do
    s=$(flash static $n); d=$(flash shared $n)
    printf '%-12s %10s %10s %10s\n' "$n" "$s" "$d" $((s - d))
done

host_static=$(callgrind "$out/host/getaudrelay"); host_shared=$(callgrind "$out/host-shared/getaudrelay")
mips_static=$(guest_instructions "$out/mipsel/getaudrelay")
mips_shared=$(guest_instructions "$out/mipsel-shared/getaudrelay")
{ read -r us_static; read -r us_shared; } < <("$tools/median_wall_time" "$runs" \
    "$out/host/getaudrelay" -- "$out/host-shared/getaudrelay")
echo
echo "One getaudrelay request, exec to exit ($(uname -m) host; $runs runs for the median)"
printf '%-44s %10s %10s %10s\n' "" static shared "shared - static"
printf '%-44s %10s %10s %10s\n' "instructions, mipsel (qemu plugin)" "$mips_static" "$mips_shared" $((mips_shared - mips_static))
printf '%-44s %10s %10s %10s\n' "instructions, $(uname -m) (callgrind)" "$host_static" "$host_shared" $((host_shared - host_static))
printf '%-44s %10s %10s %10s\n' "median wall time us, $(uname -m)" "$us_static" "$us_shared" \
    "$(awk -v a="$us_shared" -v b="$us_static" 'BEGIN { printf "%.0f", a - b }')"
