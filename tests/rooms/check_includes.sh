#!/usr/bin/env bash
# Fails when a file of the kit's sources includes a header of another process's rooms: game/ runs
# in the game and includes nothing of decoder/ or module/, which run only in the zygote and its
# decoders and include nothing of game/. wire/, shared/ and kit/include are open to both.
# Usage: check_includes.sh KIT_SRC_DIR
set -euo pipefail
src=${1:?usage: check_includes.sh KIT_SRC_DIR}
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
status=0
report() {
  local room=$1 forbidden=$2
  [ -d "$src/$room" ] || return 0
  local found
  if found=$(grep -rnE "$include($forbidden)/" "$src/$room"); then
    echo "$found"
    echo "$room/ includes headers of ${forbidden//|//, }/, which run in another process" >&2
    status=1
  fi
}
report game 'decoder|module'
report decoder 'game'
report module 'game'
exit $status
