#!/bin/bash
# Per-request cost of getaudrelay answering from a stored record, against
# a minimal C program that writes a fixed header and a short JSON body
# (minimal_reply.c), both built by the bench presets with the same
# compiler and build type (see presets.sh and README.md). A request
# starts a whole process, so the figures cover everything from exec to
# exit: dynamic loader, C library start-up, the program, exit.
#
# Prints, for the host build (x86-64 here) and the device build (32-bit
# little-endian MIPS):
#   - instructions of one request: callgrind on the host; on MIPS the
#     target instructions counted by a qemu-user plugin (bench/guest_instructions.c)
#   - median wall time of one request over RUNS starts (fork, exec, reply
#     read to the end); on MIPS under qemu-user, so that figure is mostly
#     the emulator's own start-up
#   - stripped sizes of both device programs and of the minimal program
# Goal: getaudrelay within 1.10 times the instructions of the minimal
# program, with the 27 variables lighttpd passes (below). Also printed: the
# static musl build (mipsel-linux-musl.cmake) beside the dynamic one.
#
# usage: bench/request_cost.sh [RUNS]     (default 200; needs no root)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh bench >&2
source bench/presets.sh
runs=${1:-200}
out=$bench_root
state=$bench_state
sysroot=/usr/mipsel-linux-gnu
qemu=$(command -v qemu-mipsel || command -v qemu-mipsel-static)

# ---- builds: the programs and, beside them in bench/, the minimal program
# with the flags of the same build types (Release, MinSizeRel) ----
bench_build bench bench-mipsel bench-mipsel-musl
tools=$out/host/bench

# ---- the stored record: every field set, commands of 0 to 5 bytes ----
{
    printf '\x01\x02\x02\x01\x0b'     # ctrl_type, check_bit, stop_bit, data_bit, baud_rate
    printf '\x40\x1f'                 # udp_port 8000
    printf '\x64\x01\xa8\xc0'         # udp_ip 192.168.1.100
    for cmd in A1B2C3 1203 12 0012 120304 '' FF 0102030405; do
        printf "\\x$(printf %02x $((${#cmd} / 2)))"
        for ((i = 0; i < ${#cmd}; i += 2)); do printf "\\x${cmd:i:2}"; done
        head -c $((31 - ${#cmd} / 2)) /dev/zero
    done
} >"$state/thirdAudcfg"
[ "$(stat -c %s "$state/thirdAudcfg")" = 267 ] || { echo "record is not 267 bytes" >&2; exit 1; }

# A request as lighttpd starts the program: its 27 variables for a GET of
# /cgi-bin/getaudrelay from a browser (the figures with the two variables
# a request needs at least are printed too).
lighttpd_env=(
    SERVER_SOFTWARE=lighttpd/1.4.69 SERVER_NAME=192.168.1.10 GATEWAY_INTERFACE=CGI/1.1
    REQUEST_SCHEME=http SERVER_PROTOCOL=HTTP/1.1 SERVER_PORT=80 SERVER_ADDR=192.168.1.10
    REQUEST_METHOD=GET REDIRECT_STATUS=200 REQUEST_URI=/cgi-bin/getaudrelay
    SCRIPT_NAME=/cgi-bin/getaudrelay SCRIPT_FILENAME=/var/www/cgi-bin/getaudrelay
    DOCUMENT_ROOT=/var/www QUERY_STRING= REMOTE_ADDR=192.168.1.20 REMOTE_PORT=51544
    HTTP_HOST=192.168.1.10
    'HTTP_USER_AGENT=Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36'
    'HTTP_ACCEPT=application/json, text/plain, */*' 'HTTP_ACCEPT_LANGUAGE=en-US,en;q=0.9'
    'HTTP_ACCEPT_ENCODING=gzip, deflate' HTTP_CONNECTION=keep-alive
    HTTP_REFERER=http://192.168.1.10/index.html HTTP_DNT=1 HTTP_SEC_GPC=1
    HTTP_PRAGMA=no-cache HTTP_CACHE_CONTROL=no-cache
)
[ ${#lighttpd_env[@]} = 27 ] || { echo "the lighttpd-like environment is not 27 variables" >&2; exit 1; }
env_kind=lighttpd
request() {
    if [ $env_kind = lighttpd ]; then env -i "${lighttpd_env[@]}" "$@"
    else env -i REQUEST_METHOD=GET GATEWAY_INTERFACE=CGI/1.1 "$@"; fi
}

# Both builds must answer from the record, not with defaults.
for reply in "$(request "$out/host/getaudrelay")" "$(request "$qemu" -L "$sysroot" "$out/mipsel/getaudrelay")"; do
    case $reply in
    *'"udp_ip":"192.168.1.100"'*'"linein_unmute_cmd":"0102030405"}') ;;
    *) echo "getaudrelay did not answer from the stored record: $reply" >&2; exit 1 ;;
    esac
done

# ---- figures ----
callgrind() { request valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
              sed -n 's/.*Collected : \([0-9]*\).*/\1/p'; }
guest_instructions() { request "$qemu" -L "$sysroot" -plugin "$tools/guest_instructions.so" "$1" 2>&1 >/dev/null |
                       sed -n 's/^guest instructions: //p'; }
static_instructions() { request "$qemu" -plugin "$tools/guest_instructions.so" "$1" 2>&1 >/dev/null |
                        sed -n 's/^guest instructions: //p'; }
median() { "$tools/median_wall_time" "$runs" "$@"; }
stripped() { "$1" -o "$out/stripped" "$2" && stat -c %s "$out/stripped" && rm -f "$out/stripped"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

env_kind=two
host2_ir=$(callgrind "$out/host/getaudrelay");  host2_ir0=$(callgrind "$out/host/bench/minimal_reply")
env_kind=lighttpd
host_ir=$(callgrind "$out/host/getaudrelay");  host_ir0=$(callgrind "$out/host/bench/minimal_reply")
mips_ir=$(guest_instructions "$out/mipsel/getaudrelay"); mips_ir0=$(guest_instructions "$out/mipsel/bench/minimal_reply")
musl_ir=$(static_instructions "$out/mipsel-musl/getaudrelay"); musl_ir0=$(static_instructions "$out/mipsel-musl/bench/minimal_reply")
{ read -r host_us; read -r host_us0; } < <(median "$out/host/getaudrelay" -- "$out/host/bench/minimal_reply")
{ read -r mips_us; read -r mips_us0; } < <(median "$qemu" -L "$sysroot" "$out/mipsel/getaudrelay" \
                                          -- "$qemu" -L "$sysroot" "$out/mipsel/bench/minimal_reply")

echo
echo "Per-request cost of getaudrelay answering from a stored record"
echo "against the minimal C program ($(uname -m) host, $runs runs for each median),"
echo "with lighttpd's 27 variables unless said otherwise"
printf '%-50s %12s %12s %7s\n' "" getaudrelay minimal ratio
printf '%-50s %12s %12s %7s\n' "instructions, $(uname -m) (callgrind), 2 variables" "$host2_ir" "$host2_ir0" "$(ratio "$host2_ir" "$host2_ir0")"
printf '%-50s %12s %12s %7s\n' "instructions, $(uname -m) (callgrind)" "$host_ir" "$host_ir0" "$(ratio "$host_ir" "$host_ir0")"
printf '%-50s %12s %12s %7s\n' "instructions, mipsel glibc dynamic (qemu plugin)" "$mips_ir" "$mips_ir0" "$(ratio "$mips_ir" "$mips_ir0")"
printf '%-50s %12s %12s %7s\n' "instructions, mipsel musl static (qemu plugin)" "$musl_ir" "$musl_ir0" "$(ratio "$musl_ir" "$musl_ir0")"
printf '%-50s %12s %12s %7s\n' "median wall time us, $(uname -m)" "$host_us" "$host_us0" "$(ratio "$host_us" "$host_us0")"
printf '%-50s %12s %12s %7s\n' "median wall time us, mipsel under qemu-user" "$mips_us" "$mips_us0" "$(ratio "$mips_us" "$mips_us0")"
echo
echo "Stripped sizes, mipsel (MinSizeRel) in bytes:"
for b in mipsel mipsel-musl; do
    printf '  %-12s audrelay %s, getaudrelay %s, minimal program %s\n' "$b" \
        "$(stripped mipsel-linux-gnu-strip "$out/$b/audrelay")" \
        "$(stripped mipsel-linux-gnu-strip "$out/$b/getaudrelay")" \
        "$(stripped mipsel-linux-gnu-strip "$out/$b/bench/minimal_reply")"
done
echo
# The goal is the dynamic builds'; a static program starts without a loader,
# so its minimal program costs a tenth as much and the ratio says little.
for arch in "$(uname -m):$host_ir:$host_ir0" "mipsel:$mips_ir:$mips_ir0"; do
    IFS=: read -r name ir ir0 <<<"$arch"
    if awk -v a="$ir" -v b="$ir0" 'BEGIN { exit !(a <= 1.10 * b) }'; then
        echo "goal met on $name: getaudrelay within 1.10 times the minimal program's instructions"
    else
        echo "goal MISSED on $name: getaudrelay above 1.10 times the minimal program's instructions"
    fi
done
