#!/bin/bash
# The settings page running for real on this machine. Builds the
# development variant (settings file build/state/thirdAudcfg), starts
# lighttpd on 127.0.0.1 serving the page (web/) and the two programs, and
# the daemon monitor on 127.0.0.1:8306, which prints every notification
# decoded. Runs until Ctrl-C, or until `bash scripts/serve.sh stop` from
# another shell.
#
# usage: serve.sh [stop]
# The page's port is 8080, or AUDRELAY_HTTP_PORT. The build runs as many
# jobs as the machine has cores, or CMAKE_BUILD_PARALLEL_LEVEL.
# When the port is taken, or the page does not answer, it says so in one
# line and ends with status 1 before the page's address is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
port=${AUDRELAY_HTTP_PORT:-8080}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
bin=$root/build/dev
run=$root/build/serve # pid files, the server's logs and request bodies

# The pid written down for `name`, if that process still runs `name`.
running_pid() {
    local pidfile=$run/$1.pid pid
    pid=$(cat "$pidfile" 2>/dev/null) || return 1
    grep -qa -- "$1" "/proc/$pid/cmdline" 2>/dev/null || return 1
    echo "$pid"
}

# Ends what this script started, by the ids it wrote down. The pid files
# go first: a serve.sh that sees its server end without them knows it was
# stopped on purpose.
stop_all() {
    local name pid pids=()
    for name in lighttpd cntmon; do
        if pid=$(running_pid "$name"); then pids+=("$pid"); fi
    done
    rm -f "$run/lighttpd.pid" "$run/cntmon.pid"
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}

# Whether something accepts TCP connections on 127.0.0.1:$1.
port_taken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The first port above the page's that nothing listens on, for the advice.
free_port() {
    local p=$((port + 1))
    while [ "$p" -lt 65535 ] && port_taken "$p"; do p=$((p + 1)); done
    echo "$p"
}

# One line saying what went wrong and what to do, then status 1.
fail_port() {
    echo "serve.sh: $1; start on another port: AUDRELAY_HTTP_PORT=$(free_port) bash scripts/serve.sh" >&2
    exit 1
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

if ! [[ $port =~ ^[1-9][0-9]{0,4}$ ]] || [ "$port" -gt 65535 ]; then
    echo "serve.sh: AUDRELAY_HTTP_PORT=$port is not a port; give a number from 1 to 65535, such as AUDRELAY_HTTP_PORT=8081" >&2
    exit 2
fi
if ! [[ $jobs =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "serve.sh: CMAKE_BUILD_PARALLEL_LEVEL=$jobs is not a number of build jobs; give one such as CMAKE_BUILD_PARALLEL_LEVEL=2" >&2
    exit 2
fi
if running_pid lighttpd >/dev/null || running_pid cntmon >/dev/null; then
    echo "already running; stop it with: bash scripts/serve.sh stop" >&2
    exit 1
fi
# Looked at before the build, which takes a while, and again once the
# server runs.
if port_taken "$port"; then
    fail_port "port $port on 127.0.0.1 is taken by another program"
fi

bash scripts/setup-deps.sh serve
echo "building the development variant in build/dev ($jobs jobs)"
# One build at a time in build/dev, whoever else runs this script.
mkdir -p build
flock build/.dev-build.lock sh -c \
    'cmake --preset dev >/dev/null && cmake --build --preset dev -j "$1" >/dev/null' sh "$jobs"
mkdir -p build/state "$run"

trap stop_all EXIT
trap 'exit 130' INT TERM

"$bin/cntmon" &
echo $! >"$run/cntmon.pid"
env -i AUDRELAY_WEB_ROOT="$root/web" AUDRELAY_PROGRAM_DIR="$bin" AUDRELAY_HTTP_PORT="$port" \
    AUDRELAY_SERVER_DIR="$run" /usr/sbin/lighttpd -D -f "$root/web/lighttpd.conf" \
    2>"$run/lighttpd.out" &
server=$!
echo "$server" >"$run/lighttpd.pid"

# The page is served once this server, still running, answers with it.
page_served() {
    curl -s --max-time 2 "http://127.0.0.1:$port/" 2>/dev/null |
        grep -q '<title>Audio device control</title>' && kill -0 "$server" 2>/dev/null
}
# A loaded machine may take a while: up to 30 s (300 tries).
served=false
for _ in $(seq 300); do
    if page_served; then
        served=true
        break
    fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if ! $served && ! kill -0 "$server" 2>/dev/null; then
    if grep -q 'in use' "$run/lighttpd.out" 2>/dev/null; then
        fail_port "port $port on 127.0.0.1 is taken by another program"
    fi
    fail_port "lighttpd ended before serving on 127.0.0.1:$port (its messages: build/serve/lighttpd.out)"
fi
if ! $served; then
    fail_port "the page did not answer on 127.0.0.1:$port within 30 s (server log: build/serve/error.log)"
fi
if ! running_pid cntmon >/dev/null; then
    echo "serve.sh: the daemon monitor could not listen on 127.0.0.1:8306; end the program there (ss -ulpn 'sport = 8306' names it) and start again" >&2
    exit 1
fi

cat <<EOF

Settings page:  http://127.0.0.1:$port/
Settings file:  build/state/thirdAudcfg
Daemon monitor: each save the page makes is shown below, decoded
Stop:           Ctrl-C, or bash scripts/serve.sh stop

EOF
# Until one of the two ends. Stopped on purpose, its pid file is gone
# first; ended on its own, that is a failure.
wait -n || true
for name in lighttpd cntmon; do
    if [ -e "$run/$name.pid" ] && ! running_pid "$name" >/dev/null; then
        echo "serve.sh: $name ended on its own; its messages are in build/serve/" >&2
        exit 1
    fi
done
