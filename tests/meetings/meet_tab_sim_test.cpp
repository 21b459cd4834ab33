// The Meetings tab as the running program has it, signed in to the simulator: a meeting started
// from the tab lands in its room with its link on the clipboard and keeps running while the user
// looks at other pages; back on the home the running meeting is listed, rejoined and ended for
// everyone, and its row says who is still in it (empty until it closes, gone once ended); the recent meeting content lists what the simulator holds; a start the control plane
// answers with something unreadable shows the user's text; a meeting service that is not
// available says so and "Try again" brings the home (and only the home begins the media's
// one-time start-up); a running meeting's buttons keep their German text at the window's sizes.
#include <algorithm>
#include <array>
#include <functional>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "media/media_engine.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/session/meet_schedule_access.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/features/meetings/scheduling/schedule_section.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_meet/src/home/meet_history_screen.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/home/meet_webinar_views.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tests/support/meet_roster_probe.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_lobby_page.h"
#include "tests/support/meet_lobby_settle.h"
#include "tests/support/root_fixture.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/sim_session.h"
#include "tests/support/scroll_into_view.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::waitUntil;

QJsonValue media(const QByteArray& method, const QString& name) {
  QNetworkAccessManager nam;
  QNetworkRequest request(QUrl(QStringLiteral("https://%1:7880/__sim/media/%2").arg(testenv::simHost(), name)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply* reply = nam.sendCustomRequest(request, method, QByteArray("{}"));
  EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
  reply->deleteLater();
  return {};
}

// The simulator's rooms, by meeting id.
QHash<QString, QJsonObject> simRooms() {
  QHash<QString, QJsonObject> out;
  for (const QJsonValue& v : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
    out.insert(v.toObject().value(QStringLiteral("meetingId")).toString(), v.toObject());
  return out;
}

// A guest who asks to join the room's meeting by its code, is let in by the room's host and joins
// the media room with a real LiveKit client (null when any step fails).
std::unique_ptr<testenv::RtcNodePeer> letGuestIn(MeetRoomScreen* room, const QString& code, const QString& name) {
  const QString meetingId = room->state()->meetingId();
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  auto guest = std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config));
  const auto asked = testenv::run(guest->requestJoin(code, name, name.toLower() + QStringLiteral("@guest.example")));
  EXPECT_TRUE(asked.ok()) << asked.errorText().toStdString();
  if (!asked.ok()) return nullptr;
  QString guestId;
  for (const QJsonValue& w : simRooms().value(meetingId).value(QStringLiteral("waiting")).toArray())
    if (w.toObject().value(QStringLiteral("name")).toString() == name)
      guestId = w.toObject().value(QStringLiteral("participantId")).toString();
  EXPECT_FALSE(guestId.isEmpty());
  if (guestId.isEmpty() || !testenv::run(room->state()->params().client->admit(meetingId, guestId, true)).ok()) return nullptr;
  const auto guestMedia = testenv::run(guest->guestToken(meetingId, asked->guestToken));
  EXPECT_TRUE(guestMedia.ok()) << guestMedia.errorText().toStdString();
  if (!guestMedia.ok()) return nullptr;
  auto peer = std::make_unique<testenv::RtcNodePeer>(guestMedia->serverUrl, guestMedia->token);
  if (!peer->waitFor(QStringLiteral("connected")).has_value()) return nullptr;
  return peer;
}

class LeaveAsTold : public MeetRoomPrompts {
 public:
  std::optional<LeaveChoice> leave = LeaveChoice::leave;
  QCoro::Task<std::optional<LeaveChoice>> askLeave() override { co_return leave; }
  QCoro::Task<CaptureChoice> askCapture(QString, QString) override { co_return CaptureChoice::proceed; }
  QCoro::Task<std::optional<QString>> askMediaRequest(QString, QString, QDateTime) override { co_return std::nullopt; }
};

class MeetTabSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    media("POST", QStringLiteral("reset"));
    testenv::signInToSim();
    auto& prefs = platform::Preferences::instance();
    prefs.setString(QStringLiteral("sip_domain"), tenantHost());
    app = std::make_unique<MainApp>(&window, &wm);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return app->isHomeReady(); }));
    MeetService* meet = app->services().meet;
    meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
    meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
      m.iceAddresses = {testenv::simHost()};
      m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
      m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
    });
    testenv::showShell(*app);
    ASSERT_TRUE(waitUntil([&] { return layout() != nullptr; }));
    // The user's name and e-mail as the start-up data leaves them (a user who may host).
    prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
    prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
    prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
  }
  void TearDown() override {
    if (app && app->services().meet) app->services().meet->setMeetingLive(false);
    RootFixture::TearDown();
  }

  // The simulator's meeting server on its own port; a bare host as the sign-in screen stores it
  // reaches the same server on the standard port.
  virtual QString tenantHost() const { return testenv::simHost() + QStringLiteral(":8443"); }
  MainLayoutV2* layout() const { return testenv::topNavLayout(); }
  MeetScreen* meetScreen() const { return layout() ? qobject_cast<MeetScreen*>(layout()->meetLayer()) : nullptr; }

  // The theme switches of a test that follows one made while a view is shown: light, dark, light.
  struct ThemeCase {
    ThemeMode mode;
    const MeetColors* colors;
  };
  static std::array<ThemeCase, 3> themeCases() {
    return {{{ThemeMode::light, &MeetColors::light()}, {ThemeMode::dark, &MeetColors::dark()},
             {ThemeMode::light, &MeetColors::light()}}};
  }
  // Switches to the case's theme; true once `follower` has that theme's meeting colours and
  // `also` (when given) holds.
  bool switchTheme(const ThemeCase& c, QWidget* follower, const std::function<bool()>& also = {}) {
    app->services().theme->setThemeMode(c.mode);
    return waitUntil([&] { return MeetTheme::colors(follower).background == c.colors->background && (!also || also()); });
  }

  // Opens the Meet page; its screen once it shows the home.
  MeetScreen* openTab() {
    layout()->onNavTap(NavPage::meet);
    EXPECT_TRUE(waitUntil([&] { return meetScreen() && meetScreen()->view() == MeetScreen::View::home; }, std::chrono::seconds(15)))
        << (meetScreen() ? meetScreen()->unavailableText().toStdString() : std::string("no meet screen"));
    return meetScreen();
  }

  MeetRoomScreen* waitRoom(MeetScreen* screen) {
    EXPECT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                          std::chrono::seconds(25)))
        << (screen->room() ? screen->room()->errorText().toStdString() : screen->lastToast().toStdString());
    MeetRoomScreen* room = screen->room();
    if (room) room->state()->setPrompts(&prompts);
    return room;
  }

  void click(QWidget* parent, const QString& name) {
    auto* button = parent->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->isEnabled(); })) << name.toStdString();
    // The page scrolls: the button is brought into view first, as the user does.
    ASSERT_TRUE(testenv::scrollIntoView(button)) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // A running meeting's row is made again when the home's periodic refresh changes what it shows,
  // so its button is looked up afresh on every try and pressed in the same turn it is found.
  void clickRow(MeetHomeView* home, const QString& meetingId, const QString& name) {
    QPushButton* button = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      QWidget* row = home->activeMeetingRow(meetingId);
      button = row ? row->findChild<QPushButton*>(name) : nullptr;
      return button && button->isVisible() && button->isEnabled() && testenv::wholeInView(button);
    })) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }

  LeaveAsTold prompts;
};

TEST_F(MeetTabSim, AMeetingStartedFromTheTabRunsAcrossPagesAndIsRejoinedAndEndedFromTheHome) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  EXPECT_EQ(screen->home()->mode(), MeetHomeMode::start);
  QTest::keyClicks(home->titleField(), QStringLiteral("Quarterly planning"));
  click(home, QStringLiteral("meetHomePrimary"));

  MeetRoomScreen* room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  const QString meetingId = room->state()->meetingId();
  EXPECT_EQ(room->state()->title(), QStringLiteral("Quarterly planning"));
  EXPECT_TRUE(app->services().meet->meetingLive());
  const QJsonObject simRoom = simRooms().value(meetingId);
  EXPECT_EQ(simRoom.value(QStringLiteral("title")).toString(), QStringLiteral("Quarterly planning"));
  EXPECT_EQ(simRoom.value(QStringLiteral("status")).toString(), QStringLiteral("live"));
  // Its link is on the clipboard, and the user is told so.
  const QString link = QStringLiteral("https://%1:8443/meet/m/%2").arg(testenv::simHost(), meetingId);
  EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == link; })) << QGuiApplication::clipboard()->text();
  EXPECT_TRUE(waitUntil([&] { return screen->lastToast() == QStringLiteral("Meeting link copied to clipboard."); }));

  // Someone joins by that link with a real LiveKit client, let in through the host's authority,
  // and the room shows them.
  const std::optional<QString> code = MeetConfig::parseMeetingInput(QGuiApplication::clipboard()->text());
  ASSERT_EQ(code, meetingId);
  auto peer = letGuestIn(room, *code, QStringLiteral("Bo"));
  ASSERT_TRUE(peer);
  EXPECT_TRUE(waitUntil([&] { return room->participantNames().contains(QStringLiteral("Bo")); }, std::chrono::seconds(15)))
      << room->participantNames().join(QStringLiteral(", ")).toStdString();

  // Another page, and back: the same room, still connected.
  QPointer<MeetRoomScreen> kept(room);
  layout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(waitUntil([&] { return !screen->isVisible(); }));
  QTest::qWait(300);
  ASSERT_TRUE(kept);
  EXPECT_EQ(meetScreen(), screen);
  EXPECT_EQ(room->state()->connectionState(), MeetConnectionState::connected);
  layout()->onNavTap(NavPage::meet);
  ASSERT_TRUE(waitUntil([&] { return screen->isVisible(); }));
  EXPECT_EQ(screen->room(), room);

  // Leaving keeps the meeting running: the home lists it.
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && home->isVisible(); }));
  ASSERT_TRUE(waitUntil([&] { return home->activeMeetingRow(meetingId) != nullptr; }, std::chrono::seconds(15)));
  EXPECT_EQ(home->activeMeetingRow(meetingId)->findChild<QLabel*>(QStringLiteral("activeMeetingTitle"))->text(),
            QStringLiteral("Quarterly planning"));

  // Rejoin from the row: the same meeting again.
  clickRow(home, meetingId, QStringLiteral("rejoin"));
  room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->state()->meetingId(), meetingId);
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return home->activeMeetingRow(meetingId) != nullptr; }, std::chrono::seconds(15)));

  // Copy its link from the row.
  QGuiApplication::clipboard()->clear();
  clickRow(home, meetingId, QStringLiteral("copyLink"));
  EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == link; }));
  EXPECT_TRUE(waitUntil([&] { return screen->lastToast() == QStringLiteral("Meeting link copied."); }));

  // End it for everyone: asked first, then gone here and on the server.
  clickRow(home, meetingId, QStringLiteral("end"));
  QDialog* ask = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (ask = screen->findChild<QDialog*>(QStringLiteral("meetEndDialog"))) && ask->isVisible(); }));
  EXPECT_TRUE(ask->findChildren<QLabel*>().size() >= 2);
  click(ask, QStringLiteral("meetEndConfirm"));
  ASSERT_TRUE(waitUntil([&] { return simRooms().value(meetingId).value(QStringLiteral("status")).toString() == QStringLiteral("ended"); }));
  EXPECT_TRUE(waitUntil([&] { return home->activeMeetingRow(meetingId) == nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return screen->lastToast() == QStringLiteral("Meeting ended."); }));

  // The ended meeting is among the recent meeting content.
  ASSERT_TRUE(screen->home()->historyEnabled());
  click(home, QStringLiteral("meetHistoryLoad"));
  ASSERT_TRUE(waitUntil([&] { return home->historyList()->count() > 0; }));
  EXPECT_TRUE(home->historyList()->item(0)->text().startsWith(QStringLiteral("Quarterly planning\nToday · ")))
      << home->historyList()->item(0)->text().toStdString();
}

// What a running meeting's row says of who is in it.
QString activeDetail(MeetHomeView* home, const QString& meetingId) {
  QWidget* row = home->activeMeetingRow(meetingId);
  QLabel* detail = row ? row->findChild<QLabel*>(QStringLiteral("activeMeetingDetail")) : nullptr;
  return detail ? detail->text() : QString();
}

// The running-meetings card follows who is still in a meeting: the host who left is no longer
// counted (the guest who stays is), a meeting everybody left is listed as empty until it closes,
// and a meeting the host ended from its room is gone when the home is back.
TEST_F(MeetTabSim, TheRunningMeetingsCardFollowsWhoLeftAndDropsEndedMeetings) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  const QString empty = QStringLiteral(" · Empty · closes ~5 min after everyone leaves");

  // Alone: the meeting everybody left is listed as empty, and not once it has closed.
  QTest::keyClicks(home->titleField(), QStringLiteral("Stand-up"));
  click(home, QStringLiteral("meetHomePrimary"));
  MeetRoomScreen* room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  const QString alone = room->state()->meetingId();
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && home->isVisible(); }));
  EXPECT_TRUE(waitUntil([&] { return activeDetail(home, alone) == alone + empty; }, std::chrono::seconds(25)))
      << activeDetail(home, alone).toStdString();
  const QJsonObject closed = Sim::call("POST", QStringLiteral("/__sim/meet/close-empty"));
  EXPECT_TRUE(closed.value(QStringLiteral("closed")).toArray().contains(alone));
  EXPECT_TRUE(waitUntil([&] { return home->activeMeetingRow(alone) == nullptr; }, std::chrono::seconds(25)));

  // With a guest: the host leaves and the guest stays.
  home->titleField()->clear();
  QTest::keyClicks(home->titleField(), QStringLiteral("Retro"));
  click(home, QStringLiteral("meetHomePrimary"));
  room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  const QString meetingId = room->state()->meetingId();
  auto peer = letGuestIn(room, meetingId, QStringLiteral("Bo"));
  ASSERT_TRUE(peer);
  ASSERT_TRUE(waitUntil([&] { return room->participantNames().contains(QStringLiteral("Bo")); }, std::chrono::seconds(15)));
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && home->isVisible(); }));
  EXPECT_TRUE(waitUntil([&] { return activeDetail(home, meetingId) == meetingId + QStringLiteral(" · 1 participant"); },
                        std::chrono::seconds(25)))
      << activeDetail(home, meetingId).toStdString();

  // The guest leaves too: empty.
  peer->send({{"cmd", "leave"}});
  EXPECT_TRUE(waitUntil([&] { return activeDetail(home, meetingId) == meetingId + empty; }, std::chrono::seconds(25)))
      << activeDetail(home, meetingId).toStdString();

  // Back in by the row, the host counts again; ended from the room, the meeting is gone.
  clickRow(home, meetingId, QStringLiteral("rejoin"));
  room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  prompts.leave = MeetRoomPrompts::LeaveChoice::end;
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && home->isVisible(); }));
  EXPECT_EQ(simRooms().value(meetingId).value(QStringLiteral("status")).toString(), QStringLiteral("ended"));
  EXPECT_TRUE(waitUntil([&] { return home->activeMeetingRow(meetingId) == nullptr; }));
}

// Signed in as the sign-in screen leaves it (a bare host): the start-up data says whether the
// account schedules meetings.
class MeetTabScheduleSim : public MeetTabSim {
 protected:
  QString tenantHost() const override { return testenv::simHost(); }

  // Opens the tab with the scheduled meetings' card open, once the start-up data says the account
  // schedules meetings; null when it does not or the tab shows no home.
  MeetScreen* openTabWithSchedule() {
    platform::Preferences::instance().setBool(QLatin1String(ScheduleSection::kExpandedKey), true);
    if (!waitUntil([] { return MeetScheduleAccess::instance().value().canSchedule; }, std::chrono::seconds(20))) {
      ADD_FAILURE() << "the start-up data does not let the account schedule meetings";
      return nullptr;
    }
    return openTab();
  }
};

TEST_F(MeetTabScheduleSim, AStoredScheduledMeetingIsListedInTheTabAndStartsInItsRoom) {
  // The start-up data says whether this account schedules meetings.
  MeetScreen* screen = openTabWithSchedule();
  ASSERT_NE(screen, nullptr);
  ScheduleSection* card = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (card = screen->scheduleCard()) && card->meetings().has_value(); }));
  EXPECT_TRUE(screen->homeView()->isAncestorOf(card));
  EXPECT_TRUE(waitUntil([&] { return card->isVisible(); }));
  ASSERT_EQ(card->rows().size(), 1);
  ScheduleRow* row = card->rows().first();
  const ScheduledMeeting stored = row->meeting();
  EXPECT_EQ(stored.title, QStringLiteral("Quarterly review"));
  ASSERT_FALSE(stored.tesmomeetId.isEmpty());
  ASSERT_TRUE(row->startPill()->isEnabled());

  QTest::mouseClick(row->startPill(), Qt::LeftButton);
  MeetRoomScreen* room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->state()->title(), QStringLiteral("Quarterly review"));
  // The control plane holds it as the scheduled meeting's room.
  const QJsonObject simRoom = simRooms().value(room->state()->meetingId());
  EXPECT_EQ(simRoom.value(QStringLiteral("meetType")).toString(), QStringLiteral("scheduled"));
  EXPECT_EQ(simRoom.value(QStringLiteral("externalReference")).toString(), stored.tesmomeetId);

  // Started again after leaving: the room again, not a dead button.
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && !screen->home()->busy(); }));
  ASSERT_TRUE(waitUntil([&] { return !card->rows().isEmpty(); }));
  QTest::mouseClick(card->rows().first()->startPill(), Qt::LeftButton);
  room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->state()->title(), QStringLiteral("Quarterly review"));
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr; }));
  testenv::waitForHomeLobbyToSettle(screen);

  // An account that may no longer schedule loses the card.
  ScheduleAccess none = MeetScheduleAccess::instance().value();
  none.canSchedule = false;
  MeetScheduleAccess::instance().setValue(none);
  EXPECT_EQ(screen->scheduleCard(), nullptr);
}

// The scheduled meetings' card takes the theme switched to while it is shown: its chevron, its
// past-meetings button and a meeting's invitees in the new theme's muted colour (they kept the
// colours of the theme the card was made in).
TEST_F(MeetTabScheduleSim, TheScheduleCardTakesTheThemeSwitchedToWhileItIsShown) {
  MeetScreen* screen = openTabWithSchedule();
  ASSERT_NE(screen, nullptr);
  ScheduleSection* card = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (card = screen->scheduleCard()) && !card->rows().isEmpty(); }));
  // The colour of an icon's most opaque pixels (the theme's muted colour may be see-through), and
  // whether it is the expected one but for rounding.
  const auto ink = [](const QPixmap& icon) {
    const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor found(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).alpha() > found.alpha()) found = image.pixelColor(x, y);
    return found;
  };
  const auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
  };
  for (const ThemeCase& c : themeCases()) {
    SCOPED_TRACE(c.mode == ThemeMode::light ? "light" : "dark");
    ASSERT_TRUE(switchTheme(c, screen->homeView()));
    const QColor muted = AppColors::textMutedOf(c.mode == ThemeMode::dark ? Brightness::dark : Brightness::light);
    ASSERT_NE(muted.rgb(), AppColors::textMutedOf(c.mode == ThemeMode::dark ? Brightness::light : Brightness::dark).rgb());
    const QColor chevron = ink(card->chevron()->pixmap());
    EXPECT_TRUE(near(chevron, muted)) << chevron.name().toStdString();
    QPushButton* past = card->pastToggle();
    const QColor history = ink(past->icon().pixmap(20, 20));
    EXPECT_TRUE(near(history, muted)) << history.name().toStdString();
    past->ensurePolished();
    EXPECT_EQ(past->palette().color(QPalette::ButtonText).rgb(), muted.rgb());
    ASSERT_FALSE(card->rows().isEmpty());
    QLabel* invitees = card->rows().first()->inviteesLabel();
    ASSERT_FALSE(invitees->text().isEmpty());
    invitees->ensurePolished();
    EXPECT_EQ(invitees->palette().color(QPalette::WindowText).rgb(), muted.rgb());
  }
}

// Saves through the meeting's save dialog to the given path.
// A folder nothing can be written to: without write permission, and immutable where permissions
// do not hold (the tests may run as root) and the file system allows it. Writable again after.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(QString path) : path_(std::move(path)) {
    QDir().mkpath(path_);
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    if (writable()) immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
  }
  ~UnwritableFolder() {
    if (immutable_) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  const QString& path() const { return path_; }
  bool writable() const {
    QFile probe(path_ + QStringLiteral("/.probe"));
    if (!probe.open(QIODevice::WriteOnly)) return false;
    probe.close();
    probe.remove();
    return true;
  }

 private:
  QString path_;
  bool immutable_ = false;
};

void saveAs(QWidget* parent, const QString& path) {
  QFileDialog* dialog = nullptr;
  // The one open now (a closed one may wait for its deletion).
  ASSERT_TRUE(waitUntil([&] {
    for (QFileDialog* d : parent->findChildren<QFileDialog*>(QStringLiteral("meetSaveDialog")))
      if (d->isVisible()) dialog = d;
    return dialog != nullptr;
  }));
  dialog->selectFile(path);
  // The dialog offers the suggested name once its folder is read: the same name is picked here.
  ASSERT_TRUE(waitUntil([&] { return dialog->selectedFiles() == QStringList{path}; }))
      << dialog->selectedFiles().join(QLatin1Char(',')).toStdString();
  QMetaObject::invokeMethod(dialog, "accept");
}

TEST_F(MeetTabSim, AFinishedMeetingsSectionsLoadOnTheirOwnTheBoardExportsAndTheRecordingDownloads) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  click(home, QStringLiteral("meetHistoryLoad"));
  const QString weekly = QStringLiteral("wks-sync-apr");
  QListWidgetItem* item = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (int i = 0; i < home->historyList()->count(); ++i)
      if (home->historyList()->item(i)->data(Qt::UserRole).toString() == weekly) item = home->historyList()->item(i);
    return item != nullptr;
  }));
  // The transcript's first load fails on the server.
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", QStringLiteral("/meet/api/v1/rooms/%1/transcript").arg(weekly)},
             {"method", "GET"},
             {"status", 503},
             {"chunk", "{\"error\":{\"code\":\"server_error\",\"message\":\"Transcripts are resting.\"}}"},
             {"times", 1}});
  // Chosen in the list (the list's click hands the meeting id on).
  Q_EMIT home->historyEntryChosen(weekly);
  MeetHistoryScreen* page = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (page = screen->historyPage()) != nullptr; }));
  EXPECT_EQ(page->tabTitles(), (QStringList{"Chat", "Whiteboard", "Recordings", "Transcript", "Summary", "Reviews"}));
  using S = MeetHistoryScreen::Section;
  ASSERT_TRUE(waitUntil([&] {
    return page->loaded(S::chat) && page->loaded(S::whiteboard) && page->loaded(S::recordings) && page->loaded(S::summary) &&
           page->loaded(S::reviews) && page->error(S::transcript).has_value();
  })) << [&] {
    std::string out;
    for (S section : {S::chat, S::whiteboard, S::recordings, S::transcript, S::summary, S::reviews})
      out += MeetHistoryScreen::sectionKey(section).toStdString() + ":" + (page->loaded(section) ? "loaded " : "") +
             page->error(section).value_or(QString()).toStdString() + "; ";
    return out;
  }();
  EXPECT_FALSE(page->loaded(S::transcript));
  EXPECT_FALSE(page->error(S::transcript)->isEmpty());
  // Retry loads the transcript alone.
  page->tabs()->setCurrentWidget(page->sectionPage(S::transcript));
  QPushButton* retry = page->retryButton(S::transcript);
  ASSERT_TRUE(waitUntil([&] { return retry->isVisible(); }));
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->loaded(S::transcript); }));
  EXPECT_FALSE(page->error(S::transcript).has_value());
  EXPECT_EQ(page->loadsStarted(S::transcript), 2);
  for (S other : {S::chat, S::whiteboard, S::recordings, S::summary, S::reviews}) EXPECT_EQ(page->loadsStarted(other), 1);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The board as a 1920 by 1080 PNG with an opaque background.
  page->tabs()->setCurrentWidget(page->sectionPage(S::whiteboard));
  ASSERT_NE(page->exportButton(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return page->exportButton()->isVisible(); }));
  QTest::mouseClick(page->exportButton(), Qt::LeftButton);
  const QString boardPath = dir.filePath(QStringLiteral("tesmo-whiteboard-%1.png").arg(weekly));
  saveAs(page, boardPath);
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(boardPath); }));
  const QImage board(boardPath);
  // The save dialog remembers its folder in this test program's own configuration, never in the
  // user's (where every other test's dialogs would open in it).
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  EXPECT_NE(QDir(config).canonicalPath(), QDir(QDir::homePath() + QStringLiteral("/.config")).canonicalPath());
  EXPECT_TRUE(waitUntil([&] {
    return QSettings(config + QStringLiteral("/QtProject.conf"), QSettings::IniFormat)
        .value(QStringLiteral("FileDialog/lastVisited"))
        .toString()
        .contains(dir.path());
  }));
  EXPECT_FALSE(QSettings(QDir::homePath() + QStringLiteral("/.config/QtProject.conf"), QSettings::IniFormat)
                   .value(QStringLiteral("FileDialog/lastVisited"))
                   .toString()
                   .contains(dir.path()));
  EXPECT_EQ(board.size(), QSize(1920, 1080));
  EXPECT_EQ(qAlpha(board.pixel(0, 0)), 255);
  EXPECT_EQ(qAlpha(board.pixel(1919, 1079)), 255);

  // The finished recording, byte for byte as the server keeps it; the failed one has no button.
  page->tabs()->setCurrentWidget(page->sectionPage(S::recordings));
  EXPECT_EQ(page->downloadButton(QStringLiteral("rec-weekly-2")), nullptr);
  QPushButton* download = page->downloadButton(QStringLiteral("rec-weekly-1"));
  ASSERT_NE(download, nullptr);
  ASSERT_TRUE(waitUntil([&] { return download->isVisible(); }));
  QTest::mouseClick(download, Qt::LeftButton);
  // Offered under the last part of the server's file name.
  const QString recordingPath = dir.filePath(QStringLiteral("Weekly sync.mp4"));
  saveAs(page, recordingPath);
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(recordingPath); })) << page->notice()->text().toStdString();
  // The server's bytes, fetched apart from the page.
  const auto tenantClient = testenv::run(app->services().meet->client());
  ASSERT_NE(tenantClient, nullptr);
  const auto link = testenv::run(tenantClient->recordingLink(weekly, QStringLiteral("rec-weekly-1")));
  ASSERT_TRUE(link.ok()) << link.errorText().toStdString();
  QNetworkAccessManager nam;
  QNetworkReply* reply = nam.get(QNetworkRequest(link.value()));
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  const QByteArray expected = reply->readAll();
  reply->deleteLater();
  ASSERT_FALSE(expected.isEmpty());
  QFile saved(recordingPath);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray written = saved.readAll();
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << written.left(200).toHex().toStdString();
  EXPECT_FALSE(page->notice()->isVisible());

  // A failure is said on the page: the server refuses the recording's link once.
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", QStringLiteral("/meet/api/v1/rooms/%1/recordings/rec-weekly-1/link").arg(weekly)},
             {"method", "POST"},
             {"status", 503},
             {"chunk", "{\"error\":{\"code\":\"server_error\",\"message\":\"Links are resting.\"}}"},
             {"times", 1}});
  QTest::mouseClick(download, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] {
    return page->notice()->isVisible() && page->notice()->text() == QStringLiteral("Could not download the recording.");
  })) << page->notice()->text().toStdString();

  // The board exported into a folder nothing can be written to: said on the page, nothing there.
  const UnwritableFolder locked(dir.filePath(QStringLiteral("locked")));
  ASSERT_FALSE(locked.writable()) << "no folder could be made unwritable here";
  page->tabs()->setCurrentWidget(page->sectionPage(S::whiteboard));
  ASSERT_TRUE(waitUntil([&] { return page->exportButton()->isVisible(); }));
  QTest::mouseClick(page->exportButton(), Qt::LeftButton);
  saveAs(page, locked.path() + QStringLiteral("/tesmo-whiteboard-%1.png").arg(weekly));
  EXPECT_TRUE(waitUntil([&] {
    return page->notice()->isVisible() && page->notice()->text() == QStringLiteral("Could not save the whiteboard.");
  })) << page->notice()->text().toStdString();
  EXPECT_TRUE(QDir(locked.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

  // Back to the home.
  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("meetHistoryBack")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return screen->historyPage() == nullptr && home->isVisible(); }));
}

// A recording from the history viewer goes where the user chose as it comes: asked where first,
// then written bit by bit (the folder holds a growing partial file while the progress moves), and
// "Cancel" stops it, leaving no file behind; downloaded again, it arrives whole.
TEST_F(MeetTabSim, ARecordingStreamsToTheChosenFileWithProgressAndCanBeCancelled) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  click(home, QStringLiteral("meetHistoryLoad"));
  const QString weekly = QStringLiteral("wks-sync-apr");
  ASSERT_TRUE(waitUntil([&] {
    for (int i = 0; i < home->historyList()->count(); ++i)
      if (home->historyList()->item(i)->data(Qt::UserRole).toString() == weekly) return true;
    return false;
  }));
  Q_EMIT home->historyEntryChosen(weekly);
  MeetHistoryScreen* page = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (page = screen->historyPage()) != nullptr; }));
  using S = MeetHistoryScreen::Section;
  ASSERT_TRUE(waitUntil([&] { return page->loaded(S::recordings); }));
  page->tabs()->setCurrentWidget(page->sectionPage(S::recordings));
  const QString id = QStringLiteral("rec-weekly-1");
  QPushButton* download = page->downloadButton(id);
  ASSERT_NE(download, nullptr);
  ASSERT_TRUE(waitUntil([&] { return download->isVisible(); }));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath(QStringLiteral("Weekly sync.mp4"));
  const auto filesThere = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); };
  const QString file = QStringLiteral("/meet/recordings/%1/download").arg(id);

  // 64 pieces of 64 KiB, 150 ms apart, the whole length announced.
  const QString piece(65536, QLatin1Char('r'));
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", file}, {"method", "GET"}, {"status", 200}, {"chunk", piece}, {"count", 64}, {"gapMs", 150},
             {"contentType", "video/mp4"}, {"length", true}, {"times", 1}});
  QTest::mouseClick(download, Qt::LeftButton);
  // Asked where first: nothing is fetched before that.
  saveAs(page, target);
  QProgressBar* progress = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (progress = page->downloadProgress(id)) && progress->isVisible(); }));
  EXPECT_FALSE(download->isVisible());
  ASSERT_TRUE(waitUntil([&] { return progress->maximum() > 0 && progress->value() > 100; }, std::chrono::seconds(20)))
      << progress->value();
  EXPECT_LT(progress->value(), 1000);
  // Written as it comes: a file open in the chosen folder (an unnamed one on systems that make
  // them) grows while the target itself is not there yet.
  const auto writtenThere = [&] {
    qint64 bytes = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
      if (!fd.symLinkTarget().startsWith(dir.path() + QLatin1Char('/'))) continue;
      struct stat st {};
      if (::stat(QFile::encodeName(fd.absoluteFilePath()).constData(), &st) == 0) bytes += st.st_size;
    }
    return bytes;
  };
  ASSERT_TRUE(waitUntil([&] { return writtenThere() > 0; }));
  const qint64 early = writtenThere();
  EXPECT_TRUE(waitUntil([&] { return writtenThere() > early; }, std::chrono::seconds(20)));
  EXPECT_FALSE(QFile::exists(target));
  // Cancel: it stops, the partial file goes, the button is back, nothing said.
  ASSERT_TRUE(page->cancelButton(id) && page->cancelButton(id)->isVisible());
  QTest::mouseClick(page->cancelButton(id), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !page->downloading(id); }));
  EXPECT_TRUE(waitUntil([&] { return filesThere().isEmpty(); })) << filesThere().join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(download->isVisible());
  EXPECT_FALSE(progress->isVisible());
  EXPECT_FALSE(page->notice()->isVisible());

  // Again, served at once: the whole recording, and the progress gone.
  QTest::mouseClick(download, Qt::LeftButton);
  saveAs(page, target);
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(target) && !page->downloading(id); }, std::chrono::seconds(20)));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll().startsWith(QByteArray("\x00\x00\x00\x18" "ftypmp42", 12)));
  EXPECT_EQ(filesThere(), QStringList{QStringLiteral("Weekly sync.mp4")});
  EXPECT_FALSE(page->notice()->isVisible());
}

// The history page in the program's light and dark theme: the page's own background, a title
// that stands out from it, and the selected tab underlined in the theme's accent colour.
TEST_F(MeetTabSim, TheHistoryPageTakesTheLightAndTheDarkTheme) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  click(home, QStringLiteral("meetHistoryLoad"));
  const QString weekly = QStringLiteral("wks-sync-apr");
  ASSERT_TRUE(waitUntil([&] {
    for (int i = 0; i < home->historyList()->count(); ++i)
      if (home->historyList()->item(i)->data(Qt::UserRole).toString() == weekly) return true;
    return false;
  }));
  Q_EMIT home->historyEntryChosen(weekly);
  MeetHistoryScreen* page = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (page = screen->historyPage()) != nullptr && page->isVisible(); }));
  auto* title = page->findChild<QLabel*>(QStringLiteral("meetHistoryTitle"));
  ASSERT_NE(title, nullptr);
  // How far apart two colours' lightness is, and whether the picture holds a colour (within a
  // few steps of each channel).
  const auto holds = [](const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (std::abs(qRed(p) - qRed(colour)) <= 6 && std::abs(qGreen(p) - qGreen(colour)) <= 6 &&
            std::abs(qBlue(p) - qBlue(colour)) <= 6)
          return true;
      }
    return false;
  };
  for (const ThemeCase& c : themeCases()) {
    SCOPED_TRACE(c.mode == ThemeMode::light ? "light" : "dark");
    ASSERT_TRUE(switchTheme(c, page));
    QCoreApplication::processEvents();
    const QImage shot = page->grab().toImage();
    const QColor corner = shot.pixelColor(4, shot.height() - 4);
    EXPECT_EQ(corner.rgb(), QColor::fromRgba(c.colors->background).rgb()) << corner.name().toStdString();
    // The title's text is in the theme's text colour, far from the page's.
    const QImage heading = title->grab().toImage();
    EXPECT_TRUE(holds(heading, c.colors->text));
    EXPECT_GT(std::abs(QColor::fromRgba(c.colors->text).lightness() - corner.lightness()), 120);
    // The selected tab underlined in the accent colour.
    EXPECT_TRUE(holds(page->tabs()->tabBar()->grab().toImage(), c.colors->accent));
  }
  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("meetHistoryBack")), Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return screen->historyPage() == nullptr; }));
}

// A webinar's card on the home takes the theme in force, also after a switch while it is shown
// (it kept the colours of the theme it was made in: a white card on the dark page).
TEST_F(MeetTabSim, AWebinarsCardTakesTheThemeSwitchedToWhileItIsShown) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  screen->home()->setMode(MeetHomeMode::join);
  home->linkField()->setText(QStringLiteral("https://%1:8443/meet/m/q3-review-webinar").arg(testenv::simHost()));
  const auto card = [&] {
    auto* details = home->findChild<MeetWebinarDetails*>();
    return details && details->isVisible() ? details : nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }, std::chrono::seconds(15)));
  for (const ThemeCase& c : themeCases()) {
    SCOPED_TRACE(c.mode == ThemeMode::light ? "light" : "dark");
    ASSERT_TRUE(switchTheme(c, home, [&] { return card() != nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    const QImage shot = card()->grab().toImage();
    // Inside the rounded border, on the card's face.
    const QColor face = shot.pixelColor(shot.width() / 2, 3);
    const QColor page = QColor::fromRgba(c.colors->background);
    EXPECT_LT(std::abs(face.lightness() - page.lightness()), 60) << face.name().toStdString() << " on " << page.name().toStdString();
  }
}

// The meeting chat takes the theme switched to while it is open (it kept the colours it was
// made in: a light panel with the dark theme's white header text on it).
TEST_F(MeetTabSim, TheMeetingChatTakesTheThemeSwitchedToWhileItIsOpen) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  click(screen->homeView(), QStringLiteral("meetHomePrimary"));
  MeetRoomScreen* room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  auto* chat = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"));
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(waitUntil([&] { return chat->isVisible() && chat->isEnabled(); }));
  chat->click();
  MeetChatPanel* panel = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (panel = room->chat()->panel()) && panel->isVisible(); }));
  for (const ThemeCase& c : themeCases()) {
    SCOPED_TRACE(c.mode == ThemeMode::light ? "light" : "dark");
    ASSERT_TRUE(switchTheme(c, panel));
    QCoreApplication::processEvents();
    const QImage shot = panel->grab().toImage();
    const QColor face = shot.pixelColor(6, shot.height() / 2);
    const QColor want = QColor::fromRgba(c.colors->background);
    EXPECT_LT(std::abs(face.lightness() - want.lightness()), 24) << face.name().toStdString() << " want " << want.name().toStdString();
    EXPECT_EQ(panel->palette().color(QPalette::WindowText).rgb(), QColor::fromRgba(c.colors->text).rgb());
    // The header's words too (a program style sheet keeps the panel's palette from its children).
    for (const char* name : {"meetChatTitle", "meetChatSubtitle"}) {
      auto* words = panel->findChild<QLabel*>(QLatin1String(name));
      ASSERT_NE(words, nullptr) << name;
      const QRgb want = QLatin1String(name) == QLatin1String("meetChatTitle") ? c.colors->text : c.colors->textMuted;
      EXPECT_TRUE(waitUntil([&] { return words->palette().color(QPalette::WindowText).rgba() == QColor::fromRgba(want).rgba(); }))
          << name << " " << words->palette().color(QPalette::WindowText).name(QColor::HexArgb).toStdString();
    }
  }
  testenv::run(room->state()->leave());
  // Back on the home, its preview starts the devices again: the test ends once they have, not
  // while a start waits on its timer (a start left waiting at exit keeps its frame).
  EXPECT_TRUE(waitUntil([&] { return screen->room() == nullptr && !screen->lobby()->mediaState().busy; }));
}

// The participants panel's microphone and camera icons take the theme switched to while it is
// open (they kept the colours they were drawn in: white icons on the light panel).
TEST_F(MeetTabSim, TheParticipantsPanelsIconsTakeTheThemeSwitchedToWhileItIsOpen) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  click(screen->homeView(), QStringLiteral("meetHomePrimary"));
  MeetRoomScreen* room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  // Opened from its button, as the user does (a room this short shows it over the room).
  MeetRosterPanel* panel = testenv::openRosterPanel(room);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && panel->findChild<QLabel*>(QStringLiteral("meetRosterMicrophone")); }));
  // The colour of an icon's most opaque pixels.
  const auto ink = [](const QLabel* label) {
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QColor found(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).alpha() > found.alpha()) found = image.pixelColor(x, y);
    return found;
  };
  // The host's microphone is on: its icon is drawn in the theme's colours.
  ASSERT_TRUE(waitUntil([&] { return room->state()->microphoneEnabled(); }));
  const QColor off(0xDC, 0x26, 0x26);
  for (const ThemeCase& c : themeCases()) {
    SCOPED_TRACE(c.mode == ThemeMode::light ? "light" : "dark");
    ASSERT_TRUE(switchTheme(c, panel));
    const QColor text = QColor::fromRgba(c.colors->text);
    // Each icon of a device that is on is drawn in the theme's text colour, of one that is off
    // in red.
    QString shown;
    EXPECT_TRUE(waitUntil([&] {
      shown.clear();
      bool right = true;
      int on = 0;
      for (const char* name : {"meetRosterMicrophone", "meetRosterCamera"})
        for (const QLabel* icon : panel->findChildren<QLabel*>(QLatin1String(name))) {
          if (!icon->isVisible()) continue;
          const bool isOff = icon->accessibleName().endsWith(QLatin1String(" off"));
          on += isOff ? 0 : 1;
          shown += icon->accessibleName() + QLatin1Char(' ') + ink(icon).name() + QLatin1String("; ");
          right = right && ink(icon).rgb() == (isOff ? off : text).rgb();
        }
      return right && on > 0;
    })) << shown.toStdString();
  }
  testenv::run(room->state()->leave());
  EXPECT_TRUE(waitUntil([&] { return screen->room() == nullptr && !screen->lobby()->mediaState().busy; }));
}

TEST_F(MeetTabSim, ARecentMeetingClickedWhileTheHomeChangesOpensIt) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  click(home, QStringLiteral("meetHistoryLoad"));
  const QString weekly = QStringLiteral("wks-sync-apr");
  QListWidget* list = home->historyList();
  int row = -1;
  ASSERT_TRUE(waitUntil([&] {
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole).toString() == weekly) row = i;
    return row >= 0 && list->isVisible();
  }));
  list->scrollToItem(list->item(row));
  const QPoint at = list->visualItemRect(list->item(row)).center();
  QListWidgetItem* pressed = list->item(row);
  // Pressed, then the home changes for something else (the user's title) before the release.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
  home->state()->setTitleText(QStringLiteral("Another title"));
  home->state()->setMicrophoneOn(!home->state()->microphoneOn());
  EXPECT_EQ(list->item(row), pressed);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitUntil([&] { return screen->historyPage() != nullptr; }));
  EXPECT_EQ(screen->historyPage()->entry().meetingId, weekly);
}

// A start the control plane answers with something unreadable says so, in the user's language:
// the words of a failed start, then what went wrong.
TEST_F(MeetTabSim, AStartAnsweredWithSomethingUnreadableShowsTheUsersText) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  const struct {
    const char* language;
    const char* toast;
  } cases[] = {
      {"en", "Could not start the meeting. Malformed meeting service response: the answer is not JSON"},
      {"de", "Das Meeting konnte nicht gestartet werden. Malformed meeting service response: the answer is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    app->services().language->setLocale(AppLocale::language(QString::fromLatin1(c.language)));
    Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
              {{"path", "/meet/api/v1/rooms"}, {"method", "POST"}, {"status", 200}, {"chunk", "<html>gateway</html>"}, {"count", 1}});
    click(screen->homeView(), QStringLiteral("meetHomePrimary"));
    ASSERT_TRUE(waitUntil([&] { return screen->lastToast().startsWith(QString::fromUtf8(c.toast).left(12)); }))
        << screen->lastToast().toStdString();
    EXPECT_EQ(screen->lastToast(), QString::fromUtf8(c.toast));
    EXPECT_EQ(screen->room(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !screen->home()->busy(); }));
    EXPECT_FALSE(app->services().meet->meetingLive());
  }
}

TEST_F(MeetTabSim, AnUnavailableMeetingServiceSaysSoAndTryAgainBringsTheHome) {
  using media::MediaEngine;
  auto meetingMedia = [] { return MediaEngine::preparation(media::MediaUse::certificate); };
  const QJsonObject capabilities = Sim::call("GET", QStringLiteral("/meet/api/v1/capabilities"));
  ASSERT_TRUE(capabilities.value(QStringLiteral("available")).toBool());
  QJsonObject off = capabilities;
  off.insert(QStringLiteral("available"), false);
  Sim::call("POST", QStringLiteral("/__sim/meet/capabilities"), off);
  EXPECT_EQ(meetingMedia(), MediaEngine::Preparation::notStarted);  // signed in, on another page
  layout()->onNavTap(NavPage::meet);
  ASSERT_TRUE(waitUntil([&] { return meetScreen() && meetScreen()->view() == MeetScreen::View::unavailable; }));
  EXPECT_EQ(meetScreen()->unavailableText(), QStringLiteral("The meeting service is not available for this account right now."));
  EXPECT_EQ(meetingMedia(), MediaEngine::Preparation::notStarted);  // no meeting can follow
  Sim::call("POST", QStringLiteral("/__sim/meet/capabilities"), capabilities);
  click(meetScreen(), QStringLiteral("meetTryAgain"));
  EXPECT_TRUE(waitUntil([&] { return meetScreen()->view() == MeetScreen::View::home; }));
  // The home on screen begins it, before any join.
  EXPECT_NE(meetingMedia(), MediaEngine::Preparation::notStarted);
  EXPECT_TRUE(waitUntil([&] { return meetingMedia() == MediaEngine::Preparation::done; }, std::chrono::seconds(15)));
  // Only the certificate: the page does not load the meeting's WebRTC and codec plug-ins, which
  // would stay in memory whether a meeting follows or not.
  EXPECT_EQ(MediaEngine::preparation(media::MediaUse::meeting), MediaEngine::Preparation::notStarted);
  testenv::waitForHomeLobbyToSettle(meetScreen());
  // Leaving the page with no meeting running lets the screen go.
  layout()->onNavTap(NavPage::callLogs);
  EXPECT_TRUE(waitUntil([&] { return meetScreen() == nullptr; }));
}

}  // namespace

// Someone without a mouse: Tab walks the Meetings home's controls (not the page's scroll area),
// a ring shows the control that has the focus until the mouse is used, a dialog opened with
// Enter closes with Escape and gives the focus back, and Enter in the title field starts the
// meeting.
TEST_F(MeetTabSim, TheHomeWorksFromTheKeyboardAloneAndShowsWhereTheFocusIs) {
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  // The page laid out, as the user sees it before pressing a key.
  ASSERT_TRUE(waitUntil([&] { return home->primaryButton()->height() >= 52; }));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWidget* meetNav = window.findChild<QWidget*>(QStringLiteral("navItem_4"));
  ASSERT_NE(meetNav, nullptr);
  meetNav->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == meetNav; }));

  const auto ring = [&]() -> QWidget* {
    QWidget* r = window.findChild<QWidget*>(QStringLiteral("focusRing"));
    return r && r->isVisible() ? r : nullptr;
  };
  // The ring stands around the whole control.
  const auto ringedBy = [&](QWidget* control) {
    QWidget* r = ring();
    return r && r->geometry().contains(QRect(control->mapTo(&window, QPoint(0, 0)), control->size()));
  };
  QStringList reached;
  QStringList ringed;
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    if (!home->isAncestorOf(focused)) continue;
    EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(focused), nullptr) << "a scroll area takes a Tab stop";
    reached << focused->objectName();
    if (ringedBy(focused)) ringed << focused->objectName();
  }
  for (const char* name : {"meetHomeModeStart", "meetHomeModeJoin", "meetHomeTitleField", "meetHomePrimary",
                           "meetHomePolicyHeader", "meetLobbyCamera", "meetLobbySettings"})
    EXPECT_TRUE(reached.contains(QLatin1String(name))) << name << " not reached: " << reached.join(',').toStdString();
  // Buttons of every kind wear the ring; the title field shows its focus itself.
  for (const char* name : {"meetHomeModeJoin", "meetHomePrimary", "meetHomePolicyHeader", "meetLobbyCamera"})
    EXPECT_TRUE(ringed.contains(QLatin1String(name))) << name << " without a ring: " << ringed.join(',').toStdString();
  EXPECT_FALSE(ringed.contains(QStringLiteral("meetHomeTitleField")));

  // The mouse takes the ring away.
  auto* settings = home->findChild<QWidget*>(QStringLiteral("meetLobbySettings"));
  ASSERT_NE(settings, nullptr);
  for (int i = 0; i < 60 && QApplication::focusWidget() != settings; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), settings);
  EXPECT_TRUE(ringedBy(settings));
  QTest::mouseClick(home->titleField(), Qt::LeftButton);
  EXPECT_EQ(ring(), nullptr);

  // Enter opens the settings, Escape closes them, and the focus comes back with its ring.
  settings->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(settings, Qt::Key_Tab, Qt::ShiftModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), settings);
  ASSERT_TRUE(ringedBy(settings));
  QTest::keyClick(settings, Qt::Key_Return);
  QDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) dialog = qobject_cast<QDialog*>(QApplication::activeWindow());
    return dialog != nullptr && dialog->isVisible();
  }));
  QWidget* inDialog = QApplication::focusWidget();
  QTest::keyClick(inDialog && dialog->isAncestorOf(inDialog) ? inDialog : dialog, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == settings; }));

  // Tab to the title field, type, Enter: the meeting starts.
  for (int i = 0; i < 60 && QApplication::focusWidget() != home->titleField(); ++i)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), home->titleField());
  QTest::keyClicks(home->titleField(), QStringLiteral("Keyboard only"));
  QTest::keyClick(home->titleField(), Qt::Key_Return);
  MeetRoomScreen* room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->state()->title(), QStringLiteral("Keyboard only"));

  // In the room Tab reaches the header's buttons, "Present file" among them, and goes along the
  // controls bar as it reads, the leave button in its place; Enter on it leaves.
  auto* bar = room->findChild<QWidget*>(QStringLiteral("meetControlsBar"));
  auto* leave = room->findChild<QWidget*>(QStringLiteral("meetRoomLeave"));
  ASSERT_TRUE(bar && leave);
  ASSERT_TRUE(waitUntil([&] { return leave->isVisible(); }));
  // (A toast of the copied link may have taken the activation in a session without a window
  // manager.)
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  leave->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == leave; }));
  QStringList inRoom;
  QList<int> barX;
  for (int i = 0; i < 80; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    if (focused == leave) break;
    if (!room->isAncestorOf(focused)) continue;
    inRoom << focused->objectName();
    if (bar->isAncestorOf(focused)) barX << focused->mapTo(bar, QPoint(0, 0)).x();
  }
  ASSERT_EQ(QApplication::focusWidget(), leave) << "Tab never came back to the leave button: " << inRoom.join(',').toStdString();
  EXPECT_TRUE(inRoom.contains(QStringLiteral("meetRoomPresentFile"))) << inRoom.join(',').toStdString();
  // Once round from the leave button: the bar's buttons after it, then those before it, each
  // part from left to right.
  ASSERT_GE(barX.size(), 5) << inRoom.join(',').toStdString();
  const auto wrap = std::is_sorted_until(barX.begin(), barX.end());
  EXPECT_TRUE(std::is_sorted(wrap, barX.end())) << inRoom.join(',').toStdString();
  if (wrap != barX.end()) EXPECT_LT(barX.back(), barX.front()) << inRoom.join(',').toStdString();
  QTest::keyClick(leave, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return screen->view() == MeetScreen::View::home; }, std::chrono::seconds(15)));
}

// A running meeting's row in German: "Erneut beitreten", "Link kopieren" and "Meeting beenden"
// keep their whole text at the window's own size and at the smallest, side by side or one
// under the other, never over each other nor past the card's edges.
TEST_F(MeetTabSim, TheRunningMeetingsButtonsKeepTheirGermanTextAtTheWindowsSizes) {
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  ASSERT_TRUE(waitUntil([&] { return app->services().language->languageCode() == QLatin1String("de") && layout(); }));
  MeetScreen* screen = openTab();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  click(home, QStringLiteral("meetHomePrimary"));
  MeetRoomScreen* room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  const QString meetingId = room->state()->meetingId();
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && home->isVisible(); }));
  ASSERT_TRUE(waitUntil([&] { return home->activeMeetingRow(meetingId) != nullptr; }, std::chrono::seconds(15)));
  QWidget* card = home->findChild<QWidget*>(QStringLiteral("meetActiveMeetingsCard"));
  ASSERT_NE(card, nullptr);
  auto* scroll = home->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // A window that remembers its size may be given any size from the navigation window's minimum.
  app->services().theme->setRememberWindowSize(true);
  ASSERT_TRUE(waitUntil([&] { return window.minimumSize() == WindowModeService::kNavMinimum && window.maximumWidth() > 920; }));

  for (const QSize size : {WindowModeService::kNavSize, WindowModeService::kNavMinimum}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    window.resize(size);
    ASSERT_TRUE(waitUntil([&] { return window.size() == size; })) << window.width() << "x" << window.height();
    // The home's refresh makes the row anew now and then, and a new row is shown and placed a
    // few turns later: the row measured is the one shown now, once another layout pass moves
    // neither it nor its buttons.
    QWidget* row = nullptr;
    QList<QRect> placed;
    ASSERT_TRUE(waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QWidget* shown = home->activeMeetingRow(meetingId);
      QList<QRect> now;
      if (shown && shown->isVisible()) {
        now << QRect(shown->mapTo(&window, QPoint(0, 0)), shown->size());
        for (const char* name : {"rejoin", "copyLink", "end"}) {
          auto* button = shown->findChild<QPushButton*>(QLatin1String(name));
          if (!button || !button->isVisible()) return false;
          now << QRect(button->mapTo(&window, QPoint(0, 0)), button->size());
        }
      }
      const bool settled = shown && !now.isEmpty() && shown == row && now == placed;
      row = shown;
      placed = now;
      return settled;
    })) << "the running meeting's row never came to rest";
    QList<QRect> boxes;
    QStringList texts;
    for (const char* name : {"rejoin", "copyLink", "end"}) {
      auto* button = row->findChild<QPushButton*>(QLatin1String(name));
      ASSERT_NE(button, nullptr) << name;
      SCOPED_TRACE(button->text().toStdString());
      texts << button->text();
      // As wide as its text needs, whole inside the card and the page's visible width.
      EXPECT_GE(button->width(), button->sizeHint().width());
      EXPECT_GT(button->width(), button->fontMetrics().horizontalAdvance(button->text()));
      const QRect box(button->mapTo(card, QPoint(0, 0)), button->size());
      EXPECT_TRUE(card->rect().contains(box)) << box.x() << "+" << box.width() << " in " << card->width();
      const QRect onPage(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
      EXPECT_GE(onPage.left(), 0);
      EXPECT_LE(onPage.right(), scroll->viewport()->width() - 1);
      for (const QRect& other : std::as_const(boxes)) EXPECT_FALSE(box.intersects(other));
      boxes << box;
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Erneut beitreten"), QStringLiteral("Link kopieren"), QStringLiteral("Meeting beenden")}));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  }
}

// Where a widget's top edge lies in the card (for the order of the card's parts).
static int topIn(QWidget* w, QWidget* card) { return w->mapTo(card, QPoint(0, 0)).y(); }

// The home's join panel at the navigation window's size (920 x 660) and on a large window: the
// scheduled-meetings card (open) first, then the running meetings, then the main card holding the mode
// switch, the identity block ("Joining as host"), the title field and the join action in that
// order. A press of the join action shows it busy ("Starting…", disabled, spinning) while the
// server takes its time, and the start button again once the server has failed the start. With
// a meeting still running, the join action lies below the fold of the small window: scrolled to,
// it starts the next meeting.
TEST_F(MeetTabScheduleSim, TheHomeCardShowsItsPartsInOrderAndItsJoinActionScrolledToIsBusyWhileStarting) {
  // The scheduled meetings open, their list above the other cards.
  MeetScreen* screen = openTabWithSchedule();
  ASSERT_NE(screen, nullptr);
  MeetHomeView* home = screen->homeView();
  QWidget* card = home->findChild<QWidget*>(QStringLiteral("meetHomeMainCard"));
  QWidget* modes = home->findChild<QWidget*>(QStringLiteral("meetHomeModeSwitch"));
  QWidget* active = home->findChild<QWidget*>(QStringLiteral("meetActiveMeetingsCard"));
  ASSERT_TRUE(card && modes && active);
  MeetParticipantIdentity* identity = home->identity();
  MeetJoinAction* join = home->joinAction();
  QScrollBar* scroll = home->lobbyLayout()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return home->extraCard() && home->extraCard()->isVisible() && join->isEnabled(); },
                        std::chrono::seconds(15)));
  EXPECT_EQ(identity->nameText(), QStringLiteral("Alice Archer"));
  EXPECT_EQ(identity->subtitleText(), QStringLiteral("Joining as host"));
  EXPECT_EQ(join->text(), QStringLiteral("Start meeting"));

  // The server takes a while to answer the start, then fails it: the action is busy meanwhile.
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", "/meet/api/v1/rooms"}, {"method", "POST"}, {"status", 502}, {"chunk", "<html>gateway</html>"},
             {"count", 30}, {"gapMs", 100}});
  QTest::keyClicks(home->titleField(), QStringLiteral("Left running"));
  ASSERT_TRUE(testenv::scrollIntoView(join));
  QTest::mouseClick(join, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return join->busy(); }));
  EXPECT_EQ(join->text(), QStringLiteral("Starting…"));
  EXPECT_FALSE(join->isEnabled());
  // The spinner turns while it waits.
  const QImage first = join->grab().toImage();
  EXPECT_TRUE(waitUntil([&] { return join->busy() && join->grab().toImage() != first; }));
  ASSERT_TRUE(waitUntil([&] { return !join->busy() && join->isEnabled(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(screen->lastToast().isEmpty());
  EXPECT_EQ(join->text(), QStringLiteral("Start meeting"));
  EXPECT_EQ(screen->room(), nullptr);

  // Pressed again it starts the meeting, which stays running once the host has left it.
  click(home, QStringLiteral("meetHomePrimary"));
  MeetRoomScreen* room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  const QString running = room->state()->meetingId();
  testenv::run(room->state()->leave());
  ASSERT_TRUE(waitUntil([&] { return screen->room() == nullptr && home->isVisible(); }));
  ASSERT_TRUE(waitUntil([&] { return home->activeMeetingRow(running) != nullptr && active->isVisible(); },
                        std::chrono::seconds(15)));
  // Back on the home, its preview takes the devices again before anything else is pressed.
  testenv::waitForHomeLobbyToSettle(screen);

  // The scheduled meetings listed in their open card.
  ScheduleSection* schedule = screen->scheduleCard();
  ASSERT_NE(schedule, nullptr);
  ASSERT_TRUE(waitUntil([&] { return schedule->meetings().has_value() && !schedule->rows().isEmpty(); }));
  app->services().theme->setRememberWindowSize(true);
  ASSERT_TRUE(waitUntil([&] { return window.maximumWidth() > 1400 && window.maximumHeight() > 1200; }));
  struct Size {
    QSize window;
    bool tall;  // the whole join panel fits in the window
  };
  for (const Size& size : {Size{QSize(1400, 1200), true}, Size{WindowModeService::kNavSize, false}}) {
    SCOPED_TRACE(testing::Message() << size.window.width() << "x" << size.window.height());
    window.resize(size.window);
    ASSERT_TRUE(waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      return window.size() == size.window && home->sideBySide();
    })) << window.width() << "x" << window.height();
    // Measured once the page has come to rest (a layout pass moves nothing any more).
    QList<QRect> placed;
    ASSERT_TRUE(waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QList<QRect> now;
      for (QWidget* w : {home->extraCard(), static_cast<QWidget*>(active), card, static_cast<QWidget*>(join)})
        now << QRect(w->mapTo(home, QPoint(0, 0)), w->size());
      const bool still = now == placed;
      placed = now;
      return still;
    }));
    // The page at its top, as the tab shows it first.
    scroll->setValue(0);
    // The scheduled meetings, the running ones, the main card.
    QWidget* extra = home->extraCard()->parentWidget();
    EXPECT_LT(extra->geometry().bottom(), active->geometry().top());
    EXPECT_LT(active->geometry().bottom(), card->geometry().top());
    // The card's parts in their order, the join action as wide as the card's content.
    const QList<QWidget*> parts{modes, identity, home->titleField(), join};
    for (qsizetype i = 1; i < parts.size(); ++i)
      EXPECT_LT(topIn(parts[i - 1], card) + parts[i - 1]->height(), topIn(parts[i], card) + 1) << parts[i]->objectName().toStdString();
    EXPECT_GE(join->height(), 52);
    EXPECT_EQ(join->width(), card->contentsRect().width() - 40);
    // In view on the large window; below the fold of the small one.
    EXPECT_EQ(testenv::wholeInView(join), size.tall);
  }

  // Scrolled to, as the user does, the join action starts the next meeting.
  click(home, QStringLiteral("meetHomePrimary"));
  EXPECT_GT(scroll->value(), 0);
  room = waitRoom(screen);
  ASSERT_NE(room, nullptr);
  EXPECT_NE(room->state()->meetingId(), running);
  testenv::run(room->state()->leave());
  EXPECT_TRUE(waitUntil([&] { return screen->room() == nullptr && home->isVisible(); }));
  testenv::waitForHomeLobbyToSettle(screen);
}
