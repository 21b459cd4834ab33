#include "tesmo_desktop/core/telephony/connectivity_probe.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <memory>
#include <qcoro/qcorosignal.h>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/tenant_url.h"

namespace tesmo {

QString ProbeResult::toString() const {
  return endpoint.toString() + (reachable ? QStringLiteral(" ok") : QStringLiteral(" failed (") + error + QLatin1Char(')'));
}

QString ProbeEndpoint::toString() const {
  const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  return shownHost + QLatin1Char(':') + QString::number(port);
}

QList<ProbeEndpoint> tenantProbeEndpoints(const QString& host) {
  if (host.isEmpty()) return {};
  return {{host, quint16(kTenantRestPort)}, {host, quint16(kTenantSipPort)}};
}

QList<ProbeEndpoint> parseProbeEndpoints(const QStringList& entries, QStringList* rejected) {
  QList<ProbeEndpoint> out;
  for (const QString& raw : entries) {
    const QString entry = raw.trimmed();
    if (entry.isEmpty()) continue;
    QString host;
    QString portText;
    if (entry.startsWith(QLatin1Char('['))) {
      const qsizetype close = entry.indexOf(QLatin1String("]:"));
      if (close > 0) {
        host = entry.mid(1, close - 1);
        portText = entry.mid(close + 2);
      }
    } else {
      const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
      if (colon > 0 && entry.indexOf(QLatin1Char(':')) == colon) {
        host = entry.left(colon);
        portText = entry.mid(colon + 1);
      }
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || !isValidTenantHost(host)) {
      if (rejected) rejected->append(entry);
      continue;
    }
    out.append({host, quint16(port)});
  }
  return out;
}

QList<ProbeEndpoint> configuredProbeEndpoints() {
  const auto& prefs = platform::Preferences::instance();
  QStringList entries = prefs.getStringList(kHeartbeatProbeEndpointsKey);
  if (entries.isEmpty()) {
    entries = prefs.getString(kHeartbeatProbeEndpointsKey)
                  .split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
  }
  QStringList rejected;
  const QList<ProbeEndpoint> endpoints = parseProbeEndpoints(entries, &rejected);
  if (!rejected.isEmpty()) {
    platform::logLine(QStringLiteral("ConnectivityHeartbeat"),
                      QStringLiteral("ignoring probe endpoints that are not host:port: ") + rejected.join(QStringLiteral(", ")));
  }
  return endpoints;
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
