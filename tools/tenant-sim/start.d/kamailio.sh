#!/usr/bin/env bash
# Starts Kamailio as the simulated tenant's SIP server (SIP over WSS on TESMO_SIM_HOST:7443)
# in the foreground of its own process group, with the simulator's CA-signed certificate.
# Can be run on its own (tests restart the SIP server with it).
set -euo pipefail
dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host="${TESMO_SIM_HOST:-127.0.0.1}"
state="${TESMO_SIM_STATE:-$dir/.state}"
kdir="$state/kamailio"
mkdir -p "$kdir/run"

TESMO_SIM_STATE="$state" bash "$dir/stop.d/kamailio.sh"
"$dir/make-certs" "$state/certs"

sed "s/@SIM_HOST@/$host/g" "$dir/kamailio/kamailio.cfg" >"$kdir/kamailio.cfg"
cat >"$kdir/tls.cfg" <<TLS
[server:default]
method = TLSv1.2+
verify_certificate = no
require_certificate = no
private_key = $state/certs/server.key
certificate = $state/certs/server.pem
TLS
# The SIP accounts, from the same data the REST side signs in with (and the desk phones that sign
# in to no application), and the queues' routing.
node -e '
  const data = require(process.argv[1]);
  const q = (s) => JSON.stringify(String(s));
  for (const a of [...data.accounts(process.argv[2]), ...data.deskPhones()]) {
    console.log("    $sht(users=>" + a.sipUsername + ") = " + q(a.sipPassword) + ";");
  }
  for (const [queue, r] of Object.entries(data.queueRouting())) {
    console.log("    $sht(queues=>" + queue + ") = " + q(r.agent) + ";");
    console.log("    $sht(qmark=>" + queue + ") = " + (r.marker ? 1 : 0) + ";");
  }' "$dir/data.js" "$host" >"$kdir/users.cfg"
chmod 600 "$kdir/users.cfg" "$kdir/tls.cfg"

setsid kamailio -f "$kdir/kamailio.cfg" -DD -E -m 64 -M 8 -Y "$kdir/run" -P "$kdir/run/kamailio.pid" \
  >>"$kdir/kamailio.log" 2>&1 </dev/null &
echo $! >"$kdir/kamailio.mainpid"

for _ in $(seq 1 100); do
  if (exec 3<>"/dev/tcp/$host/7443") 2>/dev/null; then
    exit 0
  fi
  if ! kill -0 "$(cat "$kdir/kamailio.mainpid")" 2>/dev/null; then break; fi
  sleep 0.05
done
echo "kamailio: did not start; log follows" >&2
tail -n 40 "$kdir/kamailio.log" >&2
exit 1
