#!/usr/bin/env bash
# Takes a screenshot of the running game under a private Xvfb: docs/screenshot.png.
# Needs a built game (build/bin/zombies) and the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
game=${1:-build/bin/zombies}
output=${2:-docs/screenshot.png}

display_fifo=$(mktemp -u)
mkfifo "$display_fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$display_fifo" >/dev/null 2>&1 &
server=$!
read -r number <"$display_fifo"
rm -f "$display_fifo"
export DISPLAY=":$number"
trap 'kill $game_pid $server 2>/dev/null || true' EXIT

xdotool mousemove 1279 1023  # out of the window's way when it appears
"$game" >/dev/null &
game_pid=$!
sleep 1
# Lead the horde across the window, then leave it resting short of the pointer.
for point in "200 120" "420 260" "470 300"; do
  xdotool mousemove $point
  sleep 0.4
done
sleep 1
import -window root -crop 720x480+0+0 +repage "$output"
kill -TERM $game_pid
wait $game_pid
echo "wrote $output"
