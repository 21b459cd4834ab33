// The meeting room's chrome as the window's size changes, in the running program against the
// simulator's control plane and its LiveKit stand-in with a real LiveKit client (@livekit/rtc-node)
// as the other person: a window too short or too narrow for video shows the compact status (who
// is speaking, else how many are in the call) in place of the header and the tiles, in the
// window's language, and the room comes back when the window grows; a docked side panel takes
// 0.32 of the room's width within 280 and 380 px; a tile in full view hides the header; and while
// the connection is being restored a "Reconnecting…" chip floats centred over the top of the room.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/stage/meet_room_geometry.h"
#include "tesmo_meet/src/room/chrome/meet_room_header.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::waitUntil;

class MeetRoomStatusSimTest : public testenv::MeetRoomRoot {
 protected:
  // The room laid out at this window size, settled.
  void resizeWindow(MeetRoomScreen* room, QSize size) {
    wm.setResizable(true);
    wm.setMinimumSize(QSize(200, 150));
    wm.setMaximumSize(QSize(4000, 4000));
    window.resize(size);
    waitUntil([&] { return room->size() != QSize() && window.size() == size; });
    QApplication::processEvents();
    QApplication::processEvents();
  }

  static QString compactText(MeetRoomScreen* room) {
    auto* line = room->findChild<QLabel*>(QStringLiteral("meetRoomCompactText"));
    return line && line->isVisible() ? line->text() : QString();
  }

  // What the header row shows: its title and its running time.
  static bool headerShown(MeetRoomScreen* room) {
    auto* title = room->findChild<QLabel*>(QStringLiteral("meetRoomTitle"));
    return title && title->isVisible();
  }

  void speak(const QString& code) {
    app->services().language->setLocale(AppLocale::language(code));
    ASSERT_TRUE(waitUntil([&] { return app->services().language->languageCode() == code; }));
  }

  // With TESMO_MEET_STATUS_SHOTS set, the room as it is now, for a person to look at.
  void snapshot(MeetRoomScreen* room, const QString& name) {
    const QString dir = qEnvironmentVariable("TESMO_MEET_STATUS_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QTest::qWait(300);
    room->grab().save(QStringLiteral("%1/%2.png").arg(dir, name));
  }
};

// Too short (below 240) or too narrow (a shorter side below 480, no phone layout): the compact
// status replaces the header and the main area; "Bo is speaking" while Bo's tone plays, "2 in
// call" once it stops; the compact controls bar stays. Grown again, the header and the tiles
// return.
TEST_F(MeetRoomStatusSimTest, AShortOrNarrowRoomShowsTheCompactStatusInPlaceOfTheHeaderAndTheTiles) {
  ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("Planning"), TestMedia::quiet));
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  resizeWindow(room, QSize(1200, 760));
  ASSERT_EQ(room->roomLayout(), MeetLayout::wide);
  ASSERT_TRUE(waitUntil([&] { return room->stage()->shownKeys().size() == 2; }, std::chrono::seconds(20)));
  EXPECT_TRUE(headerShown(room));
  EXPECT_TRUE(room->stage()->isVisible());
  EXPECT_TRUE(compactText(room).isEmpty());

  struct Case {
    const char* name;
    QSize window;
    bool shortRoom;  // below 240 high, else taller but narrower than 480
  };
  const Case cases[] = {{"narrow", {700, 420}, false}, {"short", {1000, 230}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resizeWindow(room, c.window);
    ASSERT_TRUE(waitUntil([&] { return room->roomLayout() == MeetLayout::status; }))
        << room->width() << "x" << room->height();
    if (c.shortRoom) {
      EXPECT_LT(room->height(), 240);
    } else {
      EXPECT_GE(room->height(), 240);
      EXPECT_LT(std::min(room->width(), room->height()), 480);
    }
    // The status line follows who speaks.
    EXPECT_TRUE(waitUntil([&] { return compactText(room) == QStringLiteral("Bo is speaking"); },
                          std::chrono::seconds(15)))
        << compactText(room).toStdString();
    bo->send({{"cmd", "tone"}, {"on", false}});
    EXPECT_TRUE(waitUntil([&] { return compactText(room) == QStringLiteral("2 in call"); }, std::chrono::seconds(15)))
        << compactText(room).toStdString();
    // No header, no tiles, no video; the compact controls bar and the leave button stay.
    EXPECT_FALSE(headerShown(room));
    EXPECT_FALSE(room->stage()->isVisible());
    EXPECT_TRUE(room->controls()->isVisible());
    EXPECT_EQ(room->controls()->density(), MeetControlsDensity::compact);
    auto* line = room->findChild<QLabel*>(QStringLiteral("meetRoomCompactText"));
    ASSERT_NE(line, nullptr);
    EXPECT_LE(line->mapTo(room, QPoint(0, 0)).y() + line->height(), room->controls()->mapTo(room, QPoint(0, 0)).y());

    // Grown again: the header and the tiles are back, the compact status gone.
    resizeWindow(room, QSize(1200, 760));
    ASSERT_TRUE(waitUntil([&] { return room->roomLayout() == MeetLayout::wide; }));
    EXPECT_TRUE(waitUntil([&] { return headerShown(room) && room->stage()->isVisible(); }));
    EXPECT_TRUE(compactText(room).isEmpty());
    EXPECT_EQ(room->stage()->shownKeys().size(), 2);
    bo->send({{"cmd", "tone"}, {"on", true}});
  }
}

// German, in both themes: the status line reads the German texts; pictures for a person to look
// at with TESMO_MEET_STATUS_SHOTS.
TEST_F(MeetRoomStatusSimTest, TheCompactStatusReadsGermanInBothThemes) {
  ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("Planung"), TestMedia::quiet));
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  ASSERT_NO_FATAL_FAILURE(speak(QStringLiteral("de")));
  resizeWindow(room, QSize(700, 420));
  ASSERT_TRUE(waitUntil([&] { return room->roomLayout() == MeetLayout::status; }));
  EXPECT_TRUE(waitUntil([&] { return compactText(room) == QStringLiteral("Bo spricht"); }, std::chrono::seconds(15)))
      << compactText(room).toStdString();
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app->services().theme->setThemeMode(mode);
    QApplication::processEvents();
    snapshot(room, mode == ThemeMode::light ? QStringLiteral("status-speaking-de-light")
                                            : QStringLiteral("status-speaking-de-dark"));
  }
  bo->send({{"cmd", "tone"}, {"on", false}});
  EXPECT_TRUE(waitUntil([&] { return compactText(room) == QString::fromUtf8("2 im Gespräch"); },
                        std::chrono::seconds(15)))
      << compactText(room).toStdString();
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app->services().theme->setThemeMode(mode);
    QApplication::processEvents();
    snapshot(room, mode == ThemeMode::light ? QStringLiteral("status-count-de-light")
                                            : QStringLiteral("status-count-de-dark"));
  }
  // Back to English while shown.
  ASSERT_NO_FATAL_FAILURE(speak(QStringLiteral("en")));
  EXPECT_TRUE(waitUntil([&] { return compactText(room) == QStringLiteral("2 in call"); })) << compactText(room).toStdString();
}

// The participants panel and the chat docked at three room widths: below 875 px the panel is
// 280 px wide, between 875 and 1187.5 it is 0.32 of the width, above it 380 px.
TEST_F(MeetRoomStatusSimTest, ADockedSidePanelTakesAThirdOfTheRoomWithin280And380) {
  ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("Planning"), TestMedia::quiet));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  auto* participants = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlParticipants"));
  auto* chat = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"));
  ASSERT_TRUE(participants && chat);
  struct Case {
    int window;
    int low, high;  // the room's width lies in [low, high)
    std::optional<int> width;  // the panel's width; none: 0.32 of the room
  };
  const Case cases[] = {{800, 720, 875, 280}, {1000, 875, 1188, std::nullopt}, {1400, 1188, 4000, 380}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    resizeWindow(room, QSize(c.window, 760));
    ASSERT_TRUE(waitUntil([&] { return meetSidePanelsDock(QSizeF(room->size())); }));
    ASSERT_GE(room->width(), c.low);
    ASSERT_LT(room->width(), c.high);
    const int want = c.width.value_or(int(std::lround(0.32 * room->width())));
    if (!room->roster()->isOpen()) participants->click();
    ASSERT_TRUE(room->roster()->isOpen());
    QWidget* dock = room->roster()->dock();
    EXPECT_TRUE(waitUntil([&] { return dock->isVisible() && dock->width() == want; }))
        << "participants " << dock->width() << " want " << want << " in " << room->width();
    chat->click();
    ASSERT_TRUE(room->chat()->isOpen());
    QWidget* chatDock = room->findChild<QWidget*>(QStringLiteral("meetRoomChatDock"));
    ASSERT_NE(chatDock, nullptr);
    EXPECT_TRUE(waitUntil([&] { return chatDock->isVisible() && chatDock->width() == want; }))
        << "chat " << chatDock->width() << " want " << want << " in " << room->width();
    chat->click();
    EXPECT_FALSE(room->chat()->isOpen());
  }
}

// A tile in full view hides the header; "Exit full view" brings it back.
TEST_F(MeetRoomStatusSimTest, ATileInFullViewHidesTheHeader) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  resizeWindow(room, QSize(1200, 760));
  ASSERT_TRUE(waitUntil([&] { return room->stage()->shownKeys().size() == 1; }));
  ASSERT_TRUE(headerShown(room));
  const QString own = room->stage()->shownKeys().first();
  const int stageTop = room->stage()->mapTo(room, QPoint(0, 0)).y();
  room->stage()->toggleMaximized(own);
  EXPECT_TRUE(waitUntil([&] { return !headerShown(room); }));
  EXPECT_FALSE(room->headerActions()->isVisible());
  // The main area takes the header's place.
  EXPECT_TRUE(waitUntil([&] { return room->stage()->mapTo(room, QPoint(0, 0)).y() < stageTop; }));
  room->stage()->exitFullViewButton()->click();
  EXPECT_TRUE(waitUntil([&] { return headerShown(room); }));
  EXPECT_TRUE(room->headerActions()->isVisible());
  EXPECT_TRUE(room->stage()->maximizedKey().isEmpty());
}

// While the connection is being restored, "Reconnecting…" with a small spinner floats centred
// 12 px below the top of the room, in the wide and the status layout; it goes once reconnected.
TEST_F(MeetRoomStatusSimTest, ReconnectingShowsAChipCentredOverTheTopOfTheRoom) {
  ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("Planning"), TestMedia::quiet));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  resizeWindow(room, QSize(1200, 760));
  const QString me = room->state()->selfParticipantId();
  auto chip = [&] { return room->findChild<QWidget*>(QStringLiteral("meetRoomReconnecting")); };
  ASSERT_NE(chip(), nullptr);
  EXPECT_FALSE(chip()->isVisible());
  const auto chipText = [&] {
    QWidget* w = chip();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    auto* label = w->findChild<QLabel*>();
    return label ? label->text() : QString();
  };

  testenv::liveKitControl("POST", QStringLiteral("outage"), {{"room", meetingId}, {"identity", me}, {"ms", 12000}});
  ASSERT_TRUE(waitUntil([&] { return room->state()->session()->connectionState() == MeetConnectionState::reconnecting; },
                        std::chrono::seconds(20)));
  for (QSize size : {QSize(1200, 760), QSize(700, 420)}) {
    SCOPED_TRACE(size.width());
    resizeWindow(room, size);
    ASSERT_EQ(room->state()->session()->connectionState(), MeetConnectionState::reconnecting);
    ASSERT_TRUE(waitUntil([&] { return chip()->isVisible(); }));
    EXPECT_EQ(chipText(), QString::fromUtf8("Reconnecting…"));
    const QRect at(chip()->mapTo(room, QPoint(0, 0)), chip()->size());
    EXPECT_EQ(at.top(), 12);
    EXPECT_LE(std::abs((at.left() + at.width() / 2) - room->width() / 2), 1) << at.left() << " " << at.width();
    QWidget* spinner = chip()->findChild<QWidget*>(QStringLiteral("meetRoomReconnectingSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->size(), QSize(14, 14));
    EXPECT_TRUE(spinner->isVisible());
    snapshot(room, QStringLiteral("reconnecting-%1").arg(size.width()));
  }
  ASSERT_TRUE(waitUntil([&] { return room->state()->session()->connectionState() == MeetConnectionState::connected; },
                        std::chrono::seconds(45)));
  EXPECT_TRUE(waitUntil([&] { return !chip()->isVisible(); }));
}

}  // namespace
