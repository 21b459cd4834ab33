#pragma once
// The running program with a signed-in user and a meeting room of theirs on the simulator, for
// the room's tests: the room opened from the meeting link as the system hands it over, a guest
// admitted by the host (their control-plane authority, no media), and the control plane's data
// packets handed to the media server, which carries them to the room. Header-only: each test
// program links the room library itself.
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace testenv {

// Posts to the media server's control endpoint `name`; its JSON answer.
inline QJsonObject mediaCall(const QString& name, const QJsonObject& body) {
  QNetworkAccessManager nam;
  QNetworkRequest request(QUrl(QStringLiteral("https://%1:7880/__sim/media/%2").arg(simHost(), name)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply = nam.post(request, QJsonDocument(body).toJson());
  EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
  const QByteArray bytes = reply->readAll();
  EXPECT_EQ(reply->error(), QNetworkReply::NoError) << name.toStdString() << ": " << bytes.toStdString();
  reply->deleteLater();
  return QJsonDocument::fromJson(bytes).object();
}

template <typename T>
T valueOf(const tesmo::meet::MeetResult<T>& result) {
  EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
  return result.ok() ? result.value() : T{};
}

// The meeting room screen on top of the navigator, if any.
inline tesmo::meet::MeetRoomScreen* roomOnTop() {
  tesmo::Navigator* nav = tesmo::MainApp::navigatorKey();
  if (!nav || !nav->top()) return nullptr;
  return nav->top()->findChild<tesmo::meet::MeetRoomScreen*>();
}

class MeetRoomSimFixture : public ::testing::Test {
 protected:
  explicit MeetRoomSimFixture(QString roomTitle) : roomTitle_(std::move(roomTitle)) {}

  void SetUp() override {
    using namespace tesmo;
    using namespace tesmo::meet;
    resetStores();
    Sim::reset();
    mediaCall(QStringLiteral("reset"), {});
    signInToSim();
    platform::Preferences::instance().setString(QStringLiteral("sip_domain"), simHost() + QStringLiteral(":8443"));
    window.resize(1100, 760);
    app = std::make_unique<MainApp>(&window, &wm, nullptr, &idle);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));
    meet = app->services().meet;
    meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
    meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
      m.iceAddresses = {simHost()};
      m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=silence");
      m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=black");
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
    });
    api = run(meet->api());
    ASSERT_TRUE(api.has_value());
    meetingId = valueOf(run(api->createRoom(roomTitle_, QStringLiteral("instant"), {}, {}))).meetingId;
    valueOf(run(api->client()->hostToken(meetingId)));
  }

  void TearDown() override {
    if (app && app->services().sipService) app->services().sipService->disconnect();
    app.reset();
    for (const std::weak_ptr<tesmo::meet::TesmoMeetClient>& client : roomClients)
      EXPECT_TRUE(waitUntil([&client] { return client.expired(); }));
  }

  // The host's room, opened from the meeting link as the system hands it over.
  tesmo::meet::MeetRoomScreen* openByLink() {
    using tesmo::meet::MeetRoomState;
    app->services().deepLinks->handleLinkArguments(
        {QStringLiteral("tesmo://meet/%1?origin=https://%2:8443").arg(meetingId, simHost())});
    EXPECT_TRUE(waitUntil([] { return roomOnTop() != nullptr; }, std::chrono::seconds(15)));
    tesmo::meet::MeetRoomScreen* screen = roomOnTop();
    if (!screen) return nullptr;
    roomClients.push_back(screen->state()->params().client);
    EXPECT_TRUE(waitUntil([&] { return screen->state()->view() == MeetRoomState::View::room; }, std::chrono::seconds(25)))
        << screen->errorText().toStdString();
    return screen;
  }

  // A guest admitted by the host (no media): their control-plane authority. `guest` is their
  // client, `guestToken` their token and `guestMediaToken` their media credentials.
  tesmo::meet::MeetHostAuth admitGuest(const QString& name) {
    using namespace tesmo::meet;
    const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(simHost())));
    guest = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
    guestToken = valueOf(run(guest->requestJoin(meetingId, name, name + QStringLiteral("@guest.example")))).guestToken;
    QString guestId;
    for (const QJsonValue& room : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
      for (const QJsonValue& w : room.toObject().value(QStringLiteral("waiting")).toArray())
        if (w.toObject().value(QStringLiteral("name")).toString() == name)
          guestId = w.toObject().value(QStringLiteral("participantId")).toString();
    valueOf(run(api->client()->admit(meetingId, guestId, true)));
    // Taking the media credentials puts the guest in the meeting.
    guestMediaToken = valueOf(run(guest->guestToken(meetingId, guestToken)));
    return MeetHostAuth(GuestMeetModeratorAuth{guestToken, name});
  }

  // Hands the data packets whose topic starts with `topicPrefix`, made by the control plane
  // since the last call, to the media server, which carries them to the room (as the control
  // plane publishes them).
  void relayPackets(const QString& topicPrefix) {
    const QJsonObject answer =
        Sim::call("POST", QStringLiteral("/__sim/meet/packets"), {{"meetingId", meetingId}, {"after", lastPacket}});
    for (const QJsonValue& v : answer.value(QStringLiteral("packets")).toArray()) {
      const QJsonObject packet = v.toObject();
      lastPacket = std::max(lastPacket, packet.value(QStringLiteral("seq")).toInt());
      if (!packet.value(QStringLiteral("topic")).toString().startsWith(topicPrefix)) continue;
      QJsonObject body{{"room", meetingId},
                       {"topic", packet.value(QStringLiteral("topic"))},
                       {"payload", QString::fromUtf8(QJsonDocument(packet.value(QStringLiteral("payload")).toObject()).toJson())}};
      // A packet meant for some participants reaches only them.
      if (packet.contains(QStringLiteral("to"))) body.insert(QStringLiteral("destinationIdentities"), packet.value(QStringLiteral("to")));
      mediaCall(QStringLiteral("data"), body);
    }
  }

  QMainWindow window;
  tesmo::QtWindowManager wm{&window};
  IdleSoftphone idle;
  std::unique_ptr<tesmo::MainApp> app;
  tesmo::MeetService* meet = nullptr;
  std::optional<tesmo::meet::MeetApiService> api;
  QString meetingId;
  std::shared_ptr<tesmo::meet::TesmoMeetClient> guest;
  QString guestToken;
  tesmo::meet::MeetToken guestMediaToken;
  int lastPacket = 0;
  std::vector<std::weak_ptr<tesmo::meet::TesmoMeetClient>> roomClients;

 private:
  QString roomTitle_;
};

}  // namespace testenv
