#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own, stopped afterwards.
set -euo pipefail
read_fd=$(mktemp -u)
mkfifo "$read_fd"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -noreset -nolisten tcp 4>"$read_fd" >/dev/null 2>&1 &
server=$!
# Xvfb now and then misses a SIGTERM that comes while it goes to sleep with no clients, and would
# then wait for ever: it gets two seconds, then SIGKILL.
stop_server() {
  kill "$server" 2>/dev/null || true
  for _ in $(seq 20); do
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$read_fd"
}
trap stop_server EXIT
read -r display < "$read_fd"
DISPLAY=":$display" "$@"
