#include "tests/support/rtc_node_peer.h"

#include <QJsonDocument>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace testenv {

RtcNodePeer::RtcNodePeer(const QString& url, const QString& token) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SSL_CERT_FILE"), simCaFile());
  env.insert(QStringLiteral("RUST_LOG"), QStringLiteral("error"));
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
    while (process_.canReadLine()) {
      const QJsonObject event = QJsonDocument::fromJson(process_.readLine()).object();
      if (!event.isEmpty()) events << event;
    }
  });
  process_.start(QStringLiteral("node"),
                 {sourceDir() + QStringLiteral("/tools/tenant-sim/livekit/rtc-node-peer.js"), url, token});
}

RtcNodePeer::~RtcNodePeer() {
  send({{"cmd", "leave"}});
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished(2000);
}

void RtcNodePeer::send(const QJsonObject& command) {
  process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

std::optional<QJsonObject> RtcNodePeer::waitFor(const QString& kind, std::function<bool(const QJsonObject&)> match,
                                               std::chrono::milliseconds limit) {
  std::optional<QJsonObject> found;
  waitUntil(
      [&] {
        for (const QJsonObject& e : events)
          if (e.value(QStringLiteral("event")).toString() == kind && (!match || match(e))) found = e;
        return found.has_value() || process_.state() == QProcess::NotRunning;
      },
      limit);
  if (!found) {
    QStringList last;
    for (qsizetype i = std::max<qsizetype>(0, events.size() - 5); i < events.size(); ++i)
      last << QString::fromUtf8(QJsonDocument(events[i]).toJson(QJsonDocument::Compact));
    ADD_FAILURE() << "no " << kind.toStdString() << " event; last events: " << last.join(QLatin1Char(' ')).toStdString()
                  << "; stderr: " << process_.readAllStandardError().right(2000).toStdString();
  }
  return found;
}

QJsonObject RtcNodePeer::statsOf(const QString& identity, std::function<bool(const QJsonObject&)> pred) {
  QJsonObject last;
  waitUntil(
      [&] {
        const qsizetype before = events.size();
        send({{"cmd", "stats"}});
        waitUntil([&] { return events.size() > before; }, std::chrono::seconds(2));
        last = events.last().value(QStringLiteral("remotes")).toObject().value(identity).toObject();
        return pred(last);
      },
      std::chrono::seconds(20));
  return last;
}

std::optional<RtcNodePeer::Frame> RtcNodePeer::lastFrame(const QString& identity, const QString& source) {
  const qsizetype before = events.size();
  send({{"cmd", "frame"}, {"identity", identity}, {"source", source}});
  std::optional<QJsonObject> answer;
  waitUntil(
      [&] {
        for (qsizetype i = before; i < events.size(); ++i)
          if (events[i].value(QStringLiteral("event")).toString() == QLatin1String("frame")) answer = events[i];
        return answer.has_value() || process_.state() == QProcess::NotRunning;
      },
      std::chrono::seconds(10));
  if (!answer || answer->value(QStringLiteral("width")).toInt() <= 0) return std::nullopt;
  Frame f;
  f.width = answer->value(QStringLiteral("width")).toInt();
  f.height = answer->value(QStringLiteral("height")).toInt();
  f.luma = QByteArray::fromBase64(answer->value(QStringLiteral("luma")).toString().toLatin1());
  if (f.luma.size() != qsizetype(f.width) * f.height) return std::nullopt;
  return f;
}

}  // namespace testenv
