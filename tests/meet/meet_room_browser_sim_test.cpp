// The running program's meeting room with a guest on LiveKit's browser client (livekit-client in
// Debian's Chromium, tests/support/browser_participant.h), against the simulator's control plane
// and its LiveKit stand-in, nothing handed on by the test: chat both ways and the whiteboard
// through the control plane, whose packets reach the media room by themselves; video and audio
// both ways, counted on both sides; the browser's H.264 camera shown; mute and unmute both ways;
// the browser leaving and coming back; and the media server restarted mid-meeting with both
// sides back.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/state/meet_room_whiteboard.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tests/support/meet_input_events.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::BrowserParticipant;
using testenv::meetValueOf;

class MeetRoomBrowserSimTest : public testenv::MeetRoomRoot {
 protected:
  void SetUp() override {
    MeetRoomRoot::SetUp();
    measureRemoteMedia = true;
  }

  // The host's room with the guest "Web" in it on the browser, which publishes its camera (in
  // that codec) and its microphone.
  void enterWithBrowser(const QString& videoCodec = QStringLiteral("vp8")) {
    ASSERT_NO_FATAL_FAILURE(launch());
    web = joinBrowser(QStringLiteral("Web"), {{"videoCodec", videoCodec}});
    ASSERT_NE(web, nullptr);
    webId = peerIds.value(QStringLiteral("Web"));
    ASSERT_TRUE(web->run(QStringLiteral("camera")));
    ASSERT_TRUE(web->run(QStringLiteral("microphone")));
    screen = testenv::meetRoomOnTop() ? testenv::meetRoomOnTop() : openByLink();
    ASSERT_NE(screen, nullptr);
    session = qobject_cast<LiveKitMeetRoomSession*>(screen->state()->session());
    ASSERT_NE(session, nullptr);
    me = screen->state()->selfParticipantId();
    ASSERT_TRUE(testenv::roomPacketsReach(meetingId, me));
    // The room starts with the microphone on and the camera off: the user turns the camera on.
    if (!screen->state()->cameraEnabled()) control("meetControlCamera")->click();
    ASSERT_TRUE(testenv::waitUntil([&] { return screen->state()->cameraEnabled() && screen->state()->microphoneEnabled(); },
                                   std::chrono::seconds(20)));
  }

  // The browser guest's camera view on its tile in the room (null while it shows none).
  MeetVideoView* webView() const {
    MeetParticipantTile* tile = screen->stage()->tile(webId + QStringLiteral("#camera"));
    return tile && tile->showsVideo() ? tile->findChild<MeetVideoView*>() : nullptr;
  }
  // Whether the browser's moving picture keeps coming on its tile: more than `count` frames on
  // the view it has (a tile made again, after a reconnect, counts from its own first frame).
  bool webPictureMoves(int count = 10) {
    MeetVideoView* counted = nullptr;
    int before = 0;
    return testenv::waitUntil([&] {
      MeetVideoView* now = webView();
      if (now != counted) {
        counted = now;
        before = now ? now->frames() : 0;
      }
      return now && now->frames() > before + count;
    }, std::chrono::seconds(60));
  }
  // What the room decodes of the browser's camera, for a failure's message.
  std::string decodedOfWeb() const {
    std::string out;
    for (const LiveKitRemoteMediaStats& s : session->remoteMediaStats())
      if (s.participantIdentity == webId)
        out += std::to_string(s.videoFrames) + " frames " + std::to_string(s.videoWidth) + "x" + std::to_string(s.videoHeight) + "; ";
    return out + "tile " + (webView() ? "with" : "without") + " video";
  }
  // The loudest level of the browser's voice that the room decodes (dB; -200 when none).
  double webAudioLevel() const {
    double level = -200;
    for (const LiveKitRemoteMediaStats& s : session->remoteMediaStats())
      if (s.participantIdentity == webId && s.audioBuffers > 0) level = std::max(level, s.audioLevelDb);
    return level;
  }
  // The media server's participant id of the browser guest as the room knows it.
  QString webSid() const {
    for (const MeetRoomParticipant& p : session->participants())
      if (p.identity == webId) return p.sid;
    return {};
  }
  std::optional<MeetRoomParticipant> webInRoom() const {
    for (const MeetRoomParticipant& p : session->participants())
      if (p.identity == webId) return p;
    return std::nullopt;
  }
  // Whether the browser decodes more than `count` further frames of our camera and hears our tone.
  bool browserSeesAndHearsUs(int count = 20) {
    const QString camera = me + QStringLiteral("/camera");
    if (!web->remote(camera, [](const QJsonObject& t) { return t.value(QStringLiteral("framesDecoded")).toInt() > 0; }, std::chrono::seconds(45))
             .value(QStringLiteral("framesDecoded"))
             .toInt())
      return false;
    if (!web->framesGrow(camera, count, std::chrono::seconds(45))) return false;
    return web->remote(me + QStringLiteral("/microphone"), [](const QJsonObject& t) {
                  return t.value(QStringLiteral("audioLevel")).toDouble() > 0.05;
                }, std::chrono::seconds(45))
               .value(QStringLiteral("audioLevel"))
               .toDouble() > 0.05;
  }
  QToolButton* control(const char* name) const { return screen->controls()->findChild<QToolButton*>(QLatin1String(name)); }

  // The guest's authority toward the control plane.
  MeetHostAuth webAuth() const { return GuestMeetModeratorAuth{guests.value(QStringLiteral("Web")).guestToken, QStringLiteral("Web")}; }
  MeetApiService webApi() const { return MeetApiService::forClient(guests.value(QStringLiteral("Web")).client); }

  BrowserParticipant* web = nullptr;
  QString webId;
  QString me;
  MeetRoomScreen* screen = nullptr;
  LiveKitMeetRoomSession* session = nullptr;
};

// One meeting: the browser and the room see and hear each other, chat goes both ways and a
// stroke on the whiteboard on either side reaches the other, all through the control plane and
// the packets it publishes into the media room.
TEST_F(MeetRoomBrowserSimTest, ChatWhiteboardVideoAndAudioGoBothWays) {
  ASSERT_NO_FATAL_FAILURE(enterWithBrowser());

  // Video and audio both ways, counted.
  EXPECT_TRUE(webPictureMoves()) << decodedOfWeb();
  EXPECT_TRUE(testenv::waitUntil([&] { return webAudioLevel() > -40; }, std::chrono::seconds(30))) << webAudioLevel();
  EXPECT_EQ(session->remoteVideoCodec(webSid(), MeetVideoSource::camera), QStringLiteral("VP8"));
  EXPECT_TRUE(browserSeesAndHearsUs()) << QJsonDocument(web->stats()).toJson().toStdString();

  // The user writes in the room's chat: the browser gets the control plane's packet.
  auto* chatButton = control("meetControlChat");
  ASSERT_NE(chatButton, nullptr);
  chatButton->click();
  MeetChatPanel* panel = screen->chat()->panel();
  ASSERT_TRUE(panel && panel->isVisible());
  QTest::keyClicks(panel->composer(), QStringLiteral("hello browser"));
  QTest::keyClick(panel->composer(), Qt::Key_Return);
  const auto chatWith = [&](const QString& body) {
    return [body](const QJsonObject& e) {
      if (e.value(QStringLiteral("topic")).toString() != MeetTopics::chat) return false;
      const QJsonObject payload = QJsonDocument::fromJson(e.value(QStringLiteral("payload")).toString().toUtf8()).object();
      return payload.value(QStringLiteral("message")).toObject().value(QStringLiteral("body")).toString() == body;
    };
  };
  ASSERT_TRUE(web->waitForEvent(QStringLiteral("data"), chatWith(QStringLiteral("hello browser")), std::chrono::seconds(30)));
  // Sent by the server, not by a participant.
  for (const QJsonObject& e : web->events)
    if (e.value(QStringLiteral("event")).toString() == QLatin1String("data")) EXPECT_TRUE(e.value(QStringLiteral("from")).isNull());

  // The browser's guest writes through the control plane: the room's panel shows it.
  const MeetChatMessage reply = meetValueOf(testenv::run(webApi().sendChatMessage(
      webAuth(), meetingId, {}, QStringLiteral("hello app"), QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)));
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (int i = 0; i < panel->model()->rowCount(); ++i) {
      const MeetChatRow& row = panel->model()->rowAt(i);
      if (row.kind == MeetChatRow::Kind::message && row.message().id == reply.id) return true;
    }
    return false;
  }, std::chrono::seconds(30)));
  // The browser got its own message from the server as well.
  EXPECT_TRUE(web->waitForEvent(QStringLiteral("data"), chatWith(QStringLiteral("hello app")), std::chrono::seconds(30)));

  // The user draws on the whiteboard: the browser gets the stroke.
  ASSERT_TRUE(screen->whiteboard()->available());
  auto* boardButton = control("meetControlWhiteboard");
  ASSERT_NE(boardButton, nullptr);
  boardButton->click();
  MeetWhiteboardView* view = screen->whiteboard()->view();
  ASSERT_TRUE(testenv::waitUntil([view] { return view && view->isVisible() && view->canvas()->width() > 300; }));
  testenv::shortStroke(view->canvas(), 0, 0.35);
  MeetWhiteboardController* board = screen->state()->whiteboard();
  ASSERT_TRUE(testenv::waitUntil([&] { return board->elements().size() == 1; }, std::chrono::seconds(20)));
  const QString drawn = board->elements().front().id();
  ASSERT_FALSE(drawn.isEmpty());
  EXPECT_TRUE(web->waitForEvent(QStringLiteral("data"), [&](const QJsonObject& e) {
    return e.value(QStringLiteral("topic")).toString() == MeetTopics::whiteboard &&
           e.value(QStringLiteral("payload")).toString().contains(drawn);
  }, std::chrono::seconds(30)));

  // The browser's guest draws: the stroke appears on the room's board.
  const MeetWhiteboardState now = meetValueOf(testenv::run(webApi().whiteboard(webAuth(), meetingId)));
  const QJsonObject stroke{{"type", "stroke"},
                           {"element", QJsonObject{{"id", "web-stroke"}, {"kind", "pen"},
                                                   {"points", QJsonArray{QJsonArray{0.1, 0.7}, QJsonArray{0.3, 0.75}}},
                                                   {"color", qint64(0xFF2563EB)}, {"width", 4}}}};
  meetValueOf(testenv::run(webApi().sendWhiteboardOperations(webAuth(), meetingId, QStringLiteral("web-1"), now.version, {stroke})));
  EXPECT_TRUE(testenv::waitUntil([&] {
    for (const MeetBoardElement& e : board->elements())
      if (e.id() == QLatin1String("web-stroke")) return true;
    return false;
  }, std::chrono::seconds(30)));
  EXPECT_EQ(board->elements().size(), 2);
}

// The browser's camera in H.264 is decoded and shown on its tile; mute and unmute go both ways.
TEST_F(MeetRoomBrowserSimTest, ABrowsersH264CameraIsShownAndMuteGoesBothWays) {
  ASSERT_NO_FATAL_FAILURE(enterWithBrowser(QStringLiteral("h264")));
  EXPECT_TRUE(webPictureMoves()) << decodedOfWeb();
  EXPECT_EQ(session->remoteVideoCodec(webSid(), MeetVideoSource::camera), QStringLiteral("H264"));
  EXPECT_TRUE(session->remoteVideoUndecodable(webSid(), MeetVideoSource::camera).isEmpty());
  EXPECT_TRUE(browserSeesAndHearsUs()) << QJsonDocument(web->stats()).toJson().toStdString();

  // The browser mutes its camera and microphone: the room shows it; unmuted, the picture comes back.
  ASSERT_TRUE(web->run(QStringLiteral("camera"), QJsonObject{{"on", false}}));
  ASSERT_TRUE(web->run(QStringLiteral("microphone"), QJsonObject{{"on", false}}));
  EXPECT_TRUE(testenv::waitUntil([&] {
    const auto p = webInRoom();
    return p && !p->camera && !p->mic && webView() == nullptr;
  }, std::chrono::seconds(30)));
  ASSERT_TRUE(web->run(QStringLiteral("camera"), QJsonObject{{"on", true}}));
  ASSERT_TRUE(web->run(QStringLiteral("microphone"), QJsonObject{{"on", true}}));
  EXPECT_TRUE(testenv::waitUntil([&] {
    const auto p = webInRoom();
    return p && p->camera && p->mic;
  }, std::chrono::seconds(30)));
  EXPECT_TRUE(webPictureMoves()) << decodedOfWeb();

  // The user mutes with the room's buttons: the browser hears of it (the track muted, or gone);
  // unmuted, it decodes and hears us again.
  const auto shownToBrowser = [&](const QString& source, bool on) {
    return testenv::waitUntil([&] {
      const QJsonObject remote = web->stats().value(QStringLiteral("remote")).toObject();
      const QJsonValue track = remote.value(me + QLatin1Char('/') + source);
      if (!on) return track.isUndefined() || track.toObject().value(QStringLiteral("muted")).toBool();
      return !track.isUndefined() && !track.toObject().value(QStringLiteral("muted")).toBool(true);
    }, std::chrono::seconds(30));
  };
  control("meetControlMicrophone")->click();
  control("meetControlCamera")->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !screen->state()->cameraEnabled() && !screen->state()->microphoneEnabled(); }));
  EXPECT_TRUE(shownToBrowser(QStringLiteral("microphone"), false));
  EXPECT_TRUE(shownToBrowser(QStringLiteral("camera"), false));
  control("meetControlMicrophone")->click();
  control("meetControlCamera")->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->state()->cameraEnabled() && screen->state()->microphoneEnabled(); }));
  EXPECT_TRUE(shownToBrowser(QStringLiteral("microphone"), true));
  EXPECT_TRUE(shownToBrowser(QStringLiteral("camera"), true));
  EXPECT_TRUE(browserSeesAndHearsUs()) << QJsonDocument(web->stats()).toJson().toStdString();
}

// The browser leaves and comes back; then the media server is killed and started again: the room
// and the browser are both back in the meeting, seeing and hearing each other.
TEST_F(MeetRoomBrowserSimTest, ABrowserLeavesAndRejoinsAndBothSidesComeBackAfterTheServerRestarts) {
  ASSERT_NO_FATAL_FAILURE(enterWithBrowser());
  EXPECT_TRUE(webPictureMoves()) << decodedOfWeb();

  ASSERT_TRUE(web->run(QStringLiteral("leave")));
  EXPECT_TRUE(testenv::waitUntil([&] { return !webInRoom().has_value(); }, std::chrono::seconds(30)));
  const tesmo::meet::MeetToken token = browserTokens.value(QStringLiteral("Web"));
  ASSERT_TRUE(web->join(token.serverUrl, token.token));
  ASSERT_TRUE(web->run(QStringLiteral("camera")));
  ASSERT_TRUE(web->run(QStringLiteral("microphone")));
  EXPECT_TRUE(testenv::waitUntil([&] { return webInRoom().has_value(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(webPictureMoves()) << decodedOfWeb();
  EXPECT_TRUE(browserSeesAndHearsUs()) << QJsonDocument(web->stats()).toJson().toStdString();

  // The media server goes away and comes back with no rooms: both clients join again.
  const QString hooks = qEnvironmentVariable("TESMO_SIM_DIR");
  ASSERT_EQ(QProcess::execute(QStringLiteral("bash"), {hooks + QStringLiteral("/stop.d/livekit.sh")}), 0);
  ASSERT_EQ(QProcess::execute(QStringLiteral("bash"), {hooks + QStringLiteral("/start.d/livekit.sh")}), 0);
  EXPECT_TRUE(testenv::waitUntil([&] { return session->connectionState() == MeetConnectionState::connected && webInRoom().has_value(); },
                                 std::chrono::seconds(90)));
  EXPECT_TRUE(webPictureMoves()) << decodedOfWeb();
  EXPECT_TRUE(browserSeesAndHearsUs()) << QJsonDocument(web->stats()).toJson().toStdString();
  EXPECT_EQ(screen->state()->view(), MeetRoomState::View::room);
}

}  // namespace
