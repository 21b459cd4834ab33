/*
 * Builds lists of host and port pairs and tests them with plain TCP connects that run side by
 * side. probeEndpoints starts one probeOne for each endpoint, and each sleeps in StateChange until
 * its socket connects, fails or is aborted by its timer. The coroutines resume inside the socket's
 * own signals, which decides how sockets are deleted, when signals are disconnected and how probes
 * end at application exit.
 */
#include "tesmo_desktop/core/telephony/connectivity_probe.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <algorithm>
#include <coroutine>
#include <memory>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/tenant_url.h"

namespace tesmo {

QString ProbeResult::toString() const {
  // The error and the closing bracket belong to the failed branch alone: "host:7443 ok" or
  // "host:7443 failed (timed out)".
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
      // In "[::1]:8443" the "]:" is at 4, so the host is the 3 characters "::1" and the port text
      // starts at 6.
      const qsizetype close = entry.indexOf(QLatin1String("]:"));
      if (close > 0) {
        host = entry.mid(1, close - 1);
        portText = entry.mid(close + 2);
      }
    } else {
      const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
      // Exactly one colon, and not in front: a bare "::1" could not be split into host and port.
      // Host and port text then stay empty and the entry is rejected below.
      if (colon > 0 && entry.indexOf(QLatin1Char(':')) == colon) {
        host = entry.left(colon);
        portText = entry.mid(colon + 1);
      }
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // The range is checked before the narrowing to 16 bits, which would turn 65537 into port 1.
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
  // No list stored: the setting is read as one text, so "a:1, b:2" gives two entries.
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

// The parent of the probe sockets of the main thread. It goes as the application's first
// clean-up and aborts the probes still running, so their coroutines finish then instead of
// waiting for ever on an event loop that has ended.
class ProbeSockets : public QObject {
 public:
  ~ProbeSockets() override {
    // Each abort changes the socket's state and so resumes its probe within this loop. The probe
    // only marks its socket for later deletion, so the pointers in the list stay valid.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) socket->abort();
  }
};

QObject* probeSocketParent() {
  static QPointer<ProbeSockets> parent;
  const QCoreApplication* app = QCoreApplication::instance();
  // A QObject's parent must live in the same thread, so probes on other threads get no parent and
  // rely on their own clean-up.
  if (!app || QThread::currentThread() != app->thread()) return nullptr;
  if (!parent) {
    parent = new ProbeSockets();
    qAddPostRoutine([] { delete parent.data(); });
  }
  return parent;
}

// Waits for the socket's next change of state and resumes right inside that signal: a resume
// posted for later would never run once the event loop has ended.
class StateChange {
 public:
  explicit StateChange(QTcpSocket* socket) : socket_(socket) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    changed_ = QObject::connect(socket_, &QAbstractSocket::stateChanged, [this, waiting] {
      // Disconnected before the resume, because resuming ends the co_await and destroys this
      // object; no member may be used afterwards.
      QObject::disconnect(changed_);
      waiting.resume();
    });
  }
  void await_resume() const noexcept {}

 private:
  QTcpSocket* socket_;
  QMetaObject::Connection changed_;
};

QCoro::Task<ProbeResult> probeOne(ProbeEndpoint endpoint, std::chrono::milliseconds timeout) {
  ProbeResult result{endpoint, false, {}};
  auto* socket = new QTcpSocket(probeSocketParent());
  // The coroutine may finish inside one of the socket's signals, where deleting the socket at once
  // would pull it from under the running emission.
  std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)> owner(socket, [](QTcpSocket* s) { s->deleteLater(); });
  // Out of time, the attempt is aborted: that change of state ends the wait below.
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, socket, [&timedOut, socket] {
    // Set before the abort, which resumes the probe at once; the probe reads the flag to choose
    // its error text.
    timedOut = true;
    socket->abort();
  });
  socket->connectToHost(endpoint.host, endpoint.port);
  // The connect may already be settled here, and then no timer is needed.
  if (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState) {
    timer.start(std::max(timeout, std::chrono::milliseconds(0)));
  }
  // Until connected, refused (back to unconnected) or out of time.
  while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState) {
    // Intermediate states wake the probe too, so the loop tests again: a host name typically goes
    // from lookup to connecting, then to connected.
    co_await StateChange(socket);
  }
  timer.stop();
  if (socket->state() == QAbstractSocket::ConnectedState) {
    result.reachable = true;
  } else {
    result.error = timedOut ? QStringLiteral("timed out") : socket->errorString();
  }
  // Everything is disconnected first, so the closing abort notifies nobody.
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  socket->abort();
  co_return result;
}

}  // namespace

QCoro::Task<QList<ProbeResult>> probeEndpoints(QList<ProbeEndpoint> endpoints, std::chrono::milliseconds timeout) {
  std::vector<QCoro::Task<ProbeResult>> running;
  running.reserve(endpoints.size());
  // A QCoro task runs at once up to its first wait, so this loop has every connect under way
  // before any result is awaited.
  for (const ProbeEndpoint& endpoint : endpoints) running.push_back(probeOne(endpoint, timeout));
  QList<ProbeResult> results;
  // Awaiting in list order keeps the results in that order. The waits overlap: three silent
  // endpoints with a limit of 2 s take about 2 s, not 6.
  for (auto& task : running) results.append(co_await std::move(task));
  co_return results;
}

}  // namespace tesmo
