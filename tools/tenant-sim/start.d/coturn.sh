#!/usr/bin/env bash
# Starts coturn as the simulated tenant's TURN server on TESMO_SIM_HOST (UDP and TCP on
# TESMO_SIM_TURN_PORT, relaying on the same address) with the static test user of turn.env. The
# stand-in media server names it in its join answers. Can be run on its own.
set -euo pipefail
dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host="${TESMO_SIM_HOST:-127.0.0.1}"
state="${TESMO_SIM_STATE:-$dir/.state}"
tdir="$state/coturn"
# shellcheck source=../turn.env
source "$dir/turn.env"
if ! command -v turnserver >/dev/null 2>&1; then
  echo "coturn: turnserver is not installed (scripts/install-deps installs it)" >&2
  exit 1
fi
TESMO_SIM_STATE="$state" bash "$dir/stop.d/coturn.sh"
mkdir -p "$tdir"
# Loopback peers: the media server it relays to is on the loopback address as well. No command
# line interface, no TLS (the simulator's clients reach it on this machine only).
setsid turnserver -n --listening-ip="$host" --relay-ip="$host" --listening-port="$TESMO_SIM_TURN_PORT" \
  --min-port="${TESMO_SIM_TURN_RELAY_PORTS%-*}" --max-port="${TESMO_SIM_TURN_RELAY_PORTS#*-}" \
  --lt-cred-mech --realm=tesmo-sim --user="$TESMO_SIM_TURN_USER:$TESMO_SIM_TURN_PASSWORD" \
  --allow-loopback-peers --no-tls --no-dtls --no-cli --fingerprint --no-software-attribute \
  --userdb="$tdir/turndb" --pidfile="$tdir/turnserver.pid" --log-file="$tdir/turn.log" --simple-log \
  --no-stdout-log >>"$tdir/coturn.out" 2>&1 </dev/null &
echo $! >"$tdir/coturn.mainpid"
for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/$host/$TESMO_SIM_TURN_PORT") 2>/dev/null; then
    exit 0
  fi
  if ! kill -0 "$(cat "$tdir/coturn.mainpid")" 2>/dev/null; then break; fi
  sleep 0.05
done
echo "coturn: did not start; log follows" >&2
tail -n 40 "$tdir/turn.log" "$tdir/coturn.out" >&2 2>/dev/null || true
exit 1
