#pragma once
// The running program (MainApp) signed in against the simulator with a meeting that the user
// hosts, guests who ask to join it through the control plane and come in with real LiveKit
// clients (@livekit/rtc-node, or LiveKit's browser client in Chromium), and the meeting opened
// from its link as the system hands it over. A base for the meeting room's tests through the root.
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "media/media_engine.h"
#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/features/meetings/screens/guest_meet_join_screen.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tests/support/browser_participant.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/meet_lobby_settle.h"
#include "tests/support/meet_waiting_guests.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"
#include "tests/support/scroll_into_view.h"

namespace testenv {

template <typename T>
T meetValueOf(const tesmo::meet::MeetResult<T>& result) {
  EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
  return result.ok() ? result.value() : T{};
}

inline tesmo::meet::MeetRoomScreen* meetRoomOnTop() {
  tesmo::Navigator* nav = tesmo::MainApp::navigatorKey();
  if (!nav || !nav->top()) return nullptr;
  return nav->top()->findChild<tesmo::meet::MeetRoomScreen*>();
}

// The join page a meeting link opened, on top of the window, once its lobby is up.
inline tesmo::GuestMeetJoinScreen* meetJoinPageOnTop() {
  tesmo::Navigator* nav = tesmo::MainApp::navigatorKey();
  auto* page = nav ? qobject_cast<tesmo::GuestMeetJoinScreen*>(nav->top()) : nullptr;
  if (!page || page->stage() != tesmo::GuestMeetJoinScreen::Stage::panel || !page->homeView()) return nullptr;
  return page;
}

// Presses the lobby's join button on the join page a meeting link opened (as the user does once
// the preview and choices suit them); false when the lobby did not come up.
inline bool joinFromLinkPage(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QPushButton* join = nullptr;
  const bool ready = waitUntil([&] {
    tesmo::GuestMeetJoinScreen* page = meetJoinPageOnTop();
    join = page ? page->homeView()->primaryButton() : nullptr;
    return join && join->isVisible() && join->isEnabled() && !page->home()->busy();
  }, limit);
  if (!ready || !scrollIntoView(join)) return false;
  QTest::mouseClick(join, Qt::LeftButton);
  return true;
}

class MeetRoomRoot : public ::testing::Test {
 protected:
  // A guest who asked to join: its own client, the token of the request and its participant id.
  struct Guest {
    QString name;
    std::shared_ptr<tesmo::meet::TesmoMeetClient> client;
    QString guestToken;
    QString participantId;
  };

  void SetUp() override {
    resetStores();
    Sim::reset();
    liveKitControl("POST", QStringLiteral("reset"));
    signInToSim();
    // Meeting links of the tenant's own domain open without asking.
    platform::Preferences::instance().setString(QStringLiteral("sip_domain"), simHost() + QStringLiteral(":8443"));
    window.resize(1200, 760);
  }

  void TearDown() override {
    peers.clear();
    browsers.clear();
    waitForLinkLobbyToSettle();
    app.reset();
    // A room's request still on its way when the root went keeps its meeting client until the
    // answer lands.
    for (const std::weak_ptr<tesmo::meet::TesmoMeetClient>& client : roomClients)
      EXPECT_TRUE(waitUntil([&client] { return client.expired(); }));
  }

  // What the user's rooms capture: a tone and a moving ball, silence and a black picture, or a
  // tone on a machine without a camera.
  enum class TestMedia { toneAndBall, quiet, noCamera };

  // The root with test media, and a meeting the user hosts under that title (started, so
  // guests may be let in).
  void launch(const QString& title = QStringLiteral("Planning"), TestMedia media = TestMedia::toneAndBall) {
    using namespace tesmo::meet;
    app = std::make_unique<tesmo::MainApp>(&window, &wm, engine.get(), softphone);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));
    meet = app->services().meet;
    meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
    const bool quiet = media == TestMedia::quiet;
    const bool noCamera = media == TestMedia::noCamera;
    const bool measure = measureRemoteMedia;
    meet->setRoomMediaOverride([quiet, noCamera, measure](LiveKitMediaOptions& m) {
      m.iceAddresses = {simHost()};
      m.microphoneSource = quiet ? QStringLiteral("audiotestsrc is-live=true wave=silence")
                                 : QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
      m.cameraSource = noCamera ? QString()
                       : quiet  ? QStringLiteral("videotestsrc is-live=true pattern=black")
                                : QStringLiteral("videotestsrc is-live=true pattern=ball");
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
      // The room's session measures what it decodes of the others (and still plays it).
      m.measureRemoteMedia = measure;
      m.measureThroughPlayback = measure;
    });
    api = run(meet->api());
    ASSERT_TRUE(api.has_value());
    meetingId = meetValueOf(run(api->createRoom(title, QStringLiteral("instant"), {}, {}))).meetingId;
    meetValueOf(run(api->client()->hostToken(meetingId)));
  }

  // A guest asks to join and waits in the waiting room.
  Guest askToJoin(const QString& name) {
    using namespace tesmo::meet;
    const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(simHost())));
    Guest guest;
    guest.name = name;
    guest.client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
    guest.guestToken =
        meetValueOf(run(guest.client->requestJoin(meetingId, name, name.toLower() + QStringLiteral("@guest.example"))))
            .guestToken;
    guest.participantId = waitingGuestId(name);
    EXPECT_FALSE(guest.participantId.isEmpty()) << name.toStdString();
    return guest;
  }

  // What the control plane holds of a guest's request ("admitted", "declined" or empty).
  QString decisionOf(const Guest& guest) {
    for (const QJsonValue& room : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
      for (const QJsonValue& w : room.toObject().value(QStringLiteral("waiting")).toArray())
        if (w.toObject().value(QStringLiteral("participantId")).toString() == guest.participantId)
          return w.toObject().value(QStringLiteral("decision")).toString();
    return {};
  }

  // A guest let in by the host through the control plane, in the media room with rtc-node;
  // audio: it publishes a tone; options: the peer script's switches.
  RtcNodePeer* joinPeer(const QString& name, bool audio, const QStringList& options = {}) {
    Guest guest = askToJoin(name);
    meetValueOf(run(api->client()->admit(meetingId, guest.participantId, true)));
    const tesmo::meet::MeetToken token = meetValueOf(run(guest.client->guestToken(meetingId, guest.guestToken)));
    peers.push_back(std::make_unique<RtcNodePeer>(token.serverUrl, token.token, options));
    RtcNodePeer* peer = peers.back().get();
    EXPECT_TRUE(peer->waitFor(QStringLiteral("connected")).has_value());
    if (audio) {
      peer->send({{"cmd", "publish"}, {"audio", true}, {"video", false}});
      EXPECT_TRUE(peer->waitFor(QStringLiteral("published")).has_value());
    }
    peerIds.insert(name, guest.participantId);
    guests.insert(name, guest);
    return peer;
  }

  // A guest let in by the host through the control plane, in the media room with LiveKit's
  // browser client (options: as BrowserParticipant::join); null when the browser could not
  // start or join (recorded). `guests` and `peerIds` hold the guest as for joinPeer.
  BrowserParticipant* joinBrowser(const QString& name, const QJsonObject& options = {}) {
    Guest guest = askToJoin(name);
    meetValueOf(run(api->client()->admit(meetingId, guest.participantId, true)));
    const tesmo::meet::MeetToken token = meetValueOf(run(guest.client->guestToken(meetingId, guest.guestToken)));
    peerIds.insert(name, guest.participantId);
    guests.insert(name, guest);
    browsers.push_back(std::make_unique<BrowserParticipant>());
    BrowserParticipant* browser = browsers.back().get();
    if (!browser->ready()) {
      ADD_FAILURE() << browser->startError().toStdString();
      return nullptr;
    }
    browserTokens.insert(name, token);
    return browser->join(token.serverUrl, token.token, options) ? browser : nullptr;
  }

  // The media server's view of a participant of the meeting (empty when it is not there).
  QJsonObject mediaParticipant(const QString& identity) const {
    for (const QJsonValue& r : liveKitControl("GET", QStringLiteral("rooms")).toArray()) {
      if (r.toObject().value(QStringLiteral("name")).toString() != meetingId) continue;
      for (const QJsonValue& p : r.toObject().value(QStringLiteral("participants")).toArray())
        if (p.toObject().value(QStringLiteral("identity")).toString() == identity) return p.toObject();
    }
    return {};
  }

  // Has a joined peer publish its moving picture (of that size) once its publisher connection is
  // up (a track added while that connection still connects may never reach the server); whether
  // the server receives it in time.
  bool publishVideo(RtcNodePeer* peer, const QString& name, QSize size = {320, 180}) {
    const QString identity = peerIds.value(name);
    if (!waitUntil([&] {
          return mediaParticipant(identity).value(QStringLiteral("publisher")).toString() == QStringLiteral("connected");
        }, std::chrono::seconds(20)))
      return false;
    peer->send({{"cmd", "publish"}, {"audio", false}, {"video", true}, {"width", size.width()}, {"height", size.height()}});
    return waitUntil([&] {
      for (const QJsonValue& t : mediaParticipant(identity).value(QStringLiteral("tracks")).toArray())
        if (t.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("video") &&
            t.toObject().value(QStringLiteral("received")).toObject().value(QStringLiteral("packets")).toInt() > 0)
          return true;
      return false;
    }, std::chrono::seconds(20));
  }

  // Opens the meeting from its link and joins it from its lobby; the room once it is up.
  tesmo::meet::MeetRoomScreen* openByLink() {
    using namespace tesmo::meet;
    // The same link again within 2 s is taken for a repeat of the first and dropped.
    if (lastLink.isValid()) EXPECT_TRUE(waitUntil([&] { return lastLink.elapsed() > 2100; }));
    // The program starts the media's one-time start-up when the meetings page shows, long before
    // a working day's first join; here the join follows at once, and on a busy two-processor
    // machine that start-up alone can take the join's whole time limit.
    tesmo::media::MediaEngine::waitPrepared(tesmo::media::MediaUse::meeting);
    lastLink.start();
    app->services().deepLinks->handleLinkArguments(
        {QStringLiteral("tesmo://meet/%1?origin=https://%2:8443").arg(meetingId, simHost())});
    EXPECT_TRUE(joinFromLinkPage());
    EXPECT_TRUE(waitUntil([] { return meetRoomOnTop() != nullptr; }, std::chrono::seconds(15)));
    MeetRoomScreen* screen = meetRoomOnTop();
    if (!screen) return nullptr;
    roomClients.push_back(screen->state()->params().client);
    EXPECT_TRUE(waitUntil([&] { return screen->state()->view() == MeetRoomState::View::room; }, std::chrono::seconds(25)))
        << screen->errorText().toStdString();
    return screen;
  }

  // Set before launch: the rooms measure the remote media (the session's remoteMediaStats).
  bool measureRemoteMedia = false;
  QMainWindow window;
  tesmo::QtWindowManager wm{&window};
  IdleSoftphone idle;
  // The root's softphone (a test may give one that is signed in before launch()).
  tesmo::Softphone* softphone = &idle;
  // The main window's engine, when a test gives one before launch() (its plug-ins, e.g. the
  // video effects, then serve the root as in the program).
  std::unique_ptr<platform::Engine> engine;
  std::unique_ptr<tesmo::MainApp> app;
  tesmo::MeetService* meet = nullptr;
  std::optional<tesmo::meet::MeetApiService> api;
  QString meetingId;
  std::vector<std::unique_ptr<RtcNodePeer>> peers;
  std::vector<std::unique_ptr<BrowserParticipant>> browsers;
  // The media credentials of the guests joinBrowser let in, by name (a browser joins again with them).
  QHash<QString, tesmo::meet::MeetToken> browserTokens;
  QHash<QString, QString> peerIds;
  // The guests that joinPeer let in, by name: their clients and tokens act for them.
  QHash<QString, Guest> guests;
  std::vector<std::weak_ptr<tesmo::meet::TesmoMeetClient>> roomClients;
  QElapsedTimer lastLink;
};

}  // namespace testenv
