#pragma once
// The fixture of the LiveKit tests against the simulator: its control plane's media credentials,
// the stand-in media server's control interface, and a real LiveKit client (@livekit/rtc-node,
// tests/support/rtc_node_peer.h) as the other participant.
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

#include "media/media_engine.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/media/meet_screen_sources.h"
#include "tests/support/meet_fixed_provider.h"
#include "tests/support/meet_waiting_guests.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/test_env.h"

namespace livekit_sim {

using namespace tesmo::meet;
using testenv::RtcNodePeer;
using testenv::Sim;

using testenv::FixedProvider;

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

// The stand-in media server's control interface.
inline QJsonValue media(const QByteArray& method, const QString& name, const QJsonObject& body = {}) {
  return testenv::liveKitControl(method, name, body);
}

class LiveKitSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program starts the media's one-time start-up when the meetings page shows, well before
    // a join; these tests join at once, and on a busy two-processor machine that start-up alone
    // (GStreamer's plug-ins, the DTLS certificate) can take as long as the join's own time limit.
    tesmo::media::MediaEngine::waitPrepared(tesmo::media::MediaUse::meeting);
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
    valueOf(testenv::run(host->admit(meetingId, testenv::waitingGuestId(name), true)));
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

using testenv::mintToken;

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
    return peer.track(key, pred, std::chrono::seconds(45));
  }
};

}  // namespace livekit_sim
