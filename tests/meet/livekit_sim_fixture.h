#pragma once
// The fixture of the LiveKit tests against the simulator: its control plane's media credentials,
// the stand-in media server's control interface, and a real LiveKit client (@livekit/rtc-node)
// as the other participant.
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/livekit/livekit_screen_sources.h"
#include "tests/support/test_env.h"

namespace livekit_sim {

using namespace tesmo::meet;
using testenv::Sim;

inline const QString kMediaBase = QStringLiteral("/__sim/media/");

class FixedProvider : public MeetCredentialProvider {
 public:
  explicit FixedProvider(QString token) : token_(std::move(token)) {}
  QCoro::Task<std::optional<QString>> accessToken(bool) override { co_return std::optional<QString>(token_); }

 private:
  QString token_;
};

template <typename T>
T valueOf(const MeetResult<T>& result) {
  EXPECT_TRUE(result.ok()) << result.errorText();
  return result.ok() ? result.value() : T{};
}

inline std::shared_ptr<TesmoMeetClient> clientFor(std::shared_ptr<MeetCredentialProvider> provider = {}) {
  const auto config =
      TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  return std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::move(provider));
}

// The stand-in media server's control interface (same CA, its own port).
inline QJsonValue media(const QByteArray& method, const QString& name, const QJsonObject& body = {}) {
  QNetworkAccessManager nam;
  QNetworkRequest request(QUrl(QStringLiteral("https://%1:7880%2%3").arg(testenv::simHost(), kMediaBase, name)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply = nam.sendCustomRequest(request, method, QJsonDocument(body).toJson());
  EXPECT_TRUE(testenv::waitUntil([reply] { return reply->isFinished(); }));
  const QByteArray bytes = reply->readAll();
  EXPECT_EQ(reply->error(), QNetworkReply::NoError) << name << ": " << reply->errorString() << " " << bytes.toStdString();
  reply->deleteLater();
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// A real LiveKit client in its own process (tools/tenant-sim/livekit/rtc-node-peer.js).
class RtcNodePeer {
 public:
  RtcNodePeer(const QString& url, const QString& token, const QStringList& options = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSL_CERT_FILE"), testenv::simCaFile());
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
                   QStringList{testenv::sourceDir() + QStringLiteral("/tools/tenant-sim/livekit/rtc-node-peer.js"), url, token} + options);
  }
  ~RtcNodePeer() {
    send({{"cmd", "leave"}});
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(2000);
  }
  void send(const QJsonObject& command) {
    process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
  }
  // The first event of that kind (and matching the filter) within the time limit.
  std::optional<QJsonObject> waitFor(const QString& kind, std::function<bool(const QJsonObject&)> match = {},
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::optional<QJsonObject> found;
    testenv::waitUntil(
        [&] {
          for (const QJsonObject& e : events)
            if (e.value(QStringLiteral("event")).toString() == kind && (!match || match(e))) found = e;
          return found.has_value() || process_.state() == QProcess::NotRunning;
        },
        limit);
    if (!found) ADD_FAILURE() << "no " << kind << " event; stderr: " << process_.readAllStandardError().right(2000).toStdString();
    return found;
  }
  // The stats of what arrived from `identity` once `pred` holds for them (or the last ones).
  QJsonObject statsOf(const QString& identity, std::function<bool(const QJsonObject&)> pred) {
    QJsonObject last;
    testenv::waitUntil(
        [&] {
          const qsizetype before = events.size();
          send({{"cmd", "stats"}});
          testenv::waitUntil([&] { return events.size() > before; }, std::chrono::seconds(2));
          last = events.last().value(QStringLiteral("remotes")).toObject().value(identity).toObject();
          return pred(last);
        },
        std::chrono::seconds(20));
    return last;
  }
  // A fresh stats event (empty when none came).
  QJsonObject stats() {
    const qsizetype before = events.size();
    send({{"cmd", "stats"}});
    testenv::waitUntil(
        [&] {
          for (qsizetype i = before; i < events.size(); ++i)
            if (events[i].value(QStringLiteral("event")).toString() == QLatin1String("stats")) return true;
          return false;
        },
        std::chrono::seconds(5));
    for (qsizetype i = events.size() - 1; i >= before; --i)
      if (events[i].value(QStringLiteral("event")).toString() == QLatin1String("stats")) return events[i];
    return {};
  }
  // What the room lists of a publication ("identity/source") once pred holds for it (or the
  // last view of it).
  QJsonObject publication(const QString& key, std::function<bool(const QJsonObject&)> pred,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return statsEntry(QStringLiteral("publications"), key, pred, limit);
  }
  // What arrived of a subscribed track ("identity/source") once pred holds (or the last view).
  QJsonObject track(const QString& key, std::function<bool(const QJsonObject&)> pred,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return statsEntry(QStringLiteral("tracks"), key, [&](const QJsonObject& t) { return !t.isEmpty() && pred(t); }, limit);
  }
  // Whether more than `count` further frames of a subscribed track arrive.
  bool framesGrow(const QString& key, int count) {
    const int now = stats().value(QStringLiteral("tracks")).toObject().value(key).toObject().value(QStringLiteral("frames")).toInt();
    return track(key, [&](const QJsonObject& t) { return t.value(QStringLiteral("frames")).toInt() > now + count; })
               .value(QStringLiteral("frames")).toInt() > now + count;
  }
  QList<QJsonObject> events;

 private:
  QJsonObject statsEntry(const QString& section, const QString& key, std::function<bool(const QJsonObject&)> pred,
                         std::chrono::milliseconds limit) {
    QJsonObject last;
    testenv::waitUntil(
        [&] {
          last = stats().value(section).toObject().value(key).toObject();
          return pred(last);
        },
        limit);
    return last;
  }
  QProcess process_;
};

class LiveKitSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::reset();
    media("POST", QStringLiteral("reset"));
    Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "alice"}, {"token", "tk-alice"}});
    host = clientFor(std::make_shared<FixedProvider>(QStringLiteral("tk-alice")));
    meetingId = valueOf(testenv::run(host->createRoom(QStringLiteral("Planning"), QStringLiteral("instant"), {}, {}))).meetingId;
    hostToken = valueOf(testenv::run(host->hostToken(meetingId)));
  }

  // A guest admitted by the host, with its media credentials.
  MeetToken admittedGuest(const QString& name) {
    auto guest = clientFor();
    const QString guestToken =
        valueOf(testenv::run(guest->requestJoin(meetingId, name, name.toLower() + QStringLiteral("@guest.example"))))
            .guestToken;
    QString guestId;
    for (const QJsonValue& room : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
      for (const QJsonValue& w : room.toObject().value(QStringLiteral("waiting")).toArray())
        if (w.toObject().value(QStringLiteral("name")).toString() == name)
          guestId = w.toObject().value(QStringLiteral("participantId")).toString();
    valueOf(testenv::run(host->admit(meetingId, guestId, true)));
    return valueOf(testenv::run(guest->guestToken(meetingId, guestToken)));
  }

  static LiveKitMediaOptions testMedia() {
    LiveKitMediaOptions m;
    m.iceAddresses = {testenv::simHost()};
    m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
    m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
    m.measureRemoteMedia = true;
    // The tone arrives unprocessed (its level is measured).
    m.audioProcessing = MeetAudioProcessingOptions::all(false);
    m.devices = std::make_shared<MeetTestDeviceCatalog>();
    return m;
  }

  MeetRoomConnectOptions optionsFor(const MeetToken& token, bool mic = false, bool camera = false) const {
    MeetRoomConnectOptions o;
    o.credentials = MeetRoomCredentials{token.serverUrl, token.token};
    o.microphone = mic;
    o.camera = camera;
    o.displayName = QStringLiteral("Alice");
    return o;
  }

  // Connects and records every state the session went through.
  QList<MeetConnectionState> join(LiveKitMeetRoomSession& session, const MeetRoomConnectOptions& options,
                                  MeetResult<MeetDone>* outcome = nullptr) {
    QList<MeetConnectionState> states;
    const auto watch = QObject::connect(&session, &MeetRoomSession::changed, &session, [&session, &states] {
      if (states.isEmpty() || states.last() != session.connectionState()) states << session.connectionState();
    });
    const auto result = testenv::run(session.connectRoom(options));
    QObject::disconnect(watch);
    if (outcome) *outcome = result;
    else EXPECT_TRUE(result.ok()) << result.errorText() << " " << (session.failure() ? session.failure()->cause : QString());
    return states;
  }

  QJsonObject participantIn(const QString& identity) {
    for (const QJsonValue& room : media("GET", QStringLiteral("rooms")).toArray())
      for (const QJsonValue& p : room.toObject().value(QStringLiteral("participants")).toArray())
        if (p.toObject().value(QStringLiteral("identity")).toString() == identity) return p.toObject();
    return {};
  }

  std::shared_ptr<TesmoMeetClient> host;
  QString meetingId;
  MeetToken hostToken;
};

// A room access token minted with the simulator's key (for permissions the control plane does
// not hand out).
inline QString mintToken(const QString& identity, const QString& room, const QStringList& extra) {
  QProcess node;
  node.start(QStringLiteral("node"), QStringList{testenv::sourceDir() + QStringLiteral("/tools/tenant-sim/livekit/mint-token.js"),
                                                 identity, room, identity} + extra);
  EXPECT_TRUE(node.waitForFinished(30000));
  return QString::fromUtf8(node.readAllStandardOutput()).trimmed();
}

class LiveKitMediaSimTest : public LiveKitSimTest {
 protected:
  // The test devices; voice processing all on (as the meeting screens) or off (a test tone
  // arrives at its own level: noise suppression takes a steady tone for noise).
  static LiveKitMediaOptions deviceMedia(bool processing) {
    LiveKitMediaOptions m = testMedia();
    m.audioProcessing = MeetAudioProcessingOptions::all(processing);
    m.devices = std::shared_ptr<MeetDeviceCatalog>(MeetTestDeviceCatalog::withDefaults());
    return m;
  }
  // Our track of a source as the stand-in sees it (empty when there is none).
  QJsonObject trackOf(const QString& identity, const QString& source) {
    for (const QJsonValue& t : participantIn(identity).value(QStringLiteral("tracks")).toArray())
      if (t.toObject().value(QStringLiteral("source")).toString() == source) return t.toObject();
    return {};
  }
  QJsonObject waitForTrack(const QString& identity, const QString& source, std::function<bool(const QJsonObject&)> pred) {
    QJsonObject last;
    testenv::waitUntil(
        [&] {
          last = trackOf(identity, source);
          return !last.isEmpty() && pred(last);
        },
        std::chrono::seconds(45));
    return last;
  }
  // What the real client receives of our track of that source, once pred holds.
  static QJsonObject seenBy(RtcNodePeer& peer, const QString& key, std::function<bool(const QJsonObject&)> pred) {
    QJsonObject last;
    testenv::waitUntil(
        [&] {
          const qsizetype before = peer.events.size();
          peer.send({{"cmd", "stats"}});
          testenv::waitUntil([&] { return peer.events.size() > before; }, std::chrono::seconds(3));
          last = peer.events.last().value(QStringLiteral("tracks")).toObject().value(key).toObject();
          return !last.isEmpty() && pred(last);
        },
        std::chrono::seconds(45));
    return last;
  }
};

}  // namespace livekit_sim
