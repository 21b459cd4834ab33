#pragma once
// The connectivity heartbeat's internet check: plain TCP connects, in parallel, to a few
// well-known endpoints (two public DNS resolvers on port 53, one public web host on
// port 80). Reachable when at least one connect succeeds within the time limit.
#include <QList>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace tesmo {

struct ProbeEndpoint {
  QString host;
  quint16 port = 0;
  QString toString() const { return host + QLatin1Char(':') + QString::number(port); }
};

struct ProbeResult {
  ProbeEndpoint endpoint;
  bool reachable = false;
  QString error;  // empty when reachable
  QString toString() const;
};

QList<ProbeEndpoint> defaultProbeEndpoints();

// Connects to every endpoint at once; each attempt is abandoned after `timeout`. A
// connection that succeeds is closed at once. Results are in the order of the endpoints.
QCoro::Task<QList<ProbeResult>> probeEndpoints(QList<ProbeEndpoint> endpoints,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace tesmo
