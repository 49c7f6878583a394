#!/bin/bash
# The settings page running for real on this machine. Builds the
# development variant (settings file build/state/thirdAudcfg), starts
# lighttpd on 127.0.0.1 serving the page (web/) and the two programs, and
# the daemon monitor on 127.0.0.1:8306, which prints every notification
# decoded. Runs until Ctrl-C, or until `bash scripts/serve.sh stop` from
# another shell.
#
# usage: serve.sh [stop]
# The page's port is 8080, or AUDRELAY_HTTP_PORT.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=${AUDRELAY_HTTP_PORT:-8080}
bin=$root/build/dev
run=$root/build/serve # pid files, the server's log and request bodies

# The pid written down for `name`, if that process still runs `name`.
running_pid() {
    local pidfile=$run/$1.pid pid
    pid=$(cat "$pidfile" 2>/dev/null) || return 1
    grep -qa -- "$1" "/proc/$pid/cmdline" 2>/dev/null || return 1
    echo "$pid"
}

# Ends what this script started, by the ids it wrote down.
stop_all() {
    local name pid
    for name in lighttpd cntmon; do
        if pid=$(running_pid "$name"); then kill "$pid" 2>/dev/null || true; fi
        rm -f "$run/$name.pid"
    done
}

case "${1:-}" in
    stop)
        stop_all
        echo "stopped"
        exit 0
        ;;
    "") ;;
    *)
        echo "usage: $0 [stop]" >&2
        exit 2
        ;;
esac

if running_pid lighttpd >/dev/null || running_pid cntmon >/dev/null; then
    echo "already running; stop it with: bash scripts/serve.sh stop" >&2
    exit 1
fi

bash scripts/setup-deps.sh serve
echo "building the development variant in build/dev"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" >/dev/null
mkdir -p build/state "$run"

trap stop_all EXIT
trap 'exit 130' INT TERM

"$bin/cntmon" &
echo $! >"$run/cntmon.pid"
env -i AUDRELAY_WEB_ROOT="$root/web" AUDRELAY_PROGRAM_DIR="$bin" AUDRELAY_HTTP_PORT="$port" \
    AUDRELAY_SERVER_DIR="$run" /usr/sbin/lighttpd -D -f "$root/web/lighttpd.conf" &
echo $! >"$run/lighttpd.pid"

for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
done
if ! curl -s -o /dev/null "http://127.0.0.1:$port/"; then
    echo "lighttpd did not start on 127.0.0.1:$port; its log:" >&2
    cat "$run/error.log" >&2 2>/dev/null || true
    exit 1
fi
if ! running_pid cntmon >/dev/null; then
    echo "the daemon monitor could not listen on 127.0.0.1:8306 (is something else there?)" >&2
    exit 1
fi

cat <<EOF

Settings page:  http://127.0.0.1:$port/
Settings file:  build/state/thirdAudcfg
Daemon monitor: each save the page makes is shown below, decoded
Stop:           Ctrl-C, or bash scripts/serve.sh stop

EOF
wait -n || true
