#pragma once
// The connectivity heartbeat's reachability check: plain TCP connects, in parallel, to the
// tenant's own servers (the REST host on 8443 and the SIP host on 7443) and to any further
// endpoints a setting names. Reachable when at least one connect succeeds within the time
// limit. Nothing outside the tenant is probed unless the setting asks for it, so a network
// that blocks public DNS or web hosts does not make a working phone look offline.
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace tesmo {

struct ProbeEndpoint {
  QString host;
  quint16 port = 0;
  QString toString() const;
  bool operator==(const ProbeEndpoint& other) const { return host == other.host && port == other.port; }
};

struct ProbeResult {
  ProbeEndpoint endpoint;
  bool reachable = false;
  QString error;  // empty when reachable
  QString toString() const;
};

// Preference naming extra heartbeat endpoints: a list of "host:port" texts (or one text with
// them separated by commas or spaces); "[v6-address]:port" for IPv6. Empty or absent: none.
inline const QString kHeartbeatProbeEndpointsKey = QStringLiteral("tesmo.desktop.heartbeatProbeEndpoints");

// The tenant's own endpoints for a host: REST on 8443, SIP over WebSocket on 7443. None for
// an empty host.
QList<ProbeEndpoint> tenantProbeEndpoints(const QString& host);

// Reads "host:port" entries; an entry with an invalid host or port is skipped and named in
// rejected (when given).
QList<ProbeEndpoint> parseProbeEndpoints(const QStringList& entries, QStringList* rejected = nullptr);

// The extra endpoints of the preference above.
QList<ProbeEndpoint> configuredProbeEndpoints();

// Connects to every endpoint at once; each attempt is abandoned after `timeout`. A
// connection that succeeds is closed at once. Results are in the order of the endpoints.
QCoro::Task<QList<ProbeResult>> probeEndpoints(QList<ProbeEndpoint> endpoints,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace tesmo
