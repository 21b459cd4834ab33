// A meeting the user hosts from the Meetings tab of the running program (MainApp), signed in to
// the simulator. The program's shortcuts: a page shortcut ("c" for Contacts and the like) pressed
// while the room has the keyboard leaves the user in the room; away from the room it works as
// always. The mute shortcut ("m") switches the meeting's microphone while the meeting is live
// and no phone call is, also from another page; with a call it is the call's. A guest who asks
// to join shows on the host's join-request card within a second (the simulator's packet, not the
// next poll), on an opaque card in both themes that leaves the tiles' corner controls free.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/features/home/screens/main_layout_v2.h"
#include "tesmo_desktop/features/meetings/screens/meet_screen.h"
#include "tesmo_desktop/features/shell/models/nav_destination.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/core/tesmo_meet_config.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/stage/meet_tile_controls.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tests/support/idle_softphone.h"
#include "tests/support/root_fixture.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/sim_session.h"
#include "tests/support/scroll_into_view.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::Sim;
using testenv::waitUntil;

// Signed in; a phone call is current while the test says so.
class PhoneWithCall : public testenv::OnlineSoftphone {
 public:
  bool call = false;
  bool hasCurrentCall() const override { return call; }
};

class MeetTabRoomSim : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::liveKitControl("POST", QStringLiteral("reset"));
    testenv::signInToSim();
    auto& prefs = platform::Preferences::instance();
    prefs.setString(QStringLiteral("sip_domain"), testenv::simHost() + QStringLiteral(":8443"));
    prefs.setString(QStringLiteral("first_name"), QStringLiteral("Alice"));
    prefs.setString(QStringLiteral("last_name"), QStringLiteral("Archer"));
    prefs.setString(QStringLiteral("user_email"), QStringLiteral("alice@tenant.example"));
    app = std::make_unique<MainApp>(&window, &wm, nullptr, &phone);
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return app->isHomeReady(); }));
    MeetService* meet = app->services().meet;
    meet->setMediaDevices(std::make_shared<MeetTestDeviceCatalog>());
    meet->setRoomMediaOverride([](LiveKitMediaOptions& m) {
      m.iceAddresses = {testenv::simHost()};
      m.microphoneSource = QStringLiteral("audiotestsrc is-live=true wave=silence");
      m.cameraSource = QStringLiteral("videotestsrc is-live=true pattern=black");
      m.audioProcessing = MeetAudioProcessingOptions::all(false);
    });
    testenv::showShell(*app);
    ASSERT_TRUE(waitUntil([&] { return layout() != nullptr; }));
  }
  void TearDown() override {
    if (app && app->services().meet) app->services().meet->setMeetingLive(false);
    app.reset();
  }

  MainLayoutV2* layout() const { return testenv::topNavLayout(); }
  MeetScreen* meetScreen() const { return layout() ? qobject_cast<MeetScreen*>(layout()->meetLayer()) : nullptr; }

  // Starts a meeting from the Meetings tab; its room once the user is in it.
  MeetRoomScreen* startMeeting() {
    layout()->onNavTap(NavPage::meet);
    EXPECT_TRUE(waitUntil([&] { return meetScreen() && meetScreen()->view() == MeetScreen::View::home; },
                          std::chrono::seconds(15)));
    MeetScreen* screen = meetScreen();
    if (!screen) return nullptr;
    auto* start = screen->homeView()->findChild<QAbstractButton*>(QStringLiteral("meetHomePrimary"));
    EXPECT_TRUE(start && waitUntil([&] { return start->isVisible() && start->isEnabled(); }));
    if (!start) return nullptr;
    EXPECT_TRUE(testenv::scrollIntoView(start));
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return screen->room() && screen->room()->state()->view() == MeetRoomState::View::room; },
                          std::chrono::seconds(25)));
    MeetRoomScreen* room = screen->room();
    if (!room) return nullptr;
    // The microphone has settled (on) before the keys are tried.
    EXPECT_TRUE(waitUntil([&] { return room->state()->microphoneEnabled(); }, std::chrono::seconds(15)));
    return room;
  }

  // The keyboard on a control of the room (not one that ends anything).
  bool focusInRoom(MeetRoomScreen* room) {
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window)) return false;
    for (QAbstractButton* b : room->findChildren<QAbstractButton*>()) {
      if (!b->isVisible() || !(b->focusPolicy() & Qt::TabFocus)) continue;
      if (b->objectName().contains(QStringLiteral("leave"), Qt::CaseInsensitive) ||
          b->objectName().contains(QStringLiteral("end"), Qt::CaseInsensitive))
        continue;
      b->setFocus(Qt::OtherFocusReason);
      return waitUntil([&] { return QApplication::focusWidget() == b; });
    }
    return false;
  }

  void press(Qt::Key key) {
    QTest::keyClick(window.windowHandle(), key);
    QCoreApplication::processEvents();
  }

  QMainWindow window;
  QtWindowManager wm{&window};
  PhoneWithCall phone;
  std::unique_ptr<MainApp> app;
};

TEST_F(MeetTabRoomSim, PageShortcutsWaitWhileTheRoomHasTheKeyboardAndMuteIsTheMeetings) {
  MeetRoomScreen* room = startMeeting();
  ASSERT_NE(room, nullptr);
  QPointer<MeetRoomScreen> kept(room);
  ASSERT_TRUE(focusInRoom(room));

  // Contacts, call logs, voicemails, the dialer and its digit key: the room stays.
  for (Qt::Key key : {Qt::Key_C, Qt::Key_L, Qt::Key_V, Qt::Key_D, Qt::Key_Backspace}) {
    press(key);
    EXPECT_EQ(layout()->currentPage(), NavPage::meet) << "key " << key;
  }
  ASSERT_TRUE(kept);
  EXPECT_TRUE(room->isVisible());
  EXPECT_EQ(room->state()->connectionState(), MeetConnectionState::connected);

  // "m" mutes the meeting, and again turns the microphone back on.
  press(Qt::Key_M);
  EXPECT_TRUE(waitUntil([&] { return !room->state()->microphoneEnabled(); }, std::chrono::seconds(10)));
  press(Qt::Key_M);
  EXPECT_TRUE(waitUntil([&] { return room->state()->microphoneEnabled(); }, std::chrono::seconds(10)));

  // With a phone call current, "m" is the call's (published for the call screen) and the
  // meeting's microphone stays as it is.
  QSignalSpy published(app->services().keyBindings, &KeyBindingService::actionStream);
  phone.call = true;
  press(Qt::Key_M);
  ASSERT_EQ(published.count(), 1);
  EXPECT_EQ(published.at(0).at(0).value<KeyBindingAction>(), KeyBindingAction::mute);
  EXPECT_TRUE(room->state()->microphoneEnabled());
  phone.call = false;

  // Away from the room (another page, the room kept running): "m" still mutes the meeting,
  // and the page shortcuts work as always.
  layout()->onNavTap(NavPage::callLogs);
  ASSERT_TRUE(waitUntil([&] { return !room->isVisible(); }));
  press(Qt::Key_M);
  EXPECT_TRUE(waitUntil([&] { return !room->state()->microphoneEnabled(); }, std::chrono::seconds(10)));
  press(Qt::Key_C);
  EXPECT_TRUE(waitUntil([&] { return layout()->currentPage() == NavPage::contacts; }));
  ASSERT_TRUE(kept);
  EXPECT_EQ(room->state()->connectionState(), MeetConnectionState::connected);
}

// How many times the room has loaded the meeting's waiting list so far.
int waitingLoads(const QString& meetingId) {
  int n = 0;
  for (const QJsonValue& r : Sim::callList("GET", QStringLiteral("/__sim/requests"))) {
    const QJsonObject request = r.toObject();
    const QString path = request.value(QStringLiteral("path")).toString();
    if (request.value(QStringLiteral("method")).toString() == QStringLiteral("GET") && path.contains(meetingId) &&
        path.endsWith(QStringLiteral("/waiting")))
      ++n;
  }
  return n;
}

// Where the pictures for a person go (none unless asked for).
void savePicture(QWidget* widget, const QString& name) {
  const QString dir = qEnvironmentVariable("TESMO_TEST_PICTURES");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

TEST_F(MeetTabRoomSim, AKnockShowsTheJoinRequestCardAtOnceOpaqueAndClearOfTheTileControls) {
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  MeetRoomScreen* room = startMeeting();
  ASSERT_NE(room, nullptr);
  const QString meetingId = room->state()->meetingId();
  auto* card = room->findChild<MeetJoinRequestCard*>();
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(waitUntil([&] { return room->state()->waitingPollRunning(); }));
  // Just after one of the room's polls of the waiting list: the next one is 4 s away.
  const int loads = waitingLoads(meetingId);
  ASSERT_TRUE(waitUntil([&] { return waitingLoads(meetingId) > loads; }, std::chrono::seconds(10)));

  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:8443/meet/api/v1").arg(testenv::simHost())));
  TesmoMeetClient guest(std::get<TesmoMeetConfig>(config));
  const auto asked = testenv::run(guest.requestJoin(meetingId, QStringLiteral("Bo"), QStringLiteral("bo@guest.example")));
  ASSERT_TRUE(asked.ok()) << asked.errorText().toStdString();
  EXPECT_TRUE(waitUntil([&] { return card->isVisible(); }, std::chrono::milliseconds(1500)));
  ASSERT_TRUE(waitUntil([&] { return card->isVisible() && card->text().contains(QStringLiteral("Bo")); }));

  // The tiles' corner controls (pin, full view, menu) stay free.
  const auto controlsOf = [](MeetParticipantTile* tile) {
    QRect area;
    for (MeetTileButton* b : tile->findChildren<MeetTileButton*>()) area |= b->geometry();
    return area;
  };
  ASSERT_TRUE(waitUntil([&] {
    for (MeetParticipantTile* tile : room->findChildren<MeetParticipantTile*>())
      if (tile->isVisible() && !controlsOf(tile).isEmpty()) return true;
    return false;
  }));
  QCoreApplication::processEvents();
  for (MeetParticipantTile* tile : room->findChildren<MeetParticipantTile*>()) {
    if (!tile->isVisible()) continue;
    const QRect controls(tile->mapTo(card->parentWidget(), controlsOf(tile).topLeft()), controlsOf(tile).size());
    EXPECT_FALSE(card->geometry().intersects(controls))
        << "card " << card->x() << "," << card->y() << " " << card->width() << "x" << card->height() << " controls "
        << controls.x() << "," << controls.y() << " " << controls.width() << "x" << controls.height();
  }

  // An opaque card in the room's surface colour with its text in the room's text colour, in
  // the light and the dark theme.
  const std::pair<ThemeMode, const MeetColors*> themes[] = {{ThemeMode::light, &MeetColors::light()},
                                                             {ThemeMode::dark, &MeetColors::dark()}};
  for (const auto& theme : themes) {
    const ThemeMode mode = theme.first;
    const MeetColors* colors = theme.second;
    app->services().theme->setThemeMode(mode);
    ASSERT_TRUE(waitUntil([&] { return MeetTheme::colors(card).surface == colors->surface; }));
    QCoreApplication::processEvents();
    const QImage picture = card->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    const QColor background = picture.pixelColor(8, picture.height() / 2);
    EXPECT_EQ(background.alpha(), 255) << (mode == ThemeMode::dark ? "dark" : "light");
    EXPECT_EQ(background.rgb() & 0xffffff, colors->surface & 0xffffff) << background.name().toStdString();
    savePicture(room, QStringLiteral("join-request-card-") + (mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light")));
  }
}

}  // namespace
