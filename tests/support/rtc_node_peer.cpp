/*
 * Drives a room participant that runs in a Node process, and asks the simulator's media server
 * about its rooms. Commands go to the process as JSON lines on standard input; its output lines
 * become entries in `events`, which only grows here. The waiting methods poll that list, and those
 * that ask a question first note its length, so that an earlier answer is not taken for the new
 * one.
 */
#include "tests/support/rtc_node_peer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/test_env.h"

namespace testenv {

RtcNodePeer::RtcNodePeer(const QString& url, const QString& token, const QStringList& options) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Lets the child verify the simulator's certificates, which are signed by its own CA.
  env.insert(QStringLiteral("SSL_CERT_FILE"), simCaFile());
  env.insert(QStringLiteral("RUST_LOG"), QStringLiteral("error"));
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  // Connected before the process starts, so no early output is missed. A partly received line
  // stays in the buffer until its end arrives, and a line that is not a JSON object is dropped.
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
    while (process_.canReadLine()) {
      const QJsonObject event = QJsonDocument::fromJson(process_.readLine()).object();
      if (!event.isEmpty()) events << event;
    }
  });
  startPeerProcess(process_, QStringLiteral("node"),
                   QStringList{sourceDir() + QStringLiteral("/tools/tenant-sim/livekit/rtc-node-peer.js"), url, token} + options);
}

RtcNodePeer::~RtcNodePeer() {
  // Asks the peer to leave by itself first; it is killed only when it has not ended within five
  // seconds.
  send({{"cmd", "leave"}});
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished(2000);
}

void RtcNodePeer::send(const QJsonObject& command) {
  // The newline ends a command, and the compact format puts no line breaks inside one.
  process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
}

std::optional<QJsonObject> RtcNodePeer::waitFor(const QString& kind, std::function<bool(const QJsonObject&)> match,
                                               std::chrono::milliseconds limit) {
  std::optional<QJsonObject> found;
  waitUntil(
      [&] {
        // Searches from the first event, so one that arrived before this call counts too. Without
        // a break, the newest match wins.
        for (const QJsonObject& e : events)
          if (e.value(QStringLiteral("event")).toString() == kind && (!match || match(e))) found = e;
        return found.has_value() || process_.state() == QProcess::NotRunning;
      },
      limit);
  if (!found) {
    QStringList last;
    // With 7 events this starts at index 2 and shows the last five; with 3 it starts at 0 instead
    // of -2.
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
        // Each poll requests new figures. An unknown identity gives `pred` an empty object, and
        // the last object is returned even when `pred` never held, so callers check the result
        // themselves.
        last = stats().value(QStringLiteral("remotes")).toObject().value(identity).toObject();
        return pred(last);
      },
      std::chrono::seconds(20));
  return last;
}

QJsonObject RtcNodePeer::stats() {
  const qsizetype before = events.size();
  send({{"cmd", "stats"}});
  waitUntil(
      [&] {
        // With 12 events before the request, only index 12 onwards can hold its answer.
        for (qsizetype i = before; i < events.size(); ++i)
          if (events[i].value(QStringLiteral("event")).toString() == QLatin1String("stats")) return true;
        return process_.state() == QProcess::NotRunning;
      },
      std::chrono::seconds(5));
  for (qsizetype i = events.size() - 1; i >= before; --i)
    if (events[i].value(QStringLiteral("event")).toString() == QLatin1String("stats")) return events[i];
  // No answer in time, or the process ended: the caller sees empty figures, not a test failure.
  return {};
}

QJsonObject RtcNodePeer::publication(const QString& key, std::function<bool(const QJsonObject&)> pred,
                                     std::chrono::milliseconds limit) {
  // `pred` is also called with an empty object while the key is absent, so a test can wait for a
  // publication to disappear.
  return statsEntry(QStringLiteral("publications"), key, pred, limit);
}

QJsonObject RtcNodePeer::track(const QString& key, std::function<bool(const QJsonObject&)> pred,
                               std::chrono::milliseconds limit) {
  // Unlike publication(), an absent track never satisfies the wait, whatever `pred` says of an
  // empty object.
  return statsEntry(QStringLiteral("tracks"), key, [&](const QJsonObject& t) { return !t.isEmpty() && pred(t); }, limit);
}

bool RtcNodePeer::framesGrow(const QString& key, int count) {
  const int now =
      stats().value(QStringLiteral("tracks")).toObject().value(key).toObject().value(QStringLiteral("frames")).toInt();
  // Strictly more than `count` new frames are needed: from 40 with a count of 10, the track must
  // reach 51. A track not there yet starts from 0. The comparison is repeated on the result
  // because track() also returns when its time runs out.
  return track(key, [&](const QJsonObject& t) { return t.value(QStringLiteral("frames")).toInt() > now + count; })
             .value(QStringLiteral("frames"))
             .toInt() > now + count;
}

QJsonObject RtcNodePeer::statsEntry(const QString& section, const QString& key,
                                    std::function<bool(const QJsonObject&)> pred, std::chrono::milliseconds limit) {
  QJsonObject last;
  waitUntil(
      [&] {
        // One poll is a whole stats() round trip, which can itself last five seconds when no
        // answer comes.
        last = stats().value(section).toObject().value(key).toObject();
        return pred(last);
      },
      limit);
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
  // A missing width reads as 0, so an answer without a picture ends here as well.
  if (!answer || answer->value(QStringLiteral("width")).toInt() <= 0) return std::nullopt;
  Frame f;
  f.width = answer->value(QStringLiteral("width")).toInt();
  f.height = answer->value(QStringLiteral("height")).toInt();
  f.luma = QByteArray::fromBase64(answer->value(QStringLiteral("luma")).toString().toLatin1());
  // Luma is one byte per pixel: a 640 x 360 frame must decode to exactly 230400 bytes, so callers
  // can index it by row and column.
  if (f.luma.size() != qsizetype(f.width) * f.height) return std::nullopt;
  return f;
}

QJsonValue liveKitControl(const QByteArray& method, const QString& name, const QJsonObject& body) {
  // Same CA as the simulator, its own port.
  QNetworkAccessManager nam;
  QNetworkRequest request(QUrl(QStringLiteral("https://%1:7880/__sim/media/%2").arg(simHost(), name)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply = nam.sendCustomRequest(request, method, QJsonDocument(body).toJson());
  EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
  const QByteArray bytes = reply->readAll();
  EXPECT_EQ(reply->error(), QNetworkReply::NoError) << name.toStdString() << ": " << reply->errorString().toStdString() << " "
                                                    << bytes.toStdString();
  reply->deleteLater();
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  // A body that is not valid JSON becomes an empty object, on which toArray() gives an empty list.
  return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

QString mintToken(const QString& identity, const QString& room, const QStringList& extra) {
  QProcess node;
  node.start(QStringLiteral("node"), QStringList{sourceDir() + QStringLiteral("/tools/tenant-sim/livekit/mint-token.js"),
                                                 identity, room, identity} + extra);
  // A timeout is recorded as a failure without ending the function, which still returns whatever
  // was printed.
  EXPECT_TRUE(node.waitForFinished(30000));
  return QString::fromUtf8(node.readAllStandardOutput()).trimmed();
}

// Polls the media server's room list, where the room's name is the meeting id, until the
// participant's reliable data channel is open. A room, participant or channel that is not listed
// yet counts as not open, so this can be called before the person has joined.
bool roomPacketsReach(const QString& meetingId, const QString& identity) {
  return waitUntil([&] {
    for (const QJsonValue& r : liveKitControl("GET", QStringLiteral("rooms")).toArray()) {
      if (r.toObject().value(QStringLiteral("name")).toString() != meetingId) continue;
      for (const QJsonValue& p : r.toObject().value(QStringLiteral("participants")).toArray())
        if (p.toObject().value(QStringLiteral("identity")).toString() == identity)
          return p.toObject().value(QStringLiteral("dataChannels")).toObject().value(QStringLiteral("reliable")).toString() ==
                 QLatin1String("open");
    }
    return false;
  }, std::chrono::seconds(30));
}

}  // namespace testenv
