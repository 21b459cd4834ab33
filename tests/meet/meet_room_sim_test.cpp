// The meeting room as the running program has it, against the simulator's control plane and
// its LiveKit stand-in with real LiveKit clients (@livekit/rtc-node) as the other people: a
// meeting link opens the room, which shows who is there and plays what they send; leaving,
// the room ending, being removed and a dropped signal, each as the user is told; a phone call
// through Kamailio pauses and restores the meeting's microphone and camera. And the room's
// repair loads, counted on the simulator: a burst of speaking changes loads nothing, a burst
// of people joining loads at most twice, and a policy a packet brought is not replaced by an
// older one a load read.
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/state/meet_room_whiteboard.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tests/support/fake_meet_session.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/meet_fixed_provider.h"
#include "tests/support/meet_lobby_settle.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/meet_waiting_guests.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/signed_in_root.h"
#include "tesmo_desktop/core/session/session_service.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::meetRoomOnTop;

QJsonValue media(const QByteArray& method, const QString& name, const QJsonObject& body = {}) {
  QNetworkAccessManager nam;
  QNetworkRequest request(QUrl(QStringLiteral("https://%1:7880/__sim/media/%2").arg(testenv::simHost(), name)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply = nam.sendCustomRequest(request, method, QJsonDocument(body).toJson());
  EXPECT_TRUE(testenv::waitUntil([reply] { return reply->isFinished(); }));
  const QByteArray bytes = reply->readAll();
  EXPECT_EQ(reply->error(), QNetworkReply::NoError) << name.toStdString() << ": " << bytes.toStdString();
  reply->deleteLater();
  const QJsonDocument doc = QJsonDocument::fromJson(bytes);
  return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

template <typename T>
T valueOf(const MeetResult<T>& result) {
  EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
  return result.ok() ? result.value() : T{};
}

// Answers the room's questions as the test says.
class ScriptedPrompts : public MeetRoomPrompts {
 public:
  std::optional<LeaveChoice> leave = LeaveChoice::leave;
  int leaveAsked = 0;
  QCoro::Task<std::optional<LeaveChoice>> askLeave() override {
    ++leaveAsked;
    co_return leave;
  }
  int captureAsked = 0;
  QCoro::Task<CaptureChoice> askCapture(QString, QString) override {
    ++captureAsked;
    co_return CaptureChoice::proceed;
  }
  QCoro::Task<std::optional<QString>> askMediaRequest(QString, QString, QDateTime) override {
    co_return std::optional<QString>(QStringLiteral("rejected"));
  }
};

class MeetRoomSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    media("POST", QStringLiteral("reset"));
    testenv::signInToSim();
    platform::Preferences::instance().setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
    window.resize(920, 660);
  }
  void TearDown() override {
    peers.clear();
    if (app && app->services().sipService) app->services().sipService->disconnect();
    testenv::waitForLinkLobbyToSettle();
    app.reset();
    // A room's request still on its way when the root went keeps its meeting client until the
    // answer lands; a client freed before then aborts it, and the aborted request lets go of
    // the client's network manager at the next turn of the event loop (the test program's exit
    // runs what is left queued).
    for (const std::weak_ptr<TesmoMeetClient>& client : roomClients)
      EXPECT_TRUE(testenv::waitUntil([&client] { return client.expired(); }));
  }

  // The root, with test media for its meeting rooms.
  void launch(tesmo::Softphone* softphone) {
    app = std::make_unique<MainApp>(&window, &wm, nullptr, softphone);
    window.show();
    ASSERT_TRUE(testenv::waitUntil([&] { return window.isVisible() && app->isHomeReady(); }));
    meet = app->services().meet;
    // No devices: the sources below. (With the test catalog's speakers chosen, nothing that
    // arrives from the others is measured.)
    meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
    meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
      m.iceAddresses = {testenv::simHost()};
      m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
      m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
      m.measureRemoteMedia = true;
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
    });
    meet->setRoomEventHook([this](const MeetEvent& e) { events << e; });
    api = testenv::run(meet->api());
    ASSERT_TRUE(api.has_value());
    meetingId = valueOf(testenv::run(api->createRoom(QStringLiteral("Planning"), QStringLiteral("instant"), {}, {}))).meetingId;
    // The host starts the meeting (only a host who is in it admits guests); the room takes the
    // same place again when the link opens it.
    valueOf(testenv::run(api->client()->hostToken(meetingId)));
  }

  // A guest admitted by alice, joined with @livekit/rtc-node and sending a tone.
  testenv::RtcNodePeer* joinPeer(const QString& name) {
    const auto config =
        TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
    auto guest = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
    const QString guestToken = valueOf(testenv::run(guest->requestJoin(meetingId, name, name + QStringLiteral("@guest.example")))).guestToken;
    const QString guestId = testenv::waitingGuestId(name);
    valueOf(testenv::run(api->client()->admit(meetingId, guestId, true)));
    const MeetToken token = valueOf(testenv::run(guest->guestToken(meetingId, guestToken)));
    peers.push_back(std::make_unique<testenv::RtcNodePeer>(token.serverUrl, token.token));
    testenv::RtcNodePeer* peer = peers.back().get();
    EXPECT_TRUE(peer->waitFor(QStringLiteral("connected")).has_value());
    peer->send({{"cmd", "publish"}, {"audio", true}, {"video", false}});
    EXPECT_TRUE(peer->waitFor(QStringLiteral("published")).has_value());
    peerIds.insert(name, guestId);
    return peer;
  }

  // Opens the meeting from its link as the system hands it over; the room once it is up.
  MeetRoomScreen* openByLink() {
    // The same link again within 2 s is taken for a repeat of the first and dropped.
    if (lastLink.isValid()) EXPECT_TRUE(testenv::waitUntil([&] { return lastLink.elapsed() > 2100; }));
    lastLink.start();
    app->services().deepLinks->handleLinkArguments(
        {QStringLiteral("tesmo://meet/%1?origin=https://%2:8443").arg(meetingId, testenv::simHost())});
    // The link opens the meeting's lobby; the user joins from it.
    EXPECT_TRUE(testenv::joinFromLinkPage());
    EXPECT_TRUE(testenv::waitUntil([] { return meetRoomOnTop() != nullptr; }, std::chrono::seconds(15)))
        << [] {
             Navigator* nav = MainApp::navigatorKey();
             std::string out = nav ? std::to_string(nav->routeCount()) + " routes, top: " : "no navigator";
             if (nav && nav->top()) out += nav->top()->metaObject()->className() + std::string(" ") + nav->top()->objectName().toStdString();
             return out;
           }();
    MeetRoomScreen* screen = meetRoomOnTop();
    if (!screen) return nullptr;
    screen->state()->setPrompts(&prompts);
    roomClients.push_back(screen->state()->params().client);
    EXPECT_TRUE(testenv::waitUntil([&] { return screen->state()->view() == MeetRoomState::View::room; },
                                   std::chrono::seconds(25)))
        << screen->errorText().toStdString();
    return screen;
  }

  bool sawEvent(MeetEventKind kind, std::optional<MeetConnectionState> state = std::nullopt) const {
    for (const MeetEvent& e : events)
      if (e.kind == kind && (!state || e.state == *state) && e.meetingId == meetingId) return true;
    return false;
  }

  QMainWindow window;
  QtWindowManager wm{&window};
  testenv::IdleSoftphone idle;
  std::unique_ptr<MainApp> app;
  MeetService* meet = nullptr;
  std::optional<MeetApiService> api;
  QString meetingId;
  std::vector<std::unique_ptr<testenv::RtcNodePeer>> peers;
  QHash<QString, QString> peerIds;
  QList<MeetEvent> events;
  ScriptedPrompts prompts;
  QElapsedTimer lastLink;
  std::vector<std::weak_ptr<TesmoMeetClient>> roomClients;
};

TEST_F(MeetRoomSimTest, AMeetingLinkOpensTheRoomWithEveryoneInItAndLeavingClosesIt) {
  launch(&idle);
  joinPeer(QStringLiteral("Bo"));
  joinPeer(QStringLiteral("Cy"));
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(meet->meetingLive());
  EXPECT_TRUE(sawEvent(MeetEventKind::connection, MeetConnectionState::connected));
  EXPECT_TRUE(sawEvent(MeetEventKind::timer));
  // Everyone, with the names they published.
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->participantNames().size() == 3; }))
      << screen->participantNames().join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(screen->participantNames().contains(QStringLiteral("Bo")));
  EXPECT_TRUE(screen->participantNames().contains(QStringLiteral("Cy")));
  // Their tones arrive.
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(screen->state()->session());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(testenv::waitUntil(
      [&] {
        int heard = 0;
        for (const LiveKitRemoteMediaStats& s : session->remoteMediaStats())
          if (s.audioBuffers > 20 && s.audioLevelDb > -40) ++heard;
        return heard == 2;
      },
      std::chrono::seconds(45)))  // generous: the machine may be busy
      << [&] {
           std::string out = "state " + std::to_string(int(session->connectionState())) + ", " +
                             std::to_string(session->participants().size()) + " people: ";
           for (const MeetRoomParticipant& p : session->participants())
             out += p.identity.toStdString() + (p.mic ? " with" : " without") + " a microphone track; ";
           for (const LiveKitRemoteMediaStats& s : session->remoteMediaStats())
             out += s.participantIdentity.toStdString() + ": " + std::to_string(s.audioBuffers) + " buffers at " +
                    std::to_string(s.audioLevelDb) + " dB; ";
           return out;
         }();
  // A third guest joins: one notice, by the name the guest published.
  joinPeer(QStringLiteral("Di"));
  ASSERT_TRUE(testenv::waitUntil([&] {
    const auto& n = screen->state()->notices();
    return !n.isEmpty() && n.first().message == QStringLiteral("Di joined");
  }));

  // Leave: the room says goodbye to the media server, reports it and closes.
  const QString me = screen->state()->selfParticipantId();
  screen->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"))->click();
  ASSERT_TRUE(testenv::waitUntil([] { return meetRoomOnTop() == nullptr; }));
  EXPECT_EQ(prompts.leaveAsked, 1);  // the host is asked whether to end it for everyone
  EXPECT_TRUE(sawEvent(MeetEventKind::connection, MeetConnectionState::disconnected));
  EXPECT_FALSE(meet->meetingLive());
  EXPECT_TRUE(peers.front()->waitFor(QStringLiteral("participant"), [&me](const QJsonObject& e) {
    return !e.value(QStringLiteral("connected")).toBool(true) && e.value(QStringLiteral("identity")).toString() == me;
  }).has_value());
}

TEST_F(MeetRoomSimTest, TheRoomSaysWhyItEndedAndRidesOutADroppedSignal) {
  launch(&idle);
  joinPeer(QStringLiteral("Bo"));
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  const QString me = screen->state()->selfParticipantId();

  // The signal drops: reconnecting, then back in the room without an error.
  media("POST", QStringLiteral("drop"), {{"room", meetingId}, {"identity", me}});
  ASSERT_TRUE(testenv::waitUntil([&] { return sawEvent(MeetEventKind::connection, MeetConnectionState::reconnecting); }));
  ASSERT_TRUE(testenv::waitUntil([&] {
    return screen->state()->session()->connectionState() == MeetConnectionState::connected;
  }, std::chrono::seconds(20)));
  EXPECT_EQ(screen->state()->view(), MeetRoomState::View::room);
  EXPECT_FALSE(screen->state()->fatal().has_value());

  // Removed by the server.
  media("POST", QStringLiteral("remove"), {{"room", meetingId}, {"identity", me}});
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->state()->view() == MeetRoomState::View::error; }));
  EXPECT_EQ(screen->errorText(), QStringLiteral("You were removed from the meeting."));
  EXPECT_TRUE(sawEvent(MeetEventKind::failure));
  EXPECT_FALSE(meet->meetingLive());
  screen->findChild<QPushButton*>(QStringLiteral("meetRoomBack"))->click();
  ASSERT_TRUE(testenv::waitUntil([] { return meetRoomOnTop() == nullptr; }));

  // The room ends while we are in it.
  events.clear();
  screen = openByLink();
  ASSERT_NE(screen, nullptr);
  media("POST", QStringLiteral("end"), {{"room", meetingId}});
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->state()->view() == MeetRoomState::View::error; }));
  EXPECT_EQ(screen->errorText(), QStringLiteral("The meeting has ended."));
  EXPECT_EQ(screen->state()->fatal()->code, MeetFailureCode::roomEnded);
}

// The room's own question on screen: the host clicks Leave, answers "Just leave" in the dialog,
// and the room closes.
TEST_F(MeetRoomSimTest, TheLeaveQuestionOnScreenIsAnsweredAndTheHostLeaves) {
  launch(&idle);
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  screen->state()->setPrompts(screen);
  screen->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"))->click();
  QDialog* question = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    question = screen->findChild<QDialog*>(QStringLiteral("meetRoomQuestion"));
    return question && question->isVisible();
  }));
  QPushButton* justLeave = nullptr;
  for (QPushButton* b : question->findChildren<QPushButton*>())
    if (b->text() == QLatin1String("Just leave")) justLeave = b;
  ASSERT_NE(justLeave, nullptr);
  justLeave->click();
  ASSERT_TRUE(testenv::waitUntil([] { return meetRoomOnTop() == nullptr; }));
  EXPECT_TRUE(sawEvent(MeetEventKind::connection, MeetConnectionState::disconnected));
}

TEST_F(MeetRoomSimTest, EndForEveryoneThatFailsSaysSoAndKeepsTheHostInTheMeeting) {
  launch(&idle);
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  prompts.leave = MeetRoomPrompts::LeaveChoice::end;
  const QString endPath = QStringLiteral("/meet/api/v1/rooms/%1/end").arg(meetingId);
  Sim::answer({{"path", endPath}, {"status", 500}, {"body", QJsonObject{{"message", "try later"}}}, {"count", 1}});
  testenv::run(screen->state()->leave());
  EXPECT_EQ(screen->lastToast(), QStringLiteral("Could not end the meeting for everyone."));
  EXPECT_FALSE(screen->state()->leaving());
  EXPECT_EQ(screen->state()->view(), MeetRoomState::View::room);
  EXPECT_FALSE(sawEvent(MeetEventKind::connection, MeetConnectionState::disconnected));

  // Dismissing the question does nothing at all.
  prompts.leave.reset();
  testenv::run(screen->state()->leave());
  EXPECT_FALSE(screen->state()->leaving());

  prompts.leave = MeetRoomPrompts::LeaveChoice::end;
  testenv::run(screen->state()->leave());
  ASSERT_TRUE(testenv::waitUntil([] { return meetRoomOnTop() == nullptr; }));
  bool ended = false;
  for (const QJsonValue& room : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    if (room.toObject().value(QStringLiteral("meetingId")).toString() == meetingId)
      ended = room.toObject().value(QStringLiteral("status")).toString() == QLatin1String("ended");
  EXPECT_TRUE(ended);
  int disconnected = 0;
  for (const MeetEvent& e : events)
    if (e.kind == MeetEventKind::connection && e.state == MeetConnectionState::disconnected) ++disconnected;
  EXPECT_EQ(disconnected, 2);  // the session's own change and the leave's
}

TEST_F(MeetRoomSimTest, APhoneCallPausesTheMeetingsMicrophoneAndCameraAndRestoresThem) {
  qputenv("TESMO_ICE_ADDRESSES", testenv::simHost().toUtf8());
  launch(nullptr);
  SipService* sip = app->services().sipService;
  ASSERT_NE(sip, nullptr);
  ASSERT_TRUE(testenv::registerWithSim(sip));
  // The shell's first loads find the session gone on the simulator and sign in again silently;
  // a link opened meanwhile would look the meeting up with the old cookie.
  QSignalSpy relogin(app->services().session, &SessionService::reloginFinished);
  testenv::showShell(*app);
  testenv::waitUntil([&] { return relogin.count() > 0; }, std::chrono::seconds(10));
  QStringList notices;
  QObject::connect(sip, &SipService::mediaInterruption, [&](const tesmo::MeetMediaInterruption& n) {
    notices << (n.kind == tesmo::MeetMediaInterruptionKind::began ? QStringLiteral("began") : QStringLiteral("ended"));
  });
  testenv::SipFarParty far;
  far.autoAnswer = true;
  ASSERT_TRUE(far.start());

  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetRoomState* room = screen->state();
  ASSERT_FALSE(testenv::run(room->setSourceEnabled(MeetMediaSourceKind::camera, true)).has_value());
  ASSERT_TRUE(testenv::waitUntil([&] { return room->microphoneEnabled() && room->cameraEnabled(); }));

  ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
  ASSERT_TRUE(testenv::waitUntil([&] { return !room->microphoneEnabled() && !room->cameraEnabled(); }));
  EXPECT_TRUE(room->mediaInterrupted());
  EXPECT_TRUE(testenv::waitUntil(
      [&] { return screen->lastToast() == QStringLiteral("Meeting microphone and camera paused for the phone call."); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); },
                                 std::chrono::seconds(8)));
  sip->hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return room->microphoneEnabled() && room->cameraEnabled(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(room->mediaInterrupted());
  EXPECT_TRUE(testenv::waitUntil([&] { return screen->lastToast() == QStringLiteral("Meeting microphone and camera restored."); }));
  int interruptions = 0;
  for (const MeetEvent& e : events)
    if (e.kind == MeetEventKind::mediaInterruption) ++interruptions;
  // One event for every notice of the phone (which starts with the call and ends with it).
  ASSERT_GE(notices.size(), 2);
  EXPECT_EQ(notices.first(), QStringLiteral("began"));
  EXPECT_EQ(notices.last(), QStringLiteral("ended"));
  EXPECT_EQ(interruptions, notices.size()) << notices.join(QLatin1Char(' ')).toStdString();
  far.stop();
  qunsetenv("TESMO_ICE_ADDRESSES");
}

// An outgoing phone call that rings is a call under way: the meeting's microphone and camera
// stay paused from the dial to the hang-up, through the ringing and the answer.
TEST_F(MeetRoomSimTest, AnOutgoingCallKeepsTheMeetingPausedWhileItRings) {
  qputenv("TESMO_ICE_ADDRESSES", testenv::simHost().toUtf8());
  launch(nullptr);
  SipService* sip = app->services().sipService;
  ASSERT_NE(sip, nullptr);
  ASSERT_TRUE(testenv::registerWithSim(sip));
  QSignalSpy relogin(app->services().session, &SessionService::reloginFinished);
  testenv::showShell(*app);
  testenv::waitUntil([&] { return relogin.count() > 0; }, std::chrono::seconds(10));
  QStringList notices;
  QObject::connect(sip, &SipService::mediaInterruption, [&](const tesmo::MeetMediaInterruption& n) {
    notices << (n.kind == tesmo::MeetMediaInterruptionKind::began ? QStringLiteral("began") : QStringLiteral("ended"));
  });
  QList<CallStatus> statuses;
  QObject::connect(sip, &SipService::callEvent, [&](const CallEvent& e) { statuses << e.status; });
  testenv::SipFarParty far;
  ASSERT_TRUE(far.start());

  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetRoomState* room = screen->state();
  ASSERT_TRUE(testenv::waitUntil([&] { return room->microphoneEnabled(); }));

  ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
  // It rings at the far end (our call's status is idle then).
  ASSERT_TRUE(testenv::waitUntil([&] { return far.incomingCalls == 1; }, std::chrono::seconds(8)));
  ASSERT_TRUE(testenv::waitUntil([&] { return statuses.contains(CallStatus::idle); }, std::chrono::seconds(8)));
  // Still paused a moment into the ringing.
  EXPECT_FALSE(testenv::waitUntil([&] { return room->microphoneEnabled() || !room->mediaInterrupted(); },
                                  std::chrono::milliseconds(1500)));
  EXPECT_EQ(notices, QStringList{QStringLiteral("began")});
  ASSERT_TRUE(far.answer());
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); },
                                 std::chrono::seconds(8)));
  EXPECT_FALSE(room->microphoneEnabled());
  EXPECT_TRUE(room->mediaInterrupted());
  sip->hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return room->microphoneEnabled(); }, std::chrono::seconds(10)));
  EXPECT_EQ(notices, (QStringList{QStringLiteral("began"), QStringLiteral("ended")}));
  far.stop();
  qunsetenv("TESMO_ICE_ADDRESSES");
}

// While a full rejoin brings the media back, the controls keep the user's choices, and a phone
// call that starts meanwhile pauses them as any other: the rejoin publishes them paused.
TEST_F(MeetRoomSimTest, DuringAFullRejoinTheControlsKeepTheChoicesAndAPhoneCallPausesThem) {
  launch(&idle);
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetRoomState* room = screen->state();
  ASSERT_FALSE(testenv::run(room->setSourceEnabled(MeetMediaSourceKind::camera, true)).has_value());
  ASSERT_TRUE(testenv::waitUntil([&] { return room->microphoneEnabled() && room->cameraEnabled(); }));
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(room->session());
  ASSERT_NE(session, nullptr);
  const QString me = room->selfParticipantId();

  // The moment the rejoin has nothing published yet: what the controls show then, and a phone
  // call that starts right then.
  bool armed = false;
  std::optional<std::pair<bool, bool>> shownWhileRejoining;
  QObject::connect(session, &MeetRoomSession::changed, screen, [&] {
    if (!armed || shownWhileRejoining || session->microphoneEnabled() || session->cameraEnabled()) return;
    shownWhileRejoining = std::make_pair(room->microphoneEnabled(), room->cameraEnabled());
    meet->handleMediaInterruption(tesmo::MeetMediaInterruption::phoneCallBegan());
  });
  armed = true;
  // The server asks for a full reconnect.
  media("POST", QStringLiteral("leave"), {{"room", meetingId}, {"identity", me}, {"action", "reconnect"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return shownWhileRejoining.has_value(); }, std::chrono::seconds(15)));
  EXPECT_TRUE(shownWhileRejoining->first);
  EXPECT_TRUE(shownWhileRejoining->second);

  // Back in the room: the microphone and camera are published paused, and stay so.
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->connectionState() == MeetConnectionState::connected && room->mediaInterrupted();
  }, std::chrono::seconds(40)));
  QJsonArray tracks;
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (const QJsonValue& r : media("GET", QStringLiteral("rooms")).toArray())
      for (const QJsonValue& p : r.toObject().value(QStringLiteral("participants")).toArray())
        if (p.toObject().value(QStringLiteral("identity")).toString() == me)
          tracks = p.toObject().value(QStringLiteral("tracks")).toArray();
    return tracks.size() >= 2;
  }, std::chrono::seconds(20)));
  // None of them is unmuted, a while on either.
  QString unmuted;
  EXPECT_FALSE(testenv::waitUntil([&] {
    for (const QJsonValue& r : media("GET", QStringLiteral("rooms")).toArray())
      for (const QJsonValue& p : r.toObject().value(QStringLiteral("participants")).toArray())
        if (p.toObject().value(QStringLiteral("identity")).toString() == me)
          for (const QJsonValue& t : p.toObject().value(QStringLiteral("tracks")).toArray())
            if (!t.toObject().value(QStringLiteral("muted")).toBool())
              unmuted = QString::fromUtf8(QJsonDocument(t.toObject()).toJson());
    return !unmuted.isEmpty();
  }, std::chrono::milliseconds(500)))
      << unmuted.toStdString();
  EXPECT_FALSE(session->microphoneEnabled());
  EXPECT_FALSE(session->cameraEnabled());

  // The call ends: both come back.
  meet->handleMediaInterruption(tesmo::MeetMediaInterruption::phoneCallEnded());
  EXPECT_TRUE(testenv::waitUntil([&] { return session->microphoneEnabled() && session->cameraEnabled(); },
                                 std::chrono::seconds(10)));
}

// The stage's tile of the participant with that name (none when not on screen).
MeetParticipantTile* tileOf(MeetRoomScreen* screen, const QString& name) {
  for (const QString& key : screen->stage()->shownKeys()) {
    MeetParticipantTile* tile = screen->stage()->tile(key);
    if (tile && !tile->screenShare() && tile->state().participant.name == name) return tile;
  }
  return nullptr;
}

// How many sampled pixels of two pictures of a tile differ (a coarse grid over the whole tile).
int changedSamples(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return -1;
  int changed = 0;
  for (int y = a.height() / 20; y < a.height(); y += a.height() / 10)
    for (int x = a.width() / 20; x < a.width(); x += a.width() / 10)
      if (a.pixel(x, y) != b.pixel(x, y)) ++changed;
  return changed;
}

// What the media server lists of a participant (empty when it is not in the room).
QJsonObject serverParticipant(const QString& room, const QString& identity) {
  for (const QJsonValue& r : media("GET", QStringLiteral("rooms")).toArray()) {
    if (r.toObject().value(QStringLiteral("name")).toString() != room) continue;
    for (const QJsonValue& p : r.toObject().value(QStringLiteral("participants")).toArray())
      if (p.toObject().value(QStringLiteral("identity")).toString() == identity) return p.toObject();
  }
  return {};
}

// Has a peer publish its moving picture once its publisher connection is up (a track added
// while that connection still connects may never reach the server), and waits until the
// server receives it.
void publishVideo(testenv::RtcNodePeer* peer, const QString& room, const QString& identity) {
  ASSERT_TRUE(testenv::waitUntil([&] {
    return serverParticipant(room, identity).value(QStringLiteral("publisher")).toString() == QStringLiteral("connected");
  }, std::chrono::seconds(20))) << identity.toStdString();
  peer->send({{"cmd", "publish"}, {"audio", false}, {"video", true}});
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (const QJsonValue& t : serverParticipant(room, identity).value(QStringLiteral("tracks")).toArray())
      if (t.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("video") &&
          t.toObject().value(QStringLiteral("received")).toObject().value(QStringLiteral("packets")).toInt() > 0)
        return true;
    return false;
  }, std::chrono::seconds(20))) << identity.toStdString() << " publishes no video";
}

// What the media server forwards to `subscriber` of the video that `publisher` sends.
QJsonObject forwardedVideo(const QString& room, const QString& subscriber, const QString& publisher) {
  for (const QJsonValue& r : media("GET", QStringLiteral("rooms")).toArray()) {
    if (r.toObject().value(QStringLiteral("name")).toString() != room) continue;
    for (const QJsonValue& p : r.toObject().value(QStringLiteral("participants")).toArray()) {
      if (p.toObject().value(QStringLiteral("identity")).toString() != subscriber) continue;
      for (const QJsonValue& s : p.toObject().value(QStringLiteral("subscriptions")).toArray())
        if (s.toObject().value(QStringLiteral("publisher")).toString() == publisher &&
            s.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("video"))
          return s.toObject();
    }
  }
  return {};
}

TEST_F(MeetRoomSimTest, TilesShowThePeersMovingPicturesAndTheSpeakerIsLit) {
  launch(&idle);
  // Room for a pinned tile at least twice the strip's below the join page's header (the user
  // makes the window taller).
  wm.setResizable(true);
  wm.setMaximumSize(QSize(4000, 4000));
  window.resize(920, 760);
  ASSERT_TRUE(testenv::waitUntil([&] { return window.size() == QSize(920, 760); }));
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"));
  testenv::RtcNodePeer* cy = joinPeer(QStringLiteral("Cy"));
  // Both send a moving picture; only Bo's tone is on.
  cy->send({{"cmd", "tone"}, {"on", false}});
  ASSERT_TRUE(cy->waitFor(QStringLiteral("tone")).has_value());
  publishVideo(bo, meetingId, peerIds.value(QStringLiteral("Bo")));
  publishVideo(cy, meetingId, peerIds.value(QStringLiteral("Cy")));
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(screen->stage(), nullptr);
  // A grid of three: the two peers with their video, the own camera tile with the avatar.
  ASSERT_TRUE(testenv::waitUntil([&] {
    MeetParticipantTile* b = tileOf(screen, QStringLiteral("Bo"));
    MeetParticipantTile* c = tileOf(screen, QStringLiteral("Cy"));
    return screen->stage()->shownKeys().size() == 3 && b && b->showsVideo() && c && c->showsVideo();
  }, std::chrono::seconds(30))) << screen->stage()->shownKeys().join(QStringLiteral(", ")).toStdString();
  MeetParticipantTile* b = tileOf(screen, QStringLiteral("Bo"));
  MeetParticipantTile* c = tileOf(screen, QStringLiteral("Cy"));
  EXPECT_EQ(b->size(), c->size());
  EXPECT_NEAR(double(b->width()) / b->height(), 16.0 / 9.0, 0.02);

  // Their pictures move: what the tiles show changes over time (the peers' bright band runs
  // down the picture), for each peer's tile.
  for (MeetParticipantTile* tile : {b, c}) {
    const QImage first = tile->grab().toImage();
    EXPECT_TRUE(testenv::waitUntil([&] { return changedSamples(first, tile->grab().toImage()) > 3; },
                                   std::chrono::seconds(10)))
        << tile->key().toStdString() << " does not move";
  }

  // The speaking border follows the tone: Bo first, then Cy once the tones swap.
  const QRgb accent = MeetTheme::colors(screen).accent;
  const auto lit = [&](MeetParticipantTile* tile) {
    const QImage picture = tile->grab().toImage();
    return tile->speakingBorder() && picture.pixel(1, picture.height() / 2) == accent;
  };
  EXPECT_TRUE(testenv::waitUntil([&] { return lit(b) && !c->speakingBorder(); }, std::chrono::seconds(15)));
  bo->send({{"cmd", "tone"}, {"on", false}});
  cy->send({{"cmd", "tone"}, {"on", true}});
  EXPECT_TRUE(testenv::waitUntil([&] { return lit(c) && !b->speakingBorder(); }, std::chrono::seconds(15)));

  // Pinning Bo puts Bo's tile large on the stage with the others in the strip below; pinning
  // again returns to the grid.
  screen->stage()->togglePin(b->key());
  EXPECT_EQ(screen->stage()->focusedKey().value_or(QString()), b->key());
  EXPECT_GT(b->height(), 2 * c->height());
  EXPECT_EQ(c->height(), 140);
  // (the strip's tiles sit in the strip: compared in the stage's coordinates)
  EXPECT_GT(c->mapTo(screen->stage(), QPoint(0, 0)).y(), b->geometry().bottom());
  screen->stage()->togglePin(b->key());
  EXPECT_FALSE(screen->stage()->focusedKey().has_value());
  EXPECT_EQ(b->size(), c->size());
}

TEST_F(MeetRoomSimTest, VideoNobodySeesIsPausedAtTheServerAndComesBackWhenShown) {
  launch(&idle);
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"));
  publishVideo(bo, meetingId, peerIds.value(QStringLiteral("Bo")));
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  const QString me = screen->state()->selfParticipantId();
  QString boIdentity;
  ASSERT_TRUE(testenv::waitUntil([&] {
    MeetParticipantTile* tile = tileOf(screen, QStringLiteral("Bo"));
    if (tile) boIdentity = tile->state().participant.identity;
    return tile && tile->showsVideo();
  }, std::chrono::seconds(30)));
  // Shown: forwarded, asked for at the tile's size.
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QJsonObject sub = forwardedVideo(meetingId, me, boIdentity);
    return !sub.isEmpty() && !sub.value(QStringLiteral("paused")).toBool(true) &&
           sub.value(QStringLiteral("settings")).toObject().value(QStringLiteral("width")).toInt() > 0;
  })) << QJsonDocument(forwardedVideo(meetingId, me, boIdentity)).toJson().toStdString();

  // The whiteboard takes the stage's place (nobody sees the tiles): the server pauses the track
  // and no frame is handed to the screen any more. (The board, not a bare hide of the stage: the
  // room shows its stage again on its next change whenever neither the board nor a presented
  // file holds the main area.)
  auto* view = qobject_cast<MeetVideoView*>(tileOf(screen, QStringLiteral("Bo"))->findChild<MeetVideoView*>());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(screen->whiteboard()->available());
  screen->whiteboard()->toggleOpen();
  ASSERT_TRUE(screen->whiteboard()->isOpen());
  ASSERT_FALSE(screen->stage()->isVisible());
  ASSERT_TRUE(testenv::waitUntil([&] {
    return forwardedVideo(meetingId, me, boIdentity).value(QStringLiteral("paused")).toBool();
  })) << QJsonDocument(forwardedVideo(meetingId, me, boIdentity)).toJson().toStdString();
  const int packets = forwardedVideo(meetingId, me, boIdentity).value(QStringLiteral("packets")).toInt();
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(600));
  const int framesHidden = view->frames();
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(600));
  EXPECT_EQ(view->frames(), framesHidden);
  EXPECT_EQ(forwardedVideo(meetingId, me, boIdentity).value(QStringLiteral("packets")).toInt(), packets);

  EXPECT_FALSE(screen->stage()->isVisible());

  // The board closed, the stage is back: forwarded again and the picture moves on.
  screen->whiteboard()->toggleOpen();
  ASSERT_TRUE(screen->stage()->isVisible());
  ASSERT_TRUE(testenv::waitUntil([&] {
    return !forwardedVideo(meetingId, me, boIdentity).value(QStringLiteral("paused")).toBool(true);
  }));
  EXPECT_TRUE(testenv::waitUntil([&] { return view->frames() > framesHidden + 5; }, std::chrono::seconds(15)));
}

TEST_F(MeetRoomSimTest, TheControlsBarFitsTheWindowAndSwitchesTheMicrophone) {
  launch(&idle);
  MeetRoomScreen* screen = openByLink();
  ASSERT_NE(screen, nullptr);
  MeetControlsBar* bar = screen->controls();
  ASSERT_NE(bar, nullptr);
  auto* mic = bar->findChild<QToolButton*>(QStringLiteral("meetControlMicrophone"));
  auto* leave = screen->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"));
  ASSERT_NE(mic, nullptr);
  ASSERT_NE(leave, nullptr);
  // Wide enough for full-size buttons, the leave button 1.6 wide; with chat, whiteboard and host
  // control on the bar as well, one centred row with the navigation group after a separator
  // (the arrangement with the navigation group apart needs a wider window).
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->width() > 700 && mic->isVisible(); }));
  EXPECT_EQ(mic->width(), 56);
  EXPECT_EQ(leave->width(), 90);
  EXPECT_FALSE(bar->fit().wide);
  EXPECT_FALSE(bar->fit().scrolls);
  // A narrower window that keeps the wide layout: the buttons shrink (never below 36 px) and
  // all stay inside the bar.
  window.setMinimumSize(0, 0);
  window.resize(620, 660);
  ASSERT_TRUE(testenv::waitUntil([&] { return mic->width() < 56; }));
  EXPECT_GE(mic->width(), 36);
  EXPECT_GE(mic->x(), 0);
  EXPECT_LE(bar->findChild<QToolButton*>(QStringLiteral("meetControlParticipants"))->geometry().right(), bar->width());
  // The microphone button switches the meeting's microphone and says what it will do next.
  const bool before = screen->state()->microphoneEnabled();
  mic->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->state()->microphoneEnabled() != before; }, std::chrono::seconds(15)));
  EXPECT_TRUE(testenv::waitUntil([&] {
    return mic->toolTip() == (before ? QStringLiteral("Unmute microphone") : QStringLiteral("Mute microphone"));
  }));
}

// The room sessions the tests drive: connected at once, without local media, with the
// participants the test sets.
using testenv::FakeMeetSession;
using testenv::FakeMeetSessionFactory;

using testenv::FixedProvider;

MeetRoomParticipant person(const QString& identity, bool local = false, bool speaking = false) {
  MeetRoomParticipant p;
  p.sid = QStringLiteral("PA_") + identity;
  p.identity = identity;
  p.name = identity.toUpper();
  p.isLocal = local;
  p.speaking = speaking;
  return p;
}

// Remembers which sounds the room asked for.
class RecordingSounds : public MeetSoundPlayer {
 public:
  void play(MeetSound sound) override { played << sound; }
  int count(MeetSound sound) const { return int(played.count(sound)); }
  QList<MeetSound> played;
};

// The host's room over a scripted session and the simulator's control plane.
class MeetRoomRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::reset();
    Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "alice"}, {"token", "tk-alice"}});
    const auto config =
        TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
    client = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::make_shared<FixedProvider>(QStringLiteral("tk-alice")));
    meetingId = valueOf(testenv::run(client->createRoom(QStringLiteral("Repairs"), QStringLiteral("instant"), {}, {}))).meetingId;
    MeetRoomParams params(MeetApiService::forClient(client));
    params.client = client;
    params.sessionFactory = std::make_shared<FakeMeetSessionFactory>([this](FakeMeetSession& made) { session = &made; }, false);
    params.meetingId = meetingId;
    params.token = valueOf(testenv::run(client->hostToken(meetingId)));
    params.displayName = QStringLiteral("Alice");
    params.hostAuth = MeetBearerHostAuth{QStringLiteral("Alice")};
    params.features = MeetRoomFeatures::all();
    params.features.reactions = false;  // its own 30 s poll is not what is counted here
    params.soundPlayer = sounds;
    state = std::make_unique<MeetRoomState>(std::move(params));
    state->start();
    ASSERT_TRUE(testenv::waitUntil([&] { return state->view() == MeetRoomState::View::room; }));
    // The first repair of the connect.
    ASSERT_TRUE(testenv::waitUntil([&] { return state->repairRuns() >= 1 && !state->repairRunning(); }));
  }
  void TearDown() override {
    state.reset();
    // Requests of the rooms still on their way hold the client until they are answered.
    const std::weak_ptr<TesmoMeetClient> held = client;
    client.reset();
    EXPECT_TRUE(testenv::waitUntil([&held] { return held.expired(); }));
  }

  int chatLoads() const {
    return int(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/chat/messages").arg(meetingId), QStringLiteral("GET")).size());
  }
  // Waits until no repair runs or waits (the minimum interval is 2 s).
  bool settled() {
    return testenv::waitUntil([&] {
      const int runs = state->repairRuns();
      if (state->repairRunning()) return false;
      QElapsedTimer quiet;
      quiet.start();
      while (quiet.elapsed() < 2500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (state->repairRuns() != runs || state->repairRunning()) return false;
      }
      return true;
    }, std::chrono::seconds(20));
  }

  // A guest who asked to join and whom the host admitted.
  struct Guest {
    std::shared_ptr<TesmoMeetClient> client;
    QString token;
    QString participantId;
  };
  Guest admitGuest(const QString& name) {
    const auto guestConfig =
        TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
    Guest g{std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(guestConfig)), {}, {}};
    g.token = valueOf(testenv::run(g.client->requestJoin(meetingId, name, name.toLower() + QStringLiteral("@guest.example")))).guestToken;
    g.participantId = testenv::waitingGuestId(name);
    valueOf(testenv::run(client->admit(meetingId, g.participantId, true)));
    return g;
  }
  // The guest's room over the LiveKit stand-in, with test media; no collaboration feature yet.
  MeetRoomParams guestRoomParams(const Guest& g, const QString& name) {
    LiveKitMediaOptions m;
    m.iceAddresses = {testenv::simHost()};
    m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
    m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
    m.devices = std::make_shared<MeetTestDeviceCatalog>();
    MeetRoomParams params(MeetApiService::forClient(g.client));
    params.client = g.client;
    params.sessionFactory = std::make_shared<LiveKitMeetRoomSessionFactory>(m);
    params.meetingId = meetingId;
    params.token = valueOf(testenv::run(g.client->guestToken(meetingId, g.token)));
    params.displayName = name;
    params.moderatorAuth = GuestMeetModeratorAuth{g.token, name};
    return params;
  }
  // Hands the control plane's new room packets to the host's scripted session, which is not in
  // the media room (the guests' rooms get them there: the control plane publishes them).
  void relayPackets() {
    const QJsonArray packets =
        Sim::call("POST", QStringLiteral("/__sim/meet/packets"), {{"meetingId", meetingId}, {"after", relayed}})
            .value(QStringLiteral("packets"))
            .toArray();
    for (const QJsonValue& v : packets) {
      const QJsonObject p = v.toObject();
      const QString topic = p.value(QStringLiteral("topic")).toString();
      const QJsonObject payload = p.value(QStringLiteral("payload")).toObject();
      if (state && session) session->roomData()->add({topic, payload});
      relayed = p.value(QStringLiteral("seq")).toInteger();
    }
  }

  std::shared_ptr<TesmoMeetClient> client;
  qint64 relayed = 0;
  std::shared_ptr<RecordingSounds> sounds = std::make_shared<RecordingSounds>();
  QString meetingId;
  FakeMeetSession* session = nullptr;
  std::unique_ptr<MeetRoomState> state;
};

TEST_F(MeetRoomRepairTest, SpeakingChangesLoadNothingAndABurstOfJoinsLoadsAtMostTwice) {
  QList<MeetRoomParticipant> people{person(QStringLiteral("alice"), true), person(QStringLiteral("bo"))};
  session->set(people);
  ASSERT_TRUE(settled());
  Sim::clearRequests();
  // Fifty speaking changes: the shared state did not change, nothing is loaded.
  for (int i = 0; i < 50; ++i) {
    people[1].speaking = i % 2 == 0;
    session->set(people);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(settled());
  EXPECT_EQ(chatLoads(), 0);

  // Ten people join one after another: one run at once, one more for all the rest.
  for (int i = 0; i < 10; ++i) {
    people.append(person(QStringLiteral("guest%1").arg(i)));
    session->set(people);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(settled());
  const int loads = chatLoads();
  EXPECT_GE(loads, 1);
  EXPECT_LE(loads, 2);
  // Every load of a run went out once per run: the policy as often as the chat.
  EXPECT_EQ(int(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/policy").arg(meetingId), QStringLiteral("GET")).size()),
            loads);
}

// Who joins and leaves is told by the name the viewer may see: someone who published no name
// (the media room reports their internal id) is "Participant", also when they leave.
TEST_F(MeetRoomRepairTest, JoinAndLeaveNoticesNeverShowAnInternalId) {
  MeetRoomParticipant nameless = person(QStringLiteral("g-17"));
  nameless.name = nameless.identity;
  const auto newest = [&] { return state->notices().isEmpty() ? QString() : state->notices().first().message; };
  session->set({person(QStringLiteral("alice"), true), person(QStringLiteral("bo"))});
  EXPECT_EQ(newest(), QStringLiteral("BO joined"));
  session->set({person(QStringLiteral("alice"), true), person(QStringLiteral("bo")), nameless});
  EXPECT_EQ(newest(), QStringLiteral("Participant joined"));
  session->set({person(QStringLiteral("alice"), true), person(QStringLiteral("bo"))});
  EXPECT_EQ(newest(), QStringLiteral("Participant left"));
  for (const MeetRoomParticipant& p : state->shownParticipants()) EXPECT_NE(p.name, QStringLiteral("g-17"));
}

// The host hears people come and go, and a knock when someone asks to be let in: the waiting
// room's poll lists the guest by name and forgets them once they are admitted.
TEST_F(MeetRoomRepairTest, TheHostHearsJoinsAndAKnockForAGuestWaitingUntilAdmitted) {
  session->set({person(QStringLiteral("alice"), true), person(QStringLiteral("bo"))});
  EXPECT_EQ(sounds->count(MeetSound::participantJoined), 1);
  session->set({person(QStringLiteral("alice"), true)});
  EXPECT_EQ(sounds->count(MeetSound::participantLeft), 1);
  EXPECT_EQ(sounds->count(MeetSound::joinRequest), 0);

  const auto guestConfig =
      TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  auto guest = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(guestConfig));
  valueOf(testenv::run(guest->requestJoin(meetingId, QStringLiteral("Gia"), QStringLiteral("gia@guest.example"))));
  const auto waitingName = [&] { return state->waitingGuests().isEmpty() ? QString() : state->waitingGuests().first().name; };
  ASSERT_TRUE(testenv::waitUntil([&] { return waitingName() == QLatin1String("Gia"); }, std::chrono::seconds(15)));
  EXPECT_TRUE(testenv::waitUntil([&] { return sounds->count(MeetSound::joinRequest) == 1; }));

  // The next polls find the same guest: no second knock (the room's policy asks for one).
  const QString guestId = state->waitingGuests().first().participantId;
  const int pollsBefore = int(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/waiting").arg(meetingId), QStringLiteral("GET")).size());
  ASSERT_TRUE(testenv::waitUntil([&] {
    return Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/waiting").arg(meetingId), QStringLiteral("GET")).size() > pollsBefore;
  }, std::chrono::seconds(15)));
  EXPECT_EQ(sounds->count(MeetSound::joinRequest), 1);

  valueOf(testenv::run(client->admit(meetingId, guestId, true)));
  EXPECT_TRUE(testenv::waitUntil([&] { return state->waitingGuests().isEmpty(); }, std::chrono::seconds(15)));
  EXPECT_EQ(sounds->count(MeetSound::joinRequest), 1);
  // Requests still on their way end before the room goes.
  guest.reset();
}

TEST_F(MeetRoomRepairTest, APolicyFromAPacketIsNotReplacedByAnOlderOneALoadRead) {
  MeetMediaPolicy newer;
  newer.version = 7;
  newer.cameraLocked = true;
  QJsonObject policy = newer.toPatch();
  policy.insert(QStringLiteral("version"), 7);
  session->roomData()->add({MeetTopics::policy, QJsonObject{{"kind", "policy"}, {"policy", policy}}});
  EXPECT_EQ(state->policy().version, 7);
  ASSERT_TRUE(state->notices().size() >= 1);
  EXPECT_EQ(state->notices().first().message, QStringLiteral("The host turned off cameras for participants."));
  // The control plane still holds version 1; the load that the packet starts (and any repair)
  // must not go back to it.
  ASSERT_TRUE(settled());
  Sim::clearRequests();
  session->set({person(QStringLiteral("alice"), true), person(QStringLiteral("zed"))});
  ASSERT_TRUE(testenv::waitUntil([&] {
    return !Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/policy").arg(meetingId), QStringLiteral("GET")).isEmpty();
  }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(state->policy().version, 7);
  EXPECT_TRUE(state->policy().cameraLocked);
  // An older packet is ignored.
  MeetMediaPolicy older;
  older.version = 3;
  QJsonObject old = older.toPatch();
  old.insert(QStringLiteral("version"), 3);
  session->roomData()->add({MeetTopics::policy, QJsonObject{{"kind", "policy"}, {"policy", old}}});
  EXPECT_EQ(state->policy().version, 7);
}

// The room's packets go by topic to the part that keeps that state, and only while the meeting
// server offers that feature.
TEST_F(MeetRoomRepairTest, PacketsGoByTopicOnlyToTheFeaturesTheServerOffers) {
  state.reset();
  struct Case {
    const char* what;
    bool MeetRoomFeatures::*flag;
    QString topic;
    QJsonObject payload;
    std::function<bool(MeetRoomState&)> taken;
  };
  MeetMediaPolicy newer;
  QJsonObject policy = newer.toPatch();
  policy.insert(QStringLiteral("version"), 9);
  const QList<Case> cases = {
      {"chat", &MeetRoomFeatures::chat, MeetTopics::chat,
       QJsonObject{{"message", QJsonObject{{"id", "m1"}, {"cursor", 5}, {"participantId", "p-9"}, {"senderName", "Bo"},
                                           {"body", "hi"}, {"sentAt", "2026-12-15T10:00:00Z"}}}},
       [](MeetRoomState& r) { return r.chat()->messages().size() == 1; }},
      {"policy", &MeetRoomFeatures::hostPrivacyControls, MeetTopics::policy,
       QJsonObject{{"kind", "policy"}, {"policy", policy}}, [](MeetRoomState& r) { return r.policy().version == 9; }},
      {"a moderator's mute", &MeetRoomFeatures::participantMediaControls, MeetTopics::mediaRequest,
       QJsonObject{{"kind", "muted"}, {"participantId", "SELF"}, {"source", "camera"}, {"requesterName", "Hana"}},
       [](MeetRoomState&) { return true; }},
  };
  for (const Case& c : cases) {
    for (const bool offered : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (offered ? " offered" : " not offered"));
      FakeMeetSession* made = nullptr;
      MeetRoomParams params(MeetApiService::forClient(client));
      params.client = client;
      params.sessionFactory =
          std::make_shared<FakeMeetSessionFactory>([&made](FakeMeetSession& session) { made = &session; }, false);
      params.meetingId = meetingId;
      params.token = valueOf(testenv::run(client->hostToken(meetingId)));
      params.displayName = QStringLiteral("Alice");
      params.hostAuth = MeetBearerHostAuth{QStringLiteral("Alice")};
      params.features = MeetRoomFeatures::all();
      params.features.reactions = false;
      params.features.*(c.flag) = offered;
      const QString self = params.token.participantId;
      MeetRoomState room(std::move(params));
      QStringList toasts;
      QObject::connect(&room, &MeetRoomState::toastRequested, [&](const QString& t) { toasts << t; });
      room.start();
      ASSERT_TRUE(testenv::waitUntil([&] { return room.view() == MeetRoomState::View::room; }));
      QJsonObject payload = c.payload;
      if (payload.value(QStringLiteral("participantId")) == QJsonValue(QStringLiteral("SELF")))
        payload.insert(QStringLiteral("participantId"), self);
      made->roomData()->add({c.topic, payload});
      const bool toasted = toasts.contains(QStringLiteral("Hana turned off your camera."));
      const bool taken = c.topic == MeetTopics::mediaRequest ? toasted : c.taken(room);
      EXPECT_EQ(taken, offered);
      // The room's first loads end before it goes (none is left waiting on the network).
      ASSERT_TRUE(testenv::waitUntil([&] { return room.repairRuns() >= 1 && !room.repairRunning(); }));
    }
  }
}

// A guest's room: a phone call pauses the microphone and camera; the host locks cameras while
// the call runs; at its end the microphone comes back and the camera stays off.
TEST_F(MeetRoomRepairTest, AfterAPhoneCallASourceTheHostLockedMeanwhileStaysOff) {
  state.reset();
  media("POST", QStringLiteral("reset"));
  // The host is in the room (so that it admits guests); a guest joins through the waiting room.
  const Guest gia = admitGuest(QStringLiteral("Gia"));
  MeetMediaInterruptionStream phone;
  MeetRoomParams params = guestRoomParams(gia, QStringLiteral("Gia"));
  params.microphoneOn = true;
  params.cameraOn = true;
  params.features.hostPrivacyControls = true;
  params.interruptions = &phone;
  MeetRoomState room(std::move(params));
  QStringList toasts;
  QObject::connect(&room, &MeetRoomState::toastRequested, [&](const QString& t) { toasts << t; });
  room.start();
  ASSERT_TRUE(testenv::waitUntil([&] { return room.view() == MeetRoomState::View::room; }, std::chrono::seconds(25)));
  ASSERT_TRUE(testenv::waitUntil([&] { return room.microphoneEnabled() && room.cameraEnabled(); }));

  phone.add({meet::MeetMediaInterruptionKind::began, QStringLiteral("phone_call")});
  ASSERT_TRUE(testenv::waitUntil([&] { return !room.microphoneEnabled() && !room.cameraEnabled(); }));
  EXPECT_TRUE(room.mediaInterrupted());

  // The host locks cameras; the server's packet tells the room, which loads its locks.
  const MeetHostAuth host = MeetBearerHostAuth{QStringLiteral("Alice")};
  const MeetApiService hostApi = MeetApiService::forClient(client);
  const int version = valueOf(testenv::run(hostApi.roomPolicy(host, meetingId))).policy.version;
  valueOf(testenv::run(hostApi.updateRoomPolicy(host, meetingId, QJsonObject{{"cameraLocked", true}}, version)));
  ASSERT_TRUE(testenv::waitUntil([&] { return room.locks().camera; }));

  phone.add({meet::MeetMediaInterruptionKind::ended, QStringLiteral("phone_call")});
  ASSERT_TRUE(testenv::waitUntil([&] { return toasts.contains(QStringLiteral("Meeting microphone and camera restored.")); }));
  EXPECT_TRUE(room.microphoneEnabled());
  EXPECT_FALSE(room.cameraEnabled());
  EXPECT_FALSE(room.mediaInterrupted());
}

// The visible question with this title on the screen (an answered one may linger until deleted).
QDialog* questionOn(QWidget* screen, const QString& title) {
  QDialog* found = nullptr;
  testenv::waitUntil([&] {
    for (QDialog* d : screen->findChildren<QDialog*>(QStringLiteral("meetRoomQuestion")))
      if (d->isVisible() && d->windowTitle() == title) found = d;
    return found != nullptr;
  });
  return found;
}

QString questionText(QDialog* dialog) {
  QStringList texts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
  return texts.join(QLatin1Char('\n'));
}

bool clickButton(QDialog* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text() == text) {
      b->click();
      return true;
    }
  }
  return false;
}

// A participant's room asks about recording and transcription in its own dialog: "Continue"
// acknowledges the notice to the control plane and stays, "Leave" leaves; the host is never asked.
TEST_F(MeetRoomRepairTest, AParticipantAnswersTheCaptureNoticeOnScreenAndTheHostIsNeverAsked) {
  media("POST", QStringLiteral("reset"));
  ScriptedPrompts hostPrompts;
  state->setPrompts(&hostPrompts);
  const Guest gia = admitGuest(QStringLiteral("Gia"));
  MeetRoomParams params = guestRoomParams(gia, QStringLiteral("Gia"));
  params.features.meetingRecording = true;
  params.features.meetingTranscription = true;
  auto screen = std::make_unique<MeetRoomScreen>(std::make_unique<MeetRoomState>(std::move(params)));
  screen->resize(800, 600);
  screen->show();
  MeetRoomState* room = screen->state();
  ASSERT_TRUE(testenv::waitUntil([&] { return room->view() == MeetRoomState::View::room; }, std::chrono::seconds(25)));
  bool closed = false;
  QObject::connect(screen.get(), &MeetRoomScreen::closeRequested, [&closed] { closed = true; });
  const auto acknowledged = [&] {
    return Sim::call("POST", QStringLiteral("/__sim/meet/capture-acknowledged"), {{"meetingId", meetingId}})
        .value(QStringLiteral("participants"))
        .toArray();
  };
  const MeetApiService hostApi = MeetApiService::forClient(client);
  const MeetHostAuth host = MeetBearerHostAuth{QStringLiteral("Alice")};
  const auto capture = [&](MeetCaptureAction action) {
    const qint64 version = valueOf(testenv::run(hostApi.captureState(host, meetingId))).version;
    valueOf(testenv::run(hostApi.captureAction(meetingId, action, QUuid::createUuid().toString(QUuid::WithoutBraces), version)));
    relayPackets();
  };

  // Recording starts: "Continue" acknowledges it and the guest stays.
  capture(MeetCaptureAction::recordingStart);
  QDialog* notice = questionOn(screen.get(), QStringLiteral("Meeting capture notice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(questionText(notice).contains(
      QStringLiteral("This meeting is being recorded. Continuing acknowledges this notice.")))
      << questionText(notice).toStdString();
  EXPECT_TRUE(acknowledged().isEmpty());
  ASSERT_TRUE(clickButton(notice, QStringLiteral("Continue")));
  ASSERT_TRUE(testenv::waitUntil([&] { return acknowledged().contains(gia.participantId); }));
  EXPECT_EQ(room->view(), MeetRoomState::View::room);
  EXPECT_FALSE(closed);

  // Transcription joins the recording: the text says both; "Leave" leaves without acknowledging.
  Sim::clearRequests();
  capture(MeetCaptureAction::transcriptionStart);
  notice = questionOn(screen.get(), QStringLiteral("Meeting capture notice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(questionText(notice).contains(
      QStringLiteral("This meeting is being recorded and transcribed. Continuing acknowledges this notice.")))
      << questionText(notice).toStdString();
  ASSERT_TRUE(clickButton(notice, QStringLiteral("Leave")));
  ASSERT_TRUE(testenv::waitUntil([&] { return closed; }));
  EXPECT_EQ(room->session()->connectionState(), MeetConnectionState::disconnected);
  EXPECT_TRUE(Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/capture/acknowledge").arg(meetingId), QStringLiteral("POST")).isEmpty());

  // The host's room took the same packets and asked nothing.
  EXPECT_GE(state->capture()->state().version, 3);
  EXPECT_EQ(hostPrompts.captureAsked, 0);
}

// A moderator asks a participant to turn a device on, in the room's own dialog: Accept turns it
// on and answers "accepted", Reject answers "rejected", and a request left alone closes itself
// when it expires and answers nothing.
TEST_F(MeetRoomRepairTest, AParticipantAnswersTheModeratorsRequestsToTurnOnADeviceOnScreen) {
  media("POST", QStringLiteral("reset"));
  const Guest gia = admitGuest(QStringLiteral("Gia"));
  MeetRoomParams params = guestRoomParams(gia, QStringLiteral("Gia"));
  params.microphoneOn = false;
  params.cameraOn = false;
  params.features.participantMediaControls = true;
  auto screen = std::make_unique<MeetRoomScreen>(std::make_unique<MeetRoomState>(std::move(params)));
  screen->resize(800, 600);
  screen->show();
  MeetRoomState* room = screen->state();
  ASSERT_TRUE(testenv::waitUntil([&] { return room->view() == MeetRoomState::View::room; }, std::chrono::seconds(25)));
  ASSERT_FALSE(room->cameraEnabled());
  ASSERT_FALSE(room->microphoneEnabled());

  const MeetApiService hostApi = MeetApiService::forClient(client);
  const MeetHostAuth host = MeetBearerHostAuth{QStringLiteral("Alice")};
  const QString respondPath = QStringLiteral("/meet/api/v1/rooms/%1/media/enable-requests/%2/respond");
  // The host asks; the test sends the request's packet itself, with the expiry given, in place
  // of the control plane's (held back meanwhile).
  const auto ask = [&](MeetMediaSource source, std::optional<qint64> expiresInMs = std::nullopt) {
    Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", false}});
    const MeetMediaEnableRequest request =
        valueOf(testenv::run(hostApi.requestParticipantMedia(host, meetingId, gia.participantId, source)));
    QJsonObject json;
    for (const QJsonValue& r : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
      for (const QJsonValue& e : r.toObject().value(QStringLiteral("enableRequests")).toArray())
        if (e.toObject().value(QStringLiteral("id")).toString() == request.id) json = e.toObject();
    if (expiresInMs) json.insert(QStringLiteral("expiresAt"), QDateTime::currentMSecsSinceEpoch() + *expiresInMs);
    media("POST", QStringLiteral("data"),
          {{"room", meetingId},
           {"topic", MeetTopics::mediaRequest},
           {"payload", QString::fromUtf8(QJsonDocument(QJsonObject{{"kind", "enableRequest"}, {"request", json}}).toJson())}});
    Sim::call("POST", QStringLiteral("/__sim/meet/publish-packets"), {{"on", true}});
    return request.id;
  };
  const auto statusOf = [&](const QString& id) {
    for (const QJsonValue& r : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
      for (const QJsonValue& e : r.toObject().value(QStringLiteral("enableRequests")).toArray())
        if (e.toObject().value(QStringLiteral("id")).toString() == id) return e.toObject().value(QStringLiteral("status")).toString();
    return QString();
  };

  // The camera: accepted, and on.
  ASSERT_TRUE(testenv::roomPacketsReach(meetingId, gia.participantId));
  const QString cameraRequest = ask(MeetMediaSource::camera);
  QDialog* dialog = questionOn(screen.get(), QStringLiteral("Participation Request"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(questionText(dialog).contains(QStringLiteral(
      "Alice Archer asks you to enable your camera.\n\nThis will allow attendees of the meeting to see you.")))
      << questionText(dialog).toStdString();
  ASSERT_TRUE(clickButton(dialog, QStringLiteral("Accept")));
  ASSERT_TRUE(testenv::waitUntil([&] { return statusOf(cameraRequest) == QLatin1String("accepted"); }, std::chrono::seconds(15)));
  EXPECT_TRUE(room->cameraEnabled());

  // The microphone: rejected, and it stays off.
  const QString microphoneRequest = ask(MeetMediaSource::microphone);
  dialog = questionOn(screen.get(), QStringLiteral("Participation Request"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(questionText(dialog).contains(QStringLiteral("Alice Archer asks you to enable your microphone.")));
  ASSERT_TRUE(clickButton(dialog, QStringLiteral("Reject")));
  ASSERT_TRUE(testenv::waitUntil([&] { return statusOf(microphoneRequest) == QLatin1String("rejected"); }));
  EXPECT_FALSE(room->microphoneEnabled());

  // Left unanswered: the dialog closes at the expiry and nothing is sent.
  Sim::clearRequests();
  const QString expiring = ask(MeetMediaSource::microphone, 1500);
  dialog = questionOn(screen.get(), QStringLiteral("Participation Request"));
  ASSERT_NE(dialog, nullptr);
  QPointer<QDialog> open(dialog);
  ASSERT_TRUE(testenv::waitUntil([&] { return !open || !open->isVisible(); }, std::chrono::seconds(10)));
  // A later request still gets its dialog (the expired one no longer holds the room's question).
  const QString next = ask(MeetMediaSource::microphone);
  dialog = questionOn(screen.get(), QStringLiteral("Participation Request"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(Sim::requestsTo(respondPath.arg(meetingId, expiring), QStringLiteral("POST")).isEmpty());
  EXPECT_EQ(statusOf(expiring), QStringLiteral("pending"));
  EXPECT_FALSE(room->microphoneEnabled());
  ASSERT_TRUE(clickButton(dialog, QStringLiteral("Reject")));
  ASSERT_TRUE(testenv::waitUntil([&] { return statusOf(next) == QLatin1String("rejected"); }));
}

// A session the waiting room already connected with media off is handed to the room, which turns
// on the microphone and camera chosen before joining once the application is on screen (at the
// next resume when it is hidden), never a source the host locked.
TEST_F(MeetRoomRepairTest, AHandedOverSessionTurnsOnTheChosenMediaOnceShownButNotALockedSource) {
  state.reset();
  media("POST", QStringLiteral("reset"));
  struct Case {
    const char* what;
    bool hidden;
    bool cameraLocked;
  };
  const Case cases[] = {
      {"shown", false, false},
      {"hidden until resumed", true, false},
      {"the camera locked by the host", false, true},
  };
  const MeetApiService hostApi = MeetApiService::forClient(client);
  const MeetHostAuth host = MeetBearerHostAuth{QStringLiteral("Alice")};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int version = valueOf(testenv::run(hostApi.roomPolicy(host, meetingId))).policy.version;
    valueOf(testenv::run(hostApi.updateRoomPolicy(host, meetingId, QJsonObject{{"cameraLocked", c.cameraLocked}}, version)));
    const QString name = QStringLiteral("Gia%1").arg(++n);
    const Guest guest = admitGuest(name);
    MeetRoomParams params = guestRoomParams(guest, name);
    // The waiting room's connect: in the room with nothing published.
    std::unique_ptr<MeetRoomSession> session = params.sessionFactory->create();
    MeetRoomConnectOptions options;
    options.credentials = MeetRoomCredentials{params.token.serverUrl, params.token.token};
    options.displayName = name;
    ASSERT_TRUE(testenv::run(session->connectRoom(options)).ok());
    params.session = std::move(session);
    params.deferMedia = true;
    params.microphoneOn = true;
    params.cameraOn = true;
    params.features.hostPrivacyControls = true;
    bool hidden = c.hidden;
    params.pageHidden = [&hidden] { return hidden; };
    MeetRoomState room(std::move(params));
    room.start();
    ASSERT_TRUE(testenv::waitUntil([&] { return room.view() == MeetRoomState::View::room; }, std::chrono::seconds(25)));
    if (c.hidden) {
      EXPECT_TRUE(room.deferredMediaPending());
      // Nothing comes on while hidden, also not with the room's first loads.
      ASSERT_TRUE(testenv::waitUntil([&] { return room.repairRuns() >= 1 && !room.repairRunning(); }));
      EXPECT_FALSE(room.microphoneEnabled());
      EXPECT_FALSE(room.cameraEnabled());
      hidden = false;
      room.applicationResumed();
    }
    ASSERT_TRUE(testenv::waitUntil([&] { return room.microphoneEnabled(); }, std::chrono::seconds(15)));
    if (c.cameraLocked) {
      EXPECT_TRUE(room.locks().camera);
      // The camera would follow the microphone within a moment; it stays off.
      EXPECT_FALSE(testenv::waitUntil([&] { return room.cameraEnabled(); }, std::chrono::seconds(4)));
    } else {
      EXPECT_TRUE(testenv::waitUntil([&] { return room.cameraEnabled(); }, std::chrono::seconds(15)));
    }
    EXPECT_FALSE(room.deferredMediaPending());
    testenv::run(room.leave());
  }
}

}  // namespace
