#!/bin/bash
# Builds the development variant (settings file in build/state) and runs
# one save and one read through the CGI interface, as a web server would:
# shows the reply, the stored record and the datagram the management
# daemon receives (decoded by the cntmon bench tool on 127.0.0.1:8306).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh build
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" >/dev/null
bin=build/dev
mkdir -p build/state

monitor_out=$(mktemp)
trap 'rm -f "$monitor_out"; kill "$monitor" 2>/dev/null || true' EXIT
"$bin/cntmon" --count 1 >"$monitor_out" 2>/dev/null &
monitor=$!
sleep 0.2

form='ctrl_type=1&check_bit=2&data_bit=1&stop_bit=0&baud_rate=7&udp_ip=192.168.1.100&udp_port=8000'
form+='&input_vol_up_cmd=A1B2C3&input_vol_down_cmd=A1B2C4&input_mute_cmd=0D&input_unmute_cmd=0E'
form+='&linein_vol_up_cmd=B1&linein_vol_down_cmd=B2&linein_mute_cmd=B3&linein_unmute_cmd=B4'

echo "== POST to audrelay: $form"
set +e
reply=$(printf '%s' "$form" | env -i REQUEST_METHOD=POST CONTENT_LENGTH=${#form} \
        CONTENT_TYPE=application/x-www-form-urlencoded "$bin/audrelay")
status=$?
set -e
printf '%s\n' "$reply" | cat -A | sed 's/^/   /'
echo "   exit status $status"

echo "== stored record build/state/thirdAudcfg ($(stat -c %s build/state/thirdAudcfg) bytes)"
od -A d -t x1 build/state/thirdAudcfg | sed 's/^/   /'

echo "== datagram received on 127.0.0.1:8306"
wait "$monitor" 2>/dev/null || true
sed 's/^/   /' "$monitor_out"

echo "== GET from getaudrelay"
env -i REQUEST_METHOD=GET "$bin/getaudrelay" | cat -A | sed 's/^/   /'
echo
