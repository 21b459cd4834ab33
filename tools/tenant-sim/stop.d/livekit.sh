#!/usr/bin/env bash
# Stops the media server that start.d/livekit.sh started (by its saved process id).
set -uo pipefail
dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
state="${TESMO_SIM_STATE:-$dir/.state}"
pidfile="$state/livekit.pid"
[ -f "$pidfile" ] || exit 0
pid="$(cat "$pidfile")"
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
fi
rm -f "$pidfile"
exit 0
