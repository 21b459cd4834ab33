// The guest's waiting room against the simulator's control plane. Through the running program
// (MainApp): the signed-in user asks to join someone else's meeting from the Meetings tab, waits,
// and lands in the room once its host lets them in; a host who declines shows its outcome and
// "Back to the lobby"; "Cancel and leave" withdraws the request; a cancel while the admission is
// being answered opens no room. On a manual clock: the request expires after 100 tries with one
// failure event, unreadable answers show the trouble notice from the second in a row, the
// waiting line counts seconds then minutes, and a waiting room that goes away leaves the request
// standing. The waiting room follows a change of language while it is shown; a request waiting
// on the Meetings tab survives a look at another page.
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_waiting_state.h"
#include "tesmo_meet/src/home/meet_waiting_view.h"
#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/home/meet_lobby_views.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/home/meet_waiting_preview.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_lobby_page.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/meet_avatar_centre.h"
#include "tests/support/meet_fixed_provider.h"
#include "tests/support/meet_lobby_settle.h"
#include "tests/support/window_width.h"
#include "tests/support/root_fixture.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/sim_session.h"
#include "tests/support/scroll_into_view.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::waitUntil;

using testenv::FixedProvider;

std::shared_ptr<TesmoMeetClient> clientFor(std::shared_ptr<MeetCredentialProvider> provider = {}) {
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  return std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::move(provider));
}

// Bob's client: he hosts the meetings the guest asks to join.
std::shared_ptr<TesmoMeetClient> bobClient() {
  Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"), {{"username", "bob"}, {"token", "tk-bob"}});
  return clientFor(std::make_shared<FixedProvider>(QStringLiteral("tk-bob")));
}

QString startMeeting(TesmoMeetClient& host, const QString& title) {
  const auto created = testenv::run(host.createRoom(title, QStringLiteral("instant"), {}, {}));
  EXPECT_TRUE(created.ok()) << created.errorText().toStdString();
  if (!created.ok()) return {};
  EXPECT_TRUE(testenv::run(host.hostToken(created->meetingId)).ok());
  return created->meetingId;
}

QJsonObject simRoom(const QString& meetingId) {
  for (const QJsonValue& v : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    if (v.toObject().value(QStringLiteral("meetingId")).toString() == meetingId) return v.toObject();
  return {};
}

// The participant id of the one waiting under that name, or empty.
QString waitingId(const QString& meetingId, const QString& name) {
  for (const QJsonValue& w : simRoom(meetingId).value(QStringLiteral("waiting")).toArray())
    if (w.toObject().value(QStringLiteral("name")).toString() == name) return w.toObject().value(QStringLiteral("participantId")).toString();
  return {};
}

void resetMedia() {
  QNetworkAccessManager nam;
  QNetworkRequest request(QUrl(QStringLiteral("https://%1:7880/__sim/media/reset").arg(testenv::simHost())));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply = nam.post(request, QByteArray("{}"));
  EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
  reply->deleteLater();
}

class LeaveAsTold : public MeetRoomPrompts {
 public:
  QCoro::Task<std::optional<LeaveChoice>> askLeave() override { co_return LeaveChoice::leave; }
  QCoro::Task<CaptureChoice> askCapture(QString, QString) override { co_return CaptureChoice::proceed; }
  QCoro::Task<std::optional<QString>> askMediaRequest(QString, QString, QDateTime) override { co_return std::nullopt; }
};

// Alice, signed in, in the Meetings tab; Bob's meeting running on the control plane.
class MeetWaitingTab : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    resetMedia();
    testenv::signInToSim();
    auto& prefs = platform::Preferences::instance();
    prefs.setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
    app = std::make_unique<MainApp>(&window, &wm);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return app->isHomeReady(); }));
    MeetService* meet = app->services().meet;
    // The previews' camera is a test device (without one a preview has no camera).
    auto devices = std::make_shared<MeetTestDeviceCatalog>();
    devices->add({QStringLiteral("test-cam"), QStringLiteral("Test Camera"), QStringLiteral("videoinput"), QStringLiteral("g-c")},
                 QStringLiteral("videotestsrc is-live=true pattern=ball"));
    meet->setMediaDevices(devices);
    meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
      m.iceAddresses = {testenv::simHost()};
      m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
      m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
    });
    testenv::showShell(*app);
    ASSERT_TRUE(waitUntil([&] { return testenv::topNavLayout() != nullptr; }));
    prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
    prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
    prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
    bob = bobClient();
    meetingId = startMeeting(*bob, QStringLiteral("Bob's review"));
    ASSERT_FALSE(meetingId.isEmpty());
  }
  void TearDown() override {
    if (app && app->services().meet) app->services().meet->setMeetingLive(false);
    RootFixture::TearDown();
  }

  MeetScreen* meetScreen() const {
    MainLayoutV2* layout = testenv::topNavLayout();
    return layout ? qobject_cast<MeetScreen*>(layout->meetLayer()) : nullptr;
  }

  // Opens the tab and asks to join Bob's meeting; the waiting room's view once it shows.
  MeetWaitingView* askToJoin(bool cameraOn = false) {
    testenv::topNavLayout()->onNavTap(NavPage::meet);
    EXPECT_TRUE(waitUntil([&] { return meetScreen() && meetScreen()->view() == MeetScreen::View::home; }, std::chrono::seconds(15)));
    screen = meetScreen();
    if (!screen) return nullptr;
    MeetHomeView* home = screen->homeView();
    screen->home()->setCameraOn(cameraOn);
    screen->home()->setMode(MeetHomeMode::join);
    home->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/%2").arg(testenv::simHost(), meetingId));
    EXPECT_TRUE(waitUntil([&] { return home->primaryButton()->isVisible() && home->primaryButton()->isEnabled(); }));
    EXPECT_TRUE(testenv::scrollIntoView(home->primaryButton()));
    QTest::mouseClick(home->primaryButton(), Qt::LeftButton);
    MeetWaitingView* view = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (view = screen->findChild<MeetWaitingView*>()) && view->isVisible(); }, std::chrono::seconds(15)))
        << screen->lastToast().toStdString();
    return view;
  }

  QString aliceWaitingId() {
    QString id;
    EXPECT_TRUE(waitUntil([&] { return !(id = waitingId(meetingId, QStringLiteral("Alice Archer"))).isEmpty(); }));
    return id;
  }

  std::shared_ptr<TesmoMeetClient> bob;
  QString meetingId;
  MeetScreen* screen = nullptr;
  LeaveAsTold prompts;
};

TEST_F(MeetWaitingTab, AGuestLetInByTheHostLandsInTheRoomInsteadOfTheWaitingRoom) {
  MeetWaitingView* view = askToJoin();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->waitingPanel()->isVisible());
  EXPECT_FALSE(view->outcomePanel()->isVisible());
  EXPECT_EQ(view->waitingLineLabel()->text(), QStringLiteral("You'll join automatically as soon as you're admitted."));
  // The first request goes out at once, not after the poll's 3 s.
  EXPECT_TRUE(waitUntil([&] { return view->state()->tries() >= 1; }, std::chrono::milliseconds(1500)));
  QPointer<MeetWaitingView> waiting(view);

  const QString id = aliceWaitingId();
  ASSERT_TRUE(testenv::run(bob->admit(meetingId, id, true)).ok());
  ASSERT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                        std::chrono::seconds(25)))
      << (screen->room() ? screen->room()->errorText().toStdString() : std::string("no room"));
  MeetRoomScreen* room = screen->room();
  room->state()->setPrompts(&prompts);
  EXPECT_EQ(room->state()->meetingId(), meetingId);
  EXPECT_EQ(room->state()->title(), QStringLiteral("Bob's review"));
  // A guest's room, with the guest's authority; the waiting room is gone, not under the room.
  EXPECT_FALSE(room->state()->params().hostAuth.has_value());
  ASSERT_TRUE(room->state()->params().moderatorAuth.has_value());
  EXPECT_EQ(room->state()->params().moderatorAuth->displayName, QStringLiteral("Alice Archer"));
  EXPECT_TRUE(waitUntil([&] { return !waiting; }));

  // Leaving the room goes back to the home.
  testenv::run(room->state()->leave());
  EXPECT_TRUE(waitUntil([&] { return screen->room() == nullptr && screen->homeView()->isVisible(); }));
  testenv::waitForHomeLobbyToSettle(screen);
}

// A request waiting on the Meetings tab survives a look at another page: the waiting room goes
// on asking, the request stays with the host, and once let in the guest is in the room, which
// is there when they come back to the tab.
TEST_F(MeetWaitingTab, ARequestWaitingOnTheTabSurvivesALookAtAnotherPage) {
  MeetWaitingView* view = askToJoin();
  ASSERT_NE(view, nullptr);
  QPointer<MeetWaitingView> waiting(view);
  QPointer<MeetScreen> tab(screen);
  const QString id = aliceWaitingId();
  testenv::topNavLayout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(waitUntil([&] { return !tab || !tab->isVisible(); }));
  const int tries = waiting ? waiting->state()->tries() : 0;
  ASSERT_TRUE(waitUntil([&] { return waiting && waiting->state()->tries() > tries; }, std::chrono::seconds(10)));
  EXPECT_EQ(meetScreen(), tab.data());
  EXPECT_EQ(waitingId(meetingId, QStringLiteral("Alice Archer")), id);
  EXPECT_TRUE(simRoom(meetingId).value(QStringLiteral("waiting")).toArray().size() == 1);

  // Let in while she looks at the call history: the room opens behind it.
  ASSERT_TRUE(testenv::run(bob->admit(meetingId, id, true)).ok());
  ASSERT_TRUE(waitUntil([&] { return tab && tab->room() && tab->room()->state()->view() == MeetRoomState::View::room; },
                        std::chrono::seconds(25)));
  EXPECT_TRUE(app->services().meet->meetingLive());
  tab->room()->state()->setPrompts(&prompts);
  testenv::topNavLayout()->onNavTap(NavPage::meet);
  ASSERT_TRUE(waitUntil([&] { return tab->isVisible() && tab->room() && tab->room()->isVisible(); }));
  testenv::run(tab->room()->state()->leave());
  EXPECT_TRUE(waitUntil([&] { return tab->room() == nullptr && tab->homeView()->isVisible(); }));
  testenv::waitForHomeLobbyToSettle(tab);
}

// What the media server lists of a participant's published tracks.
int publishedTracks(const QString& identity) {
  for (const QJsonValue& r : testenv::liveKitControl("GET", QStringLiteral("rooms")).toArray())
    for (const QJsonValue& p : r.toObject().value(QStringLiteral("participants")).toArray())
      if (p.toObject().value(QStringLiteral("identity")).toString() == identity)
        return int(p.toObject().value(QStringLiteral("tracks")).toArray().size());
  return 0;
}

// A guest let in while the window is in the tray joins with nothing published: the microphone
// and camera chosen go on once the window is on screen again.
TEST_F(MeetWaitingTab, AGuestLetInWhileTheWindowIsHiddenPublishesNothingUntilItIsShown) {
  MeetWaitingView* view = askToJoin(true);
  ASSERT_NE(view, nullptr);
  const QString id = aliceWaitingId();
  window.hide();
  ASSERT_TRUE(waitUntil([&] { return !window.isVisible(); }));
  ASSERT_TRUE(testenv::run(bob->admit(meetingId, id, true)).ok());
  ASSERT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                        std::chrono::seconds(30)));
  MeetRoomState* room = screen->room()->state();
  room->setPrompts(&prompts);
  const QString me = room->selfParticipantId();
  ASSERT_FALSE(me.isEmpty());
  // In the meeting, and a while later still nothing of ours goes out.
  EXPECT_FALSE(waitUntil([&] { return publishedTracks(me) > 0 || room->microphoneEnabled() || room->cameraEnabled(); },
                         std::chrono::seconds(3)));
  EXPECT_TRUE(room->deferredMediaPending());

  window.show();
  ASSERT_TRUE(waitUntil([&] { return room->microphoneEnabled() && room->cameraEnabled(); }, std::chrono::seconds(15)));
  EXPECT_TRUE(waitUntil([&] { return publishedTracks(me) >= 2; }, std::chrono::seconds(15)));
  testenv::run(room->leave());
  EXPECT_TRUE(waitUntil([&] { return screen->room() == nullptr && screen->homeView()->isVisible(); }));
  testenv::waitForHomeLobbyToSettle(screen);
}

TEST_F(MeetWaitingTab, TheGuestSeesTheirCameraWhileWaitingAndTheRoomGetsItOnceLetIn) {
  MeetWaitingView* view = askToJoin(true);
  ASSERT_NE(view, nullptr);
  auto* column = qobject_cast<MeetWaitingPreview*>(view->previewColumn());
  ASSERT_NE(column, nullptr);
  MeetVideoPreview* preview = column->preview();
  // The test camera's frames, live in the waiting room.
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<MeetVideoView*>(preview->picture()) != nullptr; }, std::chrono::seconds(15)));
  auto* picture = qobject_cast<MeetVideoView*>(preview->picture());
  ASSERT_TRUE(waitUntil([&] { return picture->isVisible() && picture->frames() > 3; }, std::chrono::seconds(20)));
  EXPECT_EQ(column->mediaState().camera.status, MeetTrackStatus::live);
  EXPECT_TRUE(preview->cameraButton()->isVisible());
  // The camera off from the preview: the choice for the room, and the preview stops showing it.
  QTest::mouseClick(preview->cameraButton(), Qt::LeftButton);
  EXPECT_FALSE(view->state()->cameraOn());
  ASSERT_TRUE(waitUntil([&] { return column->mediaState().camera.status == MeetTrackStatus::off; }, std::chrono::seconds(10)));
  EXPECT_EQ(preview->picture(), nullptr);
  // And on again: frames again.
  ASSERT_TRUE(waitUntil([&] { return preview->cameraButton()->isEnabled(); }));
  QTest::mouseClick(preview->cameraButton(), Qt::LeftButton);
  EXPECT_TRUE(view->state()->cameraOn());
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<MeetVideoView*>(preview->picture()) != nullptr; }, std::chrono::seconds(15)));
  picture = qobject_cast<MeetVideoView*>(preview->picture());
  ASSERT_TRUE(waitUntil([&] { return picture->frames() > 3; }, std::chrono::seconds(20)));

  // Let in: the preview frees the camera before the room opens with the camera on.
  QPointer<MeetWaitingPreview> waiting(column);
  QSignalSpy released(view->state(), &MeetWaitingState::releasePreview);
  bool previewFreedFirst = false;
  QObject::connect(view->state(), &MeetWaitingState::admitted, view->state(),
                   [&] { previewFreedFirst = !waiting || waiting->media() == nullptr; });
  ASSERT_TRUE(testenv::run(bob->admit(meetingId, aliceWaitingId(), true)).ok());
  ASSERT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                        std::chrono::seconds(25)));
  EXPECT_TRUE(previewFreedFirst);
  EXPECT_GE(released.count(), 1);
  MeetRoomScreen* room = screen->room();
  room->state()->setPrompts(&prompts);
  EXPECT_TRUE(room->state()->params().cameraOn);
  testenv::run(room->state()->leave());
  EXPECT_TRUE(waitUntil([&] { return screen->room() == nullptr && screen->homeView()->isVisible(); }));
  testenv::waitForHomeLobbyToSettle(screen);
}

// A microphone that could not start (none in this desktop's list): the waiting room's notice
// keeps its headline and its advice together, as the lobby's does, however much room the column
// has to spare.
TEST_F(MeetWaitingTab, TheWaitingRoomsMicrophoneNoticeKeepsItsHeadlineOverItsAdvice) {
  window.resize(1200, 1000);
  auto catalog = std::make_shared<MeetTestDeviceCatalog>();
  catalog->add({QStringLiteral("broken-mic"), QStringLiteral("Broken Microphone"), QStringLiteral("audioinput"), QStringLiteral("g-z")},
               QStringLiteral("v4l2src device=/dev/video-tesmo-none"));
  app->services().meet->setMediaDevices(catalog);
  MeetWaitingView* view = askToJoin();
  ASSERT_NE(view, nullptr);
  auto* column = qobject_cast<MeetWaitingPreview*>(view->previewColumn());
  ASSERT_NE(column, nullptr);
  MeetMediaFaultNotice* notice = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (notice = column->microphoneFault()) && notice->isVisible(); }, std::chrono::seconds(15)))
      << column->mediaState().microphone.toString().toStdString();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  auto* headline = notice->findChild<QLabel*>(QStringLiteral("meetMediaFaultHeadline"));
  auto* advice = notice->findChild<QLabel*>(QStringLiteral("meetMediaFaultAdvice"));
  ASSERT_TRUE(headline && advice);
  const int headlineBottom = headline->mapTo(notice, QPoint(0, headline->height())).y();
  const int adviceTop = advice->mapTo(notice, QPoint(0, 0)).y();
  EXPECT_GE(adviceTop, headlineBottom);
  EXPECT_LE(adviceTop - headlineBottom, 8) << "headline and advice " << adviceTop - headlineBottom << " px apart";
  // The notice is as tall as what it says.
  EXPECT_LE(notice->height(), notice->layout()->totalHeightForWidth(notice->width()) + 2);
}

// The page of the waiting room: the meeting's title as its heading ("Ready to join?" when it has
// only spaces), in the card beside the preview from an available width of 900 px, above the
// preview one pixel below that; "Powered by Tesmo" under the columns either way; the guest's
// name with "Your request has been sent".
TEST_F(MeetWaitingTab, TheWaitingRoomsHeadingAndColumnsFollowItsWidthWithTheMarkUnderThem) {
  struct Case {
    QString title;
    QString heading;
  };
  const Case cases[] = {{QStringLiteral("  Bob's review "), QStringLiteral("Bob's review")},
                        {QStringLiteral("   "), QStringLiteral("Ready to join?")}};
  // A window that remembers its size may be made wider than the navigation window's.
  app->services().theme->setRememberWindowSize(true);
  ASSERT_TRUE(waitUntil([&] { return window.maximumWidth() > 1400; }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    meetingId = startMeeting(*bob, c.title);
    ASSERT_FALSE(meetingId.isEmpty());
    window.resize(1400, 900);
    MeetWaitingView* view = askToJoin();
    ASSERT_NE(view, nullptr);
    MeetLobbyLayout* page = view->lobbyLayout();
    EXPECT_EQ(view->cardHeading()->heading(), c.heading);
    EXPECT_EQ(view->pageHeading()->heading(), c.heading);
    EXPECT_EQ(view->identity()->nameText(), QStringLiteral("Alice Archer"));
    EXPECT_EQ(view->identity()->subtitleText(), QStringLiteral("Your request has been sent"));

    // Exactly the breakpoint: side by side, the heading in the card.
    ASSERT_TRUE(testenv::fitAvailableWidth(window, [&] { return page->availableWidth(); }, 900)) << page->availableWidth();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(page->wide());
    EXPECT_TRUE(view->cardHeading()->isVisible());
    EXPECT_FALSE(view->pageHeading()->isVisible());
    EXPECT_EQ(view->cardHeading()->text(), c.heading);
    QWidget* preview = view->previewColumn();
    QWidget* card = view->card();
    ASSERT_TRUE(waitUntil([&] { return preview->geometry().right() < card->geometry().left(); }));
    EXPECT_EQ(preview->geometry().top(), card->geometry().top());

    // One pixel less: one column, the compact heading first, then the preview, then the card.
    ASSERT_TRUE(testenv::fitAvailableWidth(window, [&] { return page->availableWidth(); }, 899)) << page->availableWidth();
    ASSERT_TRUE(waitUntil([&] { return !page->wide() && view->pageHeading()->isVisible(); }));
    EXPECT_FALSE(view->cardHeading()->isVisible());
    EXPECT_EQ(view->pageHeading()->text(), c.heading);
    ASSERT_TRUE(waitUntil([&] {
      return view->pageHeading()->geometry().bottom() < preview->geometry().top() &&
             preview->geometry().bottom() < card->geometry().top();
    }));

    // The mark under the columns, in both forms.
    MeetPoweredBy* mark = page->poweredBy();
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->accessibleName(), QStringLiteral("Powered by Tesmo"));
    const int columnsBottom = card->mapTo(page->contentColumn(), QPoint(0, card->height())).y();
    EXPECT_GE(mark->geometry().top(), columnsBottom);

    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<MeetWaitingView*>(); }, std::chrono::seconds(10)));
    testenv::waitForHomeLobbyToSettle(screen);
  }
}

// A meeting announced as a webinar: the waiting room shows its banner under the preview and,
// in the card, the presenter, the start time in the webinar's own zone and the countdown. The
// countdown goes by the server's clock: here the server's clock runs three hours ahead of this
// machine's, and the webinar starts 45 minutes after the server's now.
TEST_F(MeetWaitingTab, TheWaitingRoomShowsTheWebinarWithItsCountdownByTheServersClock) {
  Sim::call("POST", QStringLiteral("/__sim/meet/server-clock"), {{"offsetMs", 3 * 3600 * 1000}});
  QJsonObject lobby{{"kind", "webinar"},       {"presenterName", "Bob Baker"}, {"timezone", "Europe/Berlin"},
                    {"banner", true},          {"photo", true}};
  Sim::call("POST", QStringLiteral("/__sim/meet/room-lobby"),
            {{"meetingId", meetingId}, {"lobby", lobby}, {"startsInMs", 45 * 60 * 1000}, {"offsetMinutes", 60}});
  MeetWaitingView* view = askToJoin();
  ASSERT_NE(view, nullptr);
  MeetWebinarDetails* details = view->webinarDetails();
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->isVisible());
  auto* presenter = details->findChild<QLabel*>(QStringLiteral("meetWebinarPresenter"));
  ASSERT_NE(presenter, nullptr);
  EXPECT_EQ(presenter->text(), QStringLiteral("Bob Baker"));
  // The webinar's own time with its zone first (and the device's own under it where it differs).
  const QStringList lines = details->clockLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" (Europe/Berlin)"))) << lines.first().toStdString();
  if (lines.size() == 2) EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(" your time"))) << lines.at(1).toStdString();
  // By this machine's clock it would read "Starts in 3h 45m".
  ASSERT_NE(details->startsIn(), nullptr);
  EXPECT_EQ(details->startsIn()->text(), QStringLiteral("Starts in 45 minutes"));
  EXPECT_TRUE(details->startsIn()->isVisible());
  // The banner, fetched from the control plane, under the preview.
  auto* column = qobject_cast<MeetWaitingPreview*>(view->previewColumn());
  ASSERT_NE(column, nullptr);
  ASSERT_NE(column->banner(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return column->banner()->loaded() && column->banner()->isVisible(); }, std::chrono::seconds(10)));
  EXPECT_GT(column->banner()->geometry().top(), column->preview()->geometry().bottom());
  // The card, its countdown and the banner's frame take the theme the page is shown in, and
  // follow a change of it.
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app->services().theme->setThemeMode(mode);
    const MeetColors& colors = mode == ThemeMode::light ? MeetColors::light() : MeetColors::dark();
    const QString fill = QColor(colors.controlFill).name();
    const QString surface = QColor(colors.surface).name();
    const QString accent = QColor(colors.accent).name();
    EXPECT_TRUE(waitUntil([&] {
      return details->styleSheet().contains(fill) && column->banner()->styleSheet().contains(surface) &&
             details->startsIn()->styleSheet().contains(accent);
    })) << int(mode) << " " << details->styleSheet().toStdString() << " | " << column->banner()->styleSheet().toStdString();
  }
  QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !screen->findChild<MeetWaitingView*>(); }, std::chrono::seconds(10)));
  testenv::waitForHomeLobbyToSettle(screen);
}

// A plain meeting's waiting room has no webinar card and no banner.
TEST_F(MeetWaitingTab, APlainMeetingsWaitingRoomShowsNoWebinar) {
  MeetWaitingView* view = askToJoin();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->webinarDetails(), nullptr);
  auto* column = qobject_cast<MeetWaitingPreview*>(view->previewColumn());
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->banner(), nullptr);
  QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !screen->findChild<MeetWaitingView*>(); }, std::chrono::seconds(10)));
  testenv::waitForHomeLobbyToSettle(screen);
}

// The identity block of the waiting room shows the signed-in user's picture, which the tenant
// serves, as the home's did; without a picture, the initials.
class MeetWaitingIdentityCase : public MeetWaitingTab {
 protected:
  void expectIdentity(const QString& picture, QColor colour) {
    platform::Preferences::instance().setString(QStringLiteral("user_image"), picture);
    MeetWaitingView* view = askToJoin();
    ASSERT_NE(view, nullptr);
    MeetParticipantIdentity* identity = view->identity();
    ASSERT_TRUE(identity && identity->avatar());
    EXPECT_EQ(identity->nameText(), QStringLiteral("Alice Archer"));
    EXPECT_EQ(identity->subtitleText(), QStringLiteral("Your request has been sent"));
    EXPECT_EQ(identity->avatar()->photoUrl(), picture);
    EXPECT_EQ(identity->avatar()->initials(), QStringLiteral("AA"));
    if (!picture.isEmpty()) {
      ASSERT_TRUE(waitUntil([&] { return identity->avatar()->photoShown(); }, std::chrono::seconds(15)));
      testenv::expectAvatarCentre(identity->avatar(), colour);
    } else {
      EXPECT_FALSE(identity->avatar()->photoShown());
    }
    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->findChild<MeetWaitingView*>(); }, std::chrono::seconds(10)));
    testenv::waitForHomeLobbyToSettle(screen);
  }
};

TEST_F(MeetWaitingIdentityCase, TheWaitingRoomsIdentityShowsTheUsersPicture) {
  const QColor colour(0xE0, 0x40, 0x90);
  Sim::call("POST", QStringLiteral("/__sim/picture"),
            {{"name", "alice-waiting.png"}, {"colour", QJsonArray{colour.red(), colour.green(), colour.blue()}}});
  expectIdentity(QStringLiteral("https://%1:8443/avr/alice-waiting.png").arg(testenv::simHost()), colour);
}

TEST_F(MeetWaitingIdentityCase, TheWaitingRoomsIdentityShowsTheInitialsWithoutAPicture) { expectIdentity(QString(), QColor()); }

TEST_F(MeetWaitingTab, ADeclinedGuestSeesWhyAndGoesBackToTheLobby) {
  MeetWaitingView* view = askToJoin(true);
  ASSERT_NE(view, nullptr);
  auto* column = qobject_cast<MeetWaitingPreview*>(view->previewColumn());
  ASSERT_NE(column, nullptr);
  ASSERT_TRUE(waitUntil([&] { return column->mediaState().camera.status == MeetTrackStatus::live; }, std::chrono::seconds(15)));
  ASSERT_TRUE(testenv::run(bob->admit(meetingId, aliceWaitingId(), false)).ok());
  ASSERT_TRUE(waitUntil([&] { return view->outcomePanel()->isVisible(); }, std::chrono::seconds(10)));
  // The preview let go of the devices and offers no more choices.
  EXPECT_EQ(column->media(), nullptr);
  EXPECT_EQ(column->mediaState().camera.status, MeetTrackStatus::off);
  EXPECT_EQ(column->preview()->picture(), nullptr);
  EXPECT_FALSE(column->preview()->cameraButton()->isVisible());
  EXPECT_EQ(view->outcomeTitleLabel()->text(), QStringLiteral("The host did not let you in"));
  EXPECT_EQ(view->outcomeDetailLabel()->text(),
            QStringLiteral("Only the host can admit people to this meeting. Contact them if you think this is a mistake, then ask "
                           "to join again."));
  // No more microphone and camera choices, no more asking.
  EXPECT_FALSE(view->microphoneButton()->isVisible());
  EXPECT_FALSE(view->cancelButton()->isVisible());
  QPointer<MeetWaitingView> waiting(view);
  QTest::mouseClick(view->backButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !waiting && screen->homeView()->isVisible(); }));
  EXPECT_EQ(screen->room(), nullptr);
  testenv::waitForHomeLobbyToSettle(screen);
}

// In German: the waiting room's words, the line that counts the wait, and a declined request's
// outcome come from the language tables.
TEST_F(MeetWaitingTab, InGermanTheWaitingRoomAndADeclinedOutcomeReadGerman) {
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(waitUntil([&] { return app->services().language->languageCode() == QLatin1String("de") && testenv::topNavLayout(); }));
  MeetWaitingView* view = askToJoin();
  ASSERT_NE(view, nullptr);
  QStringList shown;
  for (const QLabel* label : view->findChildren<QLabel*>())
    if (label->isVisible()) shown << label->text();
  EXPECT_TRUE(shown.contains(QStringLiteral("Warten, bis der Host Sie einlässt"))) << shown.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Ihre Anfrage wurde gesendet"))) << shown.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(view->waitingLineLabel()->text(), QStringLiteral("Sie nehmen automatisch teil, sobald Sie eingelassen werden."));
  EXPECT_EQ(view->cancelButton()->text(), QStringLiteral("Abbrechen und verlassen"));
  ASSERT_TRUE(testenv::run(bob->admit(meetingId, aliceWaitingId(), false)).ok());
  ASSERT_TRUE(waitUntil([&] { return view->outcomePanel()->isVisible(); }, std::chrono::seconds(10)));
  EXPECT_EQ(view->outcomeTitleLabel()->text(), QStringLiteral("Der Host hat Sie nicht eingelassen"));
  EXPECT_TRUE(view->outcomeDetailLabel()->text().startsWith(QStringLiteral("Nur der Host kann Personen in dieses Meeting einlassen.")))
      << view->outcomeDetailLabel()->text().toStdString();
  EXPECT_EQ(view->backButton()->text(), QStringLiteral("Zurück zum Wartebereich"));
  QPointer<MeetWaitingView> waiting(view);
  QTest::mouseClick(view->backButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !waiting && screen->homeView()->isVisible(); }));
  testenv::waitForHomeLobbyToSettle(screen);
}

// A change of language while the waiting room is shown: its words, the preview's buttons and,
// once the host declines, the outcome follow at once, in both directions.
TEST_F(MeetWaitingTab, TheWaitingRoomAndItsOutcomeFollowAChangeOfLanguageWhileShown) {
  MeetWaitingView* view = askToJoin();
  ASSERT_NE(view, nullptr);
  auto* column = qobject_cast<MeetWaitingPreview*>(view->previewColumn());
  ASSERT_NE(column, nullptr);
  const auto shownLabels = [&] {
    QStringList out;
    for (const QLabel* label : view->findChildren<QLabel*>())
      if (label->isVisible()) out << label->text();
    return out;
  };
  ASSERT_TRUE(shownLabels().contains(QStringLiteral("Waiting for the host to let you in")));
  const auto speak = [&](const char* code) {
    app->services().language->setLocale(AppLocale::language(QString::fromLatin1(code)));
    ASSERT_TRUE(waitUntil([&] { return app->services().language->languageCode() == QLatin1String(code); }));
  };
  const auto de = lookupAppLocalizations(AppLocale::language(QStringLiteral("de")));

  ASSERT_NO_FATAL_FAILURE(speak("de"));
  ASSERT_TRUE(waitUntil([&] { return view->cancelButton()->text() == de->meetWaitingCancelAndLeave(); }))
      << view->cancelButton()->text().toStdString();
  const QStringList german = shownLabels();
  for (const QString& text : {de->meetWaitingForHostToLetYouIn(), de->meetWaitingRequestSent()})
    EXPECT_TRUE(german.contains(text)) << text.toStdString() << " in " << german.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(view->waitingLineLabel()->text().endsWith(de->meetWaitingAutoJoin())) << view->waitingLineLabel()->text().toStdString();
  EXPECT_EQ(column->preview()->cameraButton()->toolTip(), de->meetLobbyTurnOnCamera());
  for (const QString& text : german)
    for (const char* english : {"Waiting for", "Your request", "automatically"})
      EXPECT_FALSE(text.contains(QLatin1String(english))) << text.toStdString();

  // Declined while German is shown; then back to English with the outcome on the page.
  ASSERT_TRUE(testenv::run(bob->admit(meetingId, aliceWaitingId(), false)).ok());
  ASSERT_TRUE(waitUntil([&] { return view->outcomePanel()->isVisible(); }, std::chrono::seconds(10)));
  EXPECT_EQ(view->outcomeTitleLabel()->text(), de->meetWaitingDeclinedTitle());
  EXPECT_EQ(view->backButton()->text(), de->meetWaitingBackToLobby());
  ASSERT_NO_FATAL_FAILURE(speak("en"));
  ASSERT_TRUE(waitUntil([&] { return view->outcomeTitleLabel()->text() == QStringLiteral("The host did not let you in"); }))
      << view->outcomeTitleLabel()->text().toStdString();
  EXPECT_TRUE(view->outcomeDetailLabel()->text().startsWith(QStringLiteral("Only the host can admit people")));
  EXPECT_EQ(view->backButton()->text(), QStringLiteral("Back to the lobby"));
  EXPECT_EQ(view->outcomeTitleLabel()->accessibleDescription(), QStringLiteral("Alert"));
  QPointer<MeetWaitingView> waiting(view);
  QTest::mouseClick(view->backButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !waiting && screen->homeView()->isVisible(); }));
  testenv::waitForHomeLobbyToSettle(screen);
}

TEST_F(MeetWaitingTab, CancelAndLeaveWithdrawsTheRequest) {
  MeetWaitingView* view = askToJoin();
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(aliceWaitingId().isEmpty());
  QPointer<MeetWaitingView> waiting(view);
  QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !waiting && screen->homeView()->isVisible(); }));
  // Bob no longer sees Alice asking.
  EXPECT_TRUE(waitUntil([&] { return waitingId(meetingId, QStringLiteral("Alice Archer")).isEmpty(); }));
  EXPECT_FALSE(screen->home()->busy());
}

TEST_F(MeetWaitingTab, ACancelWhileTheAdmissionIsAnsweredOpensNoRoom) {
  MeetWaitingView* view = askToJoin();
  ASSERT_NE(view, nullptr);
  MeetWaitingState* state = view->state();
  ASSERT_TRUE(waitUntil([&] { return state->tries() >= 1 && !state->pollInFlight(); }));
  QSignalSpy admitted(state, &MeetWaitingState::admitted);
  ASSERT_TRUE(testenv::run(bob->admit(meetingId, aliceWaitingId(), true)).ok());
  // The next ask is on its way with the admission as its answer when the guest cancels.
  QCoro::connect(state->poll(), state, [] {});
  ASSERT_TRUE(state->pollInFlight());
  QPointer<MeetWaitingView> waiting(view);
  QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !waiting && screen->homeView()->isVisible(); }));
  QTest::qWait(500);
  EXPECT_EQ(admitted.count(), 0);
  EXPECT_EQ(screen->room(), nullptr);
  EXPECT_FALSE(app->services().meet->meetingLive());
}

// The waiting state alone on a manual clock, against the control plane.
class MeetWaitingClock : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::reset();
    bob = bobClient();
    meetingId = startMeeting(*bob, QStringLiteral("Clocked"));
    guest = clientFor();
    const auto asked = testenv::run(guest->requestJoin(meetingId, QStringLiteral("Bo"), QStringLiteral("bo@guest.example")));
    ASSERT_TRUE(asked.ok()) << asked.errorText().toStdString();
    guestToken = asked->guestToken;
  }

  std::unique_ptr<MeetWaitingState> make() {
    MeetWaitingParams params(MeetApiService::forClient(guest));
    params.meetingId = meetingId;
    params.guestToken = guestToken;
    params.displayName = QStringLiteral("Bo");
    params.scheduler = &clock;
    params.now = [this] { return start.addMSecs(clock.now()); };
    params.onEvent = [this](const MeetEvent& event) { events.append(event); };
    return std::make_unique<MeetWaitingState>(std::move(params));
  }

  // Lets the poll in flight finish, then moves the clock to the next poll.
  void nextPoll(MeetWaitingState& state) {
    ASSERT_TRUE(waitUntil([&] { return !state.pollInFlight(); }));
    clock.advance(MeetWaitingState::kPollMs);
  }

  testenv::ManualScheduler clock;
  const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
  std::shared_ptr<TesmoMeetClient> bob;
  std::shared_ptr<TesmoMeetClient> guest;
  QString meetingId;
  QString guestToken;
  QList<MeetEvent> events;
};

TEST_F(MeetWaitingClock, TheRequestExpiresAfterAHundredTriesWithOneFailureEvent) {
  auto state = make();
  state->start();
  for (int i = 1; i < MeetWaitingState::kMaxTries; ++i) nextPoll(*state);
  ASSERT_TRUE(waitUntil([&] { return !state->pollInFlight(); }));
  EXPECT_EQ(state->tries(), MeetWaitingState::kMaxTries);
  EXPECT_FALSE(state->outcome().has_value());
  clock.advance(MeetWaitingState::kPollMs);
  ASSERT_TRUE(state->outcome().has_value());
  EXPECT_EQ(state->outcome()->title, QStringLiteral("Your request expired"));
  EXPECT_EQ(state->tries(), MeetWaitingState::kMaxTries);
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events.first().kind, MeetEventKind::failure);
  EXPECT_EQ(events.first().meetingId, meetingId);
  // Settled: no timer asks again.
  clock.advance(10 * MeetWaitingState::kPollMs);
  EXPECT_EQ(state->tries(), MeetWaitingState::kMaxTries);
}

TEST_F(MeetWaitingClock, UnreadableAnswersWarnFromTheSecondInARowAndTheLineCountsTheWait) {
  auto state = make();
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", QStringLiteral("/meet/api/v1/rooms/%1/guest-token").arg(meetingId)},
             {"method", "POST"},
             {"status", 200},
             {"chunk", "<html>gateway</html>"},
             {"count", 1},
             {"times", 2}});
  state->start();
  ASSERT_TRUE(waitUntil([&] { return !state->pollInFlight(); }));
  EXPECT_EQ(state->troubleCount(), 1);
  EXPECT_FALSE(state->showTrouble());
  EXPECT_EQ(state->waitingLine(), QStringLiteral("You'll join automatically as soon as you're admitted."));
  nextPoll(*state);
  ASSERT_TRUE(waitUntil([&] { return !state->pollInFlight(); }));
  EXPECT_EQ(state->troubleCount(), 2);
  EXPECT_TRUE(state->showTrouble());
  EXPECT_FALSE(state->outcome().has_value());
  // A "not admitted yet" answer clears it.
  nextPoll(*state);
  ASSERT_TRUE(waitUntil([&] { return !state->pollInFlight(); }));
  EXPECT_EQ(state->troubleCount(), 0);
  EXPECT_FALSE(state->showTrouble());
  // 6 s so far, then 9: no time shown; from 10 s whole seconds, then minutes.
  EXPECT_EQ(state->waitedText(), QString());
  clock.advance(3000);
  EXPECT_EQ(state->waitedText(), QString());
  clock.advance(1000);
  EXPECT_EQ(state->waitedText(), QStringLiteral("Waiting for 10 seconds"));
  EXPECT_EQ(state->waitingLine(), QStringLiteral("Waiting for 10 seconds. You'll join automatically as soon as you're admitted."));
  clock.advance(49000);
  EXPECT_EQ(state->waitedText(), QStringLiteral("Waiting for 59 seconds"));
  clock.advance(1000);
  EXPECT_EQ(state->waitedText(), QStringLiteral("Waiting for 1 minute"));
  clock.advance(60000);
  EXPECT_EQ(state->waitedText(), QStringLiteral("Waiting for 2 minutes"));
  // Leaves with nothing in flight.
  ASSERT_TRUE(waitUntil([&] { return !state->pollInFlight(); }));
  testenv::run(state->leave());
}

// Only "Cancel and leave" withdraws a request: a waiting room that goes away leaves it, and the
// guest token still asks.
TEST_F(MeetWaitingClock, AWaitingRoomThatGoesAwayLeavesTheRequestStanding) {
  auto state = make();
  state->start();
  ASSERT_TRUE(waitUntil([&] { return !state->pollInFlight(); }));
  ASSERT_FALSE(waitingId(meetingId, QStringLiteral("Bo")).isEmpty());
  state.reset();
  EXPECT_FALSE(waitUntil([&] { return waitingId(meetingId, QStringLiteral("Bo")).isEmpty(); }, std::chrono::seconds(2)));
  const auto after = testenv::run(guest->guestToken(meetingId, guestToken));
  ASSERT_NE(after.failure(), nullptr);
  EXPECT_EQ(after.failure()->code, MeetFailureCode::notAdmitted);
}

}  // namespace
