#!/usr/bin/env bash
# Runs a command with DISPLAY set to an Xvfb server of its own, stopped afterwards.
set -euo pipefail
read_fd=$(mktemp -u)
mkfifo "$read_fd"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -noreset -nolisten tcp 4>"$read_fd" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -f "$read_fd"' EXIT
read -r display < "$read_fd"
DISPLAY=":$display" "$@"
