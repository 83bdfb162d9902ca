#!/usr/bin/env bash
# Builds, then starts the reference lobby server on this machine (127.0.0.1, TLS on 7700, UDP
# 7701, data and transcript in build/lobby_server/) and the launcher pointed at it. The server
# stops when the launcher exits. With KQ_LOBBY_SERVER already set, only the launcher starts.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh

if [ -n "${KQ_LOBBY_SERVER:-}" ]; then
    exec build/bin/torvak-launcher "$@"
fi

data="$PWD/build/lobby_server"
mkdir -p "$data"
build/bin/torvak-lobby-server --listen 127.0.0.1 --port 7700 --udp-port 7701 --data "$data" \
    --transcript "$data/transcript.jsonl" >"$data/server.out" 2>"$data/server.log" &
server=$!
stop_server() { kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; }
trap stop_server EXIT
trap 'exit 130' INT TERM

for _ in $(seq 100); do
    grep -q '"ready":true' "$data/server.out" 2>/dev/null && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "the lobby server did not start:" >&2
        cat "$data/server.log" >&2
        echo "starting the launcher anyway (another server may already listen on 7700)" >&2
        break
    fi
    sleep 0.1
done

KQ_LOBBY_SERVER=tls://127.0.0.1:7700 build/bin/torvak-launcher "$@"
