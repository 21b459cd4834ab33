#!/usr/bin/env bash
# Stops the coturn that start.d/coturn.sh started (its process group, by the saved id).
set -uo pipefail
dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
state="${TESMO_SIM_STATE:-$dir/.state}"
pidfile="$state/coturn/coturn.mainpid"
[ -f "$pidfile" ] || exit 0
pid="$(cat "$pidfile")"
if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL -- "-$pid" 2>/dev/null || true
fi
rm -f "$pidfile"
exit 0
