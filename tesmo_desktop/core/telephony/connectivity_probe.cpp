#include "tesmo_desktop/core/telephony/connectivity_probe.h"

#include <QTcpSocket>
#include <memory>
#include <QElapsedTimer>
#include <qcoro/qcorosignal.h>

namespace tesmo {

QString ProbeResult::toString() const {
  return endpoint.toString() + (reachable ? QStringLiteral(" ok") : QStringLiteral(" failed (") + error + QLatin1Char(')'));
}

QList<ProbeEndpoint> defaultProbeEndpoints() {
  return {{QStringLiteral("1.1.1.1"), 53}, {QStringLiteral("8.8.8.8"), 53}, {QStringLiteral("example.com"), 80}};
}

namespace {

QCoro::Task<ProbeResult> probeOne(ProbeEndpoint endpoint, std::chrono::milliseconds timeout) {
  ProbeResult result{endpoint, false, {}};
  auto socket = std::make_unique<QTcpSocket>();
  QElapsedTimer elapsed;
  elapsed.start();
  socket->connectToHost(endpoint.host, endpoint.port);
  // Until connected, refused (back to unconnected) or out of time.
  while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState) {
    const auto left = timeout - std::chrono::milliseconds(elapsed.elapsed());
    if (left <= std::chrono::milliseconds(0)) break;
    const auto changed = co_await qCoro(socket.get(), &QAbstractSocket::stateChanged, left);
    if (!changed) break;
  }
  if (socket->state() == QAbstractSocket::ConnectedState) {
    result.reachable = true;
  } else {
    result.error = socket->state() == QAbstractSocket::UnconnectedState ? socket->errorString()
                                                                         : QStringLiteral("timed out");
  }
  socket->abort();
  co_return result;
}

}  // namespace

QCoro::Task<QList<ProbeResult>> probeEndpoints(QList<ProbeEndpoint> endpoints, std::chrono::milliseconds timeout) {
  std::vector<QCoro::Task<ProbeResult>> running;
  running.reserve(endpoints.size());
  for (const ProbeEndpoint& endpoint : endpoints) running.push_back(probeOne(endpoint, timeout));
  QList<ProbeResult> results;
  for (auto& task : running) results.append(co_await std::move(task));
  co_return results;
}

}  // namespace tesmo
