#!/usr/bin/env bash
# Starts the stand-in LiveKit media server (livekit/media-server.js) on TESMO_SIM_HOST:7880 with
# the simulator's CA-signed certificate. Can be run on its own.
set -euo pipefail
dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host="${TESMO_SIM_HOST:-127.0.0.1}"
state="${TESMO_SIM_STATE:-$dir/.state}"
port="${TESMO_SIM_MEDIA_PORT:-7880}"
lk="$dir/livekit"
# The TURN server it names in its join answers (start.d/coturn.sh).
# shellcheck source=../turn.env
source "$dir/turn.env"

TESMO_SIM_STATE="$state" bash "$dir/stop.d/livekit.sh"
if [ ! -d "$lk/node_modules/@livekit/protocol" ]; then
  (cd "$lk" && npm ci --no-audit --no-fund --loglevel=error)
fi
"$dir/make-certs" "$state/certs"
TESMO_SIM_HOST="$host" TESMO_SIM_STATE="$state" nohup node "$lk/media-server.js" >"$state/livekit.log" 2>&1 </dev/null &
echo $! >"$state/livekit.pid"
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then
    exit 0
  fi
  if ! kill -0 "$(cat "$state/livekit.pid")" 2>/dev/null; then break; fi
  sleep 0.1
done
echo "livekit-sim: did not start; log follows" >&2
tail -n 40 "$state/livekit.log" >&2
exit 1
