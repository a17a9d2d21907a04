#!/usr/bin/env bash
# Plays a local game in this terminal: starts a server on a free port with
# var/ as its working directory, optionally some bots, and opens the client on
# it (CLIENT is client or tesoro, the full-screen one). When the client ends (or on Ctrl-C) the server and the bots that this
# script started are ended by their pids.
#
# Usage: tools/play.sh <bindir> <bots> [client|tesoro]
set -u

bindir=${1:-build/bin}
bots=${2:-0}
client=${3:-client}
case "$client" in
    client|tesoro) ;;
    *) echo "play: CLIENT must be client or tesoro, not '$client'" >&2; exit 1 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
case "$bindir" in /*) ;; *) bindir="$PWD/$bindir" ;; esac
vardir="$root/var"
mkdir -p "$vardir"

server_pid=""
bot_pid=""

stop_pid() {
    # SIGINT first: the server stops accepting and ends once its connections have;
    # after a short wait it is killed.
    local pid=$1 sig=$2
    [ -n "$pid" ] || return 0
    kill -"$sig" "$pid" 2>/dev/null || return 0
    for _ in $(seq 1 30); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop_pid "$bot_pid" TERM
    bot_pid=""
    stop_pid "$server_pid" INT
    server_pid=""
}
trap cleanup EXIT
# Ctrl-C reaches the client too, which tells the server and ends by itself;
# the script then cleans up.
trap ':' INT TERM HUP

free_port() {
    if command -v python3 >/dev/null 2>&1; then
        python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
    else
        echo $((20000 + RANDOM % 40000))
    fi
}

log_size() { stat -c %s "$vardir/log.txt" 2>/dev/null || echo 0; }

# Waits until this run's start line for port is in the log, or the server ends.
wait_listening() {
    local port=$1 offset=$2
    for _ in $(seq 1 100); do
        if tail -c +"$((offset + 1))" "$vardir/log.txt" 2>/dev/null | grep -q "The server is up on $port port"; then
            return 0
        fi
        kill -0 "$server_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

start_server() {
    local port offset
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        offset=$(log_size)
        # A session of its own: keys typed at this terminal do not reach it.
        (cd "$vardir" && exec setsid "$bindir/server" "$port" >>"$vardir/server.out" 2>>"$vardir/server.err") &
        server_pid=$!
        if wait_listening "$port" "$offset"; then
            PORT=$port
            return 0
        fi
        stop_pid "$server_pid" KILL
        server_pid=""
    done
    echo "play: the server did not start (see $vardir/server.err)" >&2
    return 1
}

[ -x "$bindir/server" ] && [ -x "$bindir/$client" ] || { echo "play: no server or $client in $bindir" >&2; exit 1; }
start_server || exit 1

if [ "$bots" -gt 0 ] 2>/dev/null && [ -x "$bindir/bot" ]; then
    setsid "$bindir/bot" 127.0.0.1 "$PORT" "$bots" >>"$vardir/bot.log" 2>&1 &
    bot_pid=$!
fi

"$bindir/$client" 127.0.0.1 "$PORT"
status=$?
exit "$status"
