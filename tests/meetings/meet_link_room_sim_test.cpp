// A meeting opened from its link in the running program (MainApp), signed in to the simulator by
// a sign-in link, with the saved credentials of an earlier launch or with a password, with and
// without a look at the Meetings tab first: the room loads the chat the control plane holds and
// what the user writes reaches the simulator (the room keeps the client it was opened with while
// the Meetings tab makes its own). A meeting link given to the program's first launch opens the
// room once the saved sign-in has run. A link of the user's own server (also one that names it
// with its port) opens the meeting's lobby: a colleague's meeting is asked to join, the user's
// own running meeting is entered as its host once they join, one that has not started is
// waited for; the calling-app question never covers the join page.
#include <QJsonArray>
#include <QTest>
#include <QToolButton>
#include <QUuid>
#include <gtest/gtest.h>

#include "platform/method_channel.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/protocol_handler_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/guest_meet_join_screen.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_desktop/features/settings/widgets/tel_handler_prompt.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_waiting_view.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tests/support/meet_fixed_provider.h"
#include "tests/support/meet_room_root.h"
#include "tests/support/meet_waiting_guests.h"
#include "tests/support/root_fixture.h"
#include "tests/support/sim_session.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::waitUntil;

constexpr char kHistory[] = "The agenda is in the shared folder.";

enum class SignIn { link, savedCredentials, password };

struct Case {
  SignIn signIn;
  bool tabFirst;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  const char* way = info.param.signIn == SignIn::link       ? "ByLink"
                    : info.param.signIn == SignIn::password ? "ByPassword"
                                                            : "WithSavedCredentials";
  return std::string(way) + (info.param.tabFirst ? "AfterTheMeetingsTab" : "");
}

// Leaves a room as its host without ending the meeting.
class JustLeave : public MeetRoomPrompts {
 public:
  QCoro::Task<std::optional<LeaveChoice>> askLeave() override { co_return LeaveChoice::leave; }
  QCoro::Task<CaptureChoice> askCapture(QString, QString) override { co_return CaptureChoice::proceed; }
  QCoro::Task<std::optional<QString>> askMediaRequest(QString, QString, QDateTime) override { co_return std::nullopt; }
};

class MeetLinkRoomSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::liveKitControl("POST", QStringLiteral("reset"));
    window.resize(1200, 800);
  }

  void TearDown() override {
    if (app && app->services().meet) app->services().meet->setMeetingLive(false);
    RootFixture::TearDown();
    engine.reset();
  }

  // Alice's meeting, started on the control plane from her other device, with a message in its
  // chat.
  void prepareMeeting() {
    Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "alice"}, {"token", "tk-alice"}});
    const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
    alice = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config),
                                              std::make_shared<testenv::FixedProvider>(QStringLiteral("tk-alice")));
    meetingId = testenv::meetValueOf(testenv::run(alice->createRoom(QStringLiteral("Planning"), QStringLiteral("instant"), {}, {})))
                    .meetingId;
    testenv::meetValueOf(testenv::run(alice->hostToken(meetingId)));
    testenv::meetValueOf(testenv::run(MeetApiService::forClient(alice).sendChatMessage(
        aliceAuth(), meetingId, {}, QString::fromUtf8(kHistory), QUuid::createUuid().toString(QUuid::WithoutBraces),
        std::nullopt)));
  }
  static MeetHostAuth aliceAuth() { return MeetBearerHostAuth{QStringLiteral("Alice")}; }

  // The chat of the meeting as the control plane holds it.
  QStringList serverChat() {
    QStringList bodies;
    for (const MeetChatMessage& m :
         testenv::meetValueOf(testenv::run(MeetApiService::forClient(alice).chatMessages(aliceAuth(), meetingId))).messages)
      bodies << m.body;
    return bodies;
  }

  // The root, with the meetings' test media; with an engine when one was made.
  void start() {
    app = std::make_unique<MainApp>(&window, &wm, engine.get());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
    MeetService* meet = app->services().meet;
    meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
    meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
      m.iceAddresses = {testenv::simHost()};
      m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=silence");
      m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=black");
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
    });
  }

  // Signs in as alice the given way; the shell is up and the softphone online.
  void signIn(SignIn way) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitUntil([&] { return app->isHomeReady(); }));
    if (way == SignIn::link) {
      testenv::signInByLink(*app, QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::Id128));
    } else {
      ASSERT_TRUE(testenv::typeSignIn());
    }
    ASSERT_TRUE(waitSignedIn());
    if (way != SignIn::savedCredentials) return;
    // The program again: it signs in with what the first launch saved.
    relaunch();
    ASSERT_TRUE(waitSignedIn());
  }

  void relaunch() {
    if (sip()) sip()->disconnect();
    app.reset();
    ASSERT_NO_FATAL_FAILURE(start());
  }

  // A look at the Meetings tab (its home up), then the call history.
  void visitMeetingsTab() {
    MainLayoutV2* layout = testenv::topNavLayout();
    ASSERT_NE(layout, nullptr);
    layout->onNavTap(NavPage::meet);
    ASSERT_TRUE(waitUntil([&] {
      auto* screen = qobject_cast<MeetScreen*>(layout->meetLayer());
      return screen && screen->view() == MeetScreen::View::home;
    }, std::chrono::seconds(15)));
    layout->onNavTap(NavPage::callLogs);
  }

  QString meetingLink() const {
    return QStringLiteral("tesmo://meet/%1?origin=https://%2").arg(meetingId, testenv::simHost());
  }

  // The room a meeting link opened (the user's own meeting, joined from its lobby), once it is
  // in the meeting.
  MeetRoomScreen* linkRoom() {
    EXPECT_TRUE(testenv::joinFromLinkPage(std::chrono::seconds(30)));
    MeetRoomScreen* room = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      room = testenv::meetRoomOnTop();
      return room && room->state()->view() == MeetRoomState::View::room;
    }, std::chrono::seconds(30)))
        << (room ? room->errorText().toStdString() : std::string("no room"));
    return room;
  }

  // The room shows the chat the control plane held, and a message typed in its panel reaches
  // the control plane.
  void chatReachesTheRoom(MeetRoomScreen* room) {
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(waitUntil([&] {
      for (const MeetChatMessage& m : room->state()->chat()->messages())
        if (m.body == QLatin1String(kHistory)) return true;
      return false;
    }, std::chrono::seconds(15)))
        << room->state()->chat()->messages().size() << " messages";
    auto* button = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"));
    ASSERT_NE(button, nullptr);
    button->click();
    MeetChatPanel* panel = room->chat()->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    QTest::keyClicks(panel->composer(), QStringLiteral("On my way"));
    QTest::keyClick(panel->composer(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return serverChat().contains(QStringLiteral("On my way")); }, std::chrono::seconds(15)))
        << serverChat().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return room->state()->chat()->outgoing().isEmpty(); }));
  }

  // A meeting of Bob's, running on the control plane.
  QString startBobsMeeting() {
    Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "bob"}, {"token", "tk-bob"}});
    const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
    bob = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config),
                                            std::make_shared<testenv::FixedProvider>(QStringLiteral("tk-bob")));
    const QString id =
        testenv::meetValueOf(testenv::run(bob->createRoom(QStringLiteral("Bob's review"), QStringLiteral("instant"), {}, {})))
            .meetingId;
    testenv::meetValueOf(testenv::run(bob->hostToken(id)));
    return id;
  }

  // The join page of a link, once it shows the meeting's lobby.
  GuestMeetJoinScreen* waitJoinPage() {
    GuestMeetJoinScreen* page = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (page = testenv::meetJoinPageOnTop()) != nullptr; }, std::chrono::seconds(20)))
        << [] {
             Navigator* nav = MainApp::navigatorKey();
             auto* p = nav ? qobject_cast<GuestMeetJoinScreen*>(nav->top()) : nullptr;
             return p ? "join page at stage " + std::to_string(int(p->stage())) : std::string("no join page");
           }();
    return page;
  }

  // The waiting room of a join page, once it shows.
  static MeetWaitingView* waitingRoomOf(GuestMeetJoinScreen* page) {
    MeetWaitingView* view = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (view = page->findChild<MeetWaitingView*>()) && view->isVisible(); },
                          std::chrono::seconds(15)))
        << page->lastToast().toStdString();
    return view;
  }

  // How often the control plane was asked for the host's media credentials of a meeting.
  static int hostTokenRequests(const QString& id) {
    return Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/%1/token").arg(id), QStringLiteral("POST")).size();
  }

  // Signed in (the softphone online, the shell up), with whatever page may lie over the shell.
  bool waitSignedInUnderPages() {
    return waitUntil([&] {
      Navigator* nav = MainApp::navigatorKey();
      bool shell = false;
      for (int i = 0; nav && i < nav->count(); ++i) shell = shell || qobject_cast<AppShell*>(nav->widget(i));
      return shell && sip()->status() == AppConnectionStatus::online;
    }, std::chrono::seconds(20));
  }

  std::unique_ptr<platform::Engine> engine;
  std::shared_ptr<TesmoMeetClient> alice;
  std::shared_ptr<TesmoMeetClient> bob;
  QString meetingId;
};

class MeetLinkRoomSignedIn : public MeetLinkRoomSim, public ::testing::WithParamInterface<Case> {};

TEST_P(MeetLinkRoomSignedIn, TheRoomOfALinkLoadsItsChatAndSendsToTheControlPlane) {
  ASSERT_NO_FATAL_FAILURE(prepareMeeting());
  ASSERT_NO_FATAL_FAILURE(signIn(GetParam().signIn));
  if (GetParam().tabFirst) ASSERT_NO_FATAL_FAILURE(visitMeetingsTab());
  app->services().deepLinks->handleLinkArguments({meetingLink()});
  MeetRoomScreen* room = linkRoom();
  ASSERT_NE(room, nullptr);
  ASSERT_NO_FATAL_FAILURE(chatReachesTheRoom(room));
  // The Meetings tab made its own client meanwhile; the room's was never let go.
  EXPECT_FALSE(room->state()->params().client->isDisposed());
  EXPECT_TRUE(app->services().meet->meetingLive());
}

INSTANTIATE_TEST_SUITE_P(Ways, MeetLinkRoomSignedIn,
                         ::testing::Values(Case{SignIn::link, false}, Case{SignIn::link, true},
                                           Case{SignIn::savedCredentials, false}, Case{SignIn::savedCredentials, true},
                                           Case{SignIn::password, false}, Case{SignIn::password, true}),
                         caseName);

TEST_F(MeetLinkRoomSim, AMeetingLinkOfTheFirstLaunchOpensOnceTheSavedSignInHasRun) {
  ASSERT_NO_FATAL_FAILURE(prepareMeeting());
  ASSERT_NO_FATAL_FAILURE(signIn(SignIn::password));
  if (sip()) sip()->disconnect();
  app.reset();

  // The program is started with the meeting's link: the host hands it over as the launch's link.
  engine.reset(platform::Engine::create(QStringLiteral("main")));
  const QString link = meetingLink();
  platform::MethodChannel(engine.get(), MainApp::kLinksChannel, platform::ChannelSide::host)
      .setMethodCallHandler([link](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
        if (call.method == QStringLiteral("getInitialLink")) co_return platform::MethodResult::success(link);
        co_return platform::MethodResult::notImplemented();
      });
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(waitSignedInUnderPages());
  MeetRoomScreen* room = linkRoom();
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->state()->meetingId(), meetingId);
  // Over the signed-in shell, which the sign-in did not put over it.
  Navigator* navigator = MainApp::navigatorKey();
  ASSERT_GE(navigator->count(), 2);
  EXPECT_NE(qobject_cast<AppShell*>(navigator->widget(navigator->count() - 2)), nullptr);
  ASSERT_NO_FATAL_FAILURE(chatReachesTheRoom(room));
}

// A colleague's meeting on the user's own server, its link naming the server with its port:
// the lobby comes up at once (no question about another server) and the user asks to join; no
// host credentials are asked for. Once let in, the room is a participant's; a user let in
// earlier who follows the link again asks again and is never taken for the host.
TEST_F(MeetLinkRoomSim, AColleaguesMeetingIsAskedToJoinAndNeverHosted) {
  const QString id = startBobsMeeting();
  ASSERT_NO_FATAL_FAILURE(signIn(SignIn::password));
  Sim::clearRequests();
  const QString link = QStringLiteral("tesmo://meet/%1?origin=https://%2:8443").arg(id, testenv::simHost());
  app->services().deepLinks->handleLinkArguments({link});
  GuestMeetJoinScreen* page = waitJoinPage();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->originNotice()->isVisible());
  EXPECT_EQ(page->home()->linkText(), id);
  // Its back button lies below the title bar's buttons: it is what the window has at its centre.
  const QPoint centre = page->backButton()->mapTo(&window, page->backButton()->rect().center());
  EXPECT_EQ(window.childAt(centre), page->backButton());
  ASSERT_TRUE(testenv::joinFromLinkPage());
  ASSERT_NE(waitingRoomOf(page), nullptr);
  QString aliceId;
  ASSERT_TRUE(waitUntil([&] { return !(aliceId = testenv::waitingGuestId(QStringLiteral("Alice Archer"))).isEmpty(); }));
  EXPECT_EQ(hostTokenRequests(id), 0);
  EXPECT_EQ(testenv::meetRoomOnTop(), nullptr);

  // Bob lets her in: a participant's room.
  testenv::meetValueOf(testenv::run(bob->admit(id, aliceId, true)));
  MeetRoomScreen* room = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    room = testenv::meetRoomOnTop();
    return room && room->state()->view() == MeetRoomState::View::room;
  }, std::chrono::seconds(30)));
  EXPECT_FALSE(room->state()->isHost());
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([] { return testenv::meetRoomOnTop() == nullptr; }));

  // The same link again (past the repeat window): asked again, not hosted.
  QTest::qWait(2100);
  Sim::clearRequests();
  app->services().deepLinks->handleLinkArguments({link});
  page = waitJoinPage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(testenv::joinFromLinkPage());
  ASSERT_NE(waitingRoomOf(page), nullptr);
  EXPECT_EQ(hostTokenRequests(id), 0);
  EXPECT_EQ(testenv::meetRoomOnTop(), nullptr);
}

// The user's own meeting from its link: the lobby first (nothing connects, nothing is
// published), then the room as its host once the user joins. A meeting of theirs that has not
// started is waited for, never started from the link.
TEST_F(MeetLinkRoomSim, TheUsersOwnMeetingGoesThroughTheLobbyAndIsNeverStartedByTheLink) {
  ASSERT_NO_FATAL_FAILURE(prepareMeeting());
  const QString notStarted =
      testenv::meetValueOf(testenv::run(alice->createRoom(QStringLiteral("Later"), QStringLiteral("instant"), {}, {})))
          .meetingId;
  ASSERT_NO_FATAL_FAILURE(signIn(SignIn::password));

  app->services().deepLinks->handleLinkArguments({meetingLink()});
  GuestMeetJoinScreen* page = waitJoinPage();
  ASSERT_NE(page, nullptr);
  // The lobby waits for the user: no room, and nobody of ours in the media room.
  EXPECT_FALSE(waitUntil([] { return testenv::meetRoomOnTop() != nullptr; }, std::chrono::milliseconds(1500)));
  EXPECT_EQ(testenv::liveKitControl("GET", QStringLiteral("rooms")).toArray().size(), 0);
  MeetRoomScreen* room = linkRoom();
  ASSERT_NE(room, nullptr);
  EXPECT_TRUE(room->state()->isHost());
  EXPECT_EQ(room->state()->meetingId(), meetingId);
  JustLeave justLeave;
  room->state()->setPrompts(&justLeave);
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([] { return testenv::meetRoomOnTop() == nullptr; }));

  // The meeting that has not started: the lobby waits for its host, and it stays unstarted.
  Sim::clearRequests();
  app->services().deepLinks->handleLinkArguments(
      {QStringLiteral("tesmo://meet/%1?origin=https://%2").arg(notStarted, testenv::simHost())});
  page = waitJoinPage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(testenv::joinFromLinkPage());
  ASSERT_TRUE(waitUntil([&] { return page->home()->awaitingHost(); }, std::chrono::seconds(15))) << page->lastToast().toStdString();
  EXPECT_EQ(hostTokenRequests(notStarted), 0);
  QString status;
  for (const QJsonValue& r : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    if (r.toObject().value(QStringLiteral("meetingId")).toString() == notStarted)
      status = r.toObject().value(QStringLiteral("status")).toString();
  EXPECT_EQ(status, QStringLiteral("not_started"));
  EXPECT_EQ(testenv::meetRoomOnTop(), nullptr);
}

// The question whether Tesmo should open phone links never covers a meeting's join page: asked
// while the page of the link the program was started with is up, it waits until the page is gone.
TEST_F(MeetLinkRoomSim, TheCallingAppQuestionWaitsForTheJoinPageToGo) {
  ASSERT_NO_FATAL_FAILURE(prepareMeeting());
  ASSERT_NO_FATAL_FAILURE(signIn(SignIn::password));
  if (sip()) sip()->disconnect();
  app.reset();

  // The program again, started with the meeting's link, on a desktop where it may take the
  // phone links and does not hold them yet.
  engine.reset(platform::Engine::create(QStringLiteral("main")));
  const QString link = meetingLink();
  platform::MethodChannel(engine.get(), MainApp::kLinksChannel, platform::ChannelSide::host)
      .setMethodCallHandler([link](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
        if (call.method == QStringLiteral("getInitialLink")) co_return platform::MethodResult::success(link);
        co_return platform::MethodResult::notImplemented();
      });
  platform::MethodChannel(engine.get(), QString::fromLatin1(ProtocolHandlerService::kChannelName), platform::ChannelSide::host)
      .setMethodCallHandler([](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
        if (call.method == QStringLiteral("canClaim")) co_return platform::MethodResult::success(true);
        if (call.method == QStringLiteral("isDefaultForTel")) co_return platform::MethodResult::success(false);
        co_return platform::MethodResult::notImplemented();
      });
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(waitSignedInUnderPages());
  GuestMeetJoinScreen* page = waitJoinPage();
  ASSERT_NE(page, nullptr);
  // The question has had its chance (the layout's first frame is long past).
  EXPECT_FALSE(waitUntil([&] { return TelHandlerPrompt::openPrompt(&window) != nullptr; }, std::chrono::seconds(2)));
  EXPECT_EQ(MainApp::navigatorKey()->top(), page);

  // The page goes: the question comes.
  QTest::mouseClick(page->backButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return TelHandlerPrompt::openPrompt(&window) != nullptr; }, std::chrono::seconds(10)));
}

}  // namespace
