#!/usr/bin/env bash
# Takes a screenshot of the running game under a private Xvfb: docs/screenshot.png.
# Needs a built game (build/bin/zombies) and the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
game=${1:-build/bin/zombies}
output=${2:-docs/screenshot.png}

# Again, under an X server of its own.
[ -n "${SCREENSHOT_XVFB:-}" ] || exec env SCREENSHOT_XVFB=1 python3 scripts/xvfb.py bash scripts/screenshot.sh "$game" "$output"
trap 'kill ${game_pid:-} 2>/dev/null || true' EXIT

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
