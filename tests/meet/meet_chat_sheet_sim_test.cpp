// The meeting chat in a small room, as the running program has it against the simulator: in a
// large window the chat docks beside the stage; in a narrow one it opens as a sheet over the
// stage, the rest of the room dimmed; a window resized across the line moves the open chat to
// its other place with the draft and the part of the chat in view as they were; the sheet closes
// on a tap outside it, and the chat then counts as closed.
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QScrollBar>
#include <QTest>
#include <QUuid>

#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tests/support/meet_room_sim_fixture.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::meetValueOf;
using testenv::waitUntil;

class MeetChatSheetSimTest : public testenv::MeetRoomSimFixture {
 protected:
  MeetChatSheetSimTest() : MeetRoomSimFixture(QStringLiteral("Standup")) {}

  // The id of the message whose row is at the top edge of the list.
  static QString topMessage(MeetChatPanel* panel) {
    const QModelIndex top = panel->list()->indexAt(QPoint(1, 0));
    return top.isValid() ? panel->model()->rowAt(top.row()).message().id : QString();
  }

  // Resizes the window and waits until the chat sits where that size puts it.
  void resizeTo(MeetRoomScreen* room, QSize size, bool docked) {
    // The desktop holds its window at a set size; the user's resizing is what is played here.
    wm.setResizable(true);
    wm.setMinimumSize(QSize(320, 320));
    wm.setMaximumSize(QSize(4000, 4000));
    window.resize(size);
    ASSERT_TRUE(waitUntil([&] { return room->chat()->docked() == docked && room->window()->size() == size; }))
        << room->size().width() << "x" << room->size().height() << " window " << window.width() << "x" << window.height() << (room->window() == &window ? " same" : " other")
        << " window min " << window.minimumSizeHint().width() << "x"
        << window.minimumSizeHint().height() << " room min " << room->minimumSizeHint().width() << "x"
        << room->minimumSizeHint().height() << " dock min "
        << room->findChild<QWidget*>(QStringLiteral("meetRoomChatDock"))->minimumSizeHint().height();
    QCoreApplication::processEvents();
  }
};

TEST_F(MeetChatSheetSimTest, TheChatDocksInALargeRoomIsASheetInASmallOneAndMovesKeepingTheDraftAndPlace) {
  // Bo wrote thirty messages before the host came in.
  const MeetHostAuth boAuth = admitGuest(QStringLiteral("Bo"));
  QStringList ids;
  for (int i = 1; i <= 30; ++i)
    ids << meetValueOf(testenv::run(MeetApiService::forClient(guest).sendChatMessage(
                       boAuth, meetingId, {}, QStringLiteral("Point %1: ").arg(i) + QStringLiteral("words to read ").repeated(6 + 3 * (i % 5)),
                       QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt)))
               .id;
  // A large window: taller than the default, whose height the join page's header shares with
  // the room (the user makes the window taller).
  wm.setResizable(true);
  wm.setMaximumSize(QSize(4000, 4000));
  window.resize(920, 760);
  ASSERT_TRUE(waitUntil([&] { return window.size() == QSize(920, 760); }));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  ASSERT_TRUE(MeetRoomChat::docks(room->size())) << room->width() << "x" << room->height();

  // Large: the chat docks beside the stage; nothing dims the room.
  auto* button = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"));
  ASSERT_NE(button, nullptr);
  button->click();
  MeetChatPanel* panel = room->chat()->panel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && panel->model()->rowCount() >= 30; }));
  EXPECT_TRUE(room->chat()->docked());
  EXPECT_EQ(panel->parentWidget(), room->findChild<QWidget*>(QStringLiteral("meetRoomChatDock")));
  EXPECT_TRUE(room->chat()->sheet() == nullptr || !room->chat()->sheet()->isVisible());
  EXPECT_TRUE(room->state()->chat()->visible());

  // A draft, and the list moved up to older messages.
  QTest::keyClicks(panel->composer(), QStringLiteral("half a thought"));
  QScrollBar* bar = panel->list()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 2000; })) << bar->maximum();
  bar->setValue(bar->maximum() / 3);
  QCoreApplication::processEvents();
  EXPECT_FALSE(panel->atLatest());
  const QString shown = topMessage(panel);
  const int shownOffset = panel->list()->visualRect(panel->list()->indexAt(QPoint(1, 0))).top();
  ASSERT_FALSE(shown.isEmpty()) << shownOffset;

  // Narrow: the same panel moves into a sheet over the stage, 88% of the room high, the rest
  // dimmed; the draft and the messages in view are the same.
  ASSERT_NO_FATAL_FAILURE(resizeTo(room, QSize(640, 660), false));
  QWidget* sheet = room->chat()->sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(panel->window(), room->window());
  EXPECT_TRUE(sheet->isAncestorOf(panel));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(room->findChild<QWidget*>(QStringLiteral("meetRoomChatDock"))->isVisible());
  EXPECT_EQ(sheet->width(), room->width());
  EXPECT_NEAR(sheet->height(), room->height() * 0.88, 1.0);
  EXPECT_EQ(sheet->geometry().bottom(), room->rect().bottom());
  auto* scrim = room->findChild<QWidget*>(QStringLiteral("meetChatSheetScrim"));
  ASSERT_NE(scrim, nullptr);
  EXPECT_TRUE(scrim->isVisible());
  EXPECT_EQ(panel->composer()->toPlainText(), QStringLiteral("half a thought"));
  EXPECT_EQ(topMessage(panel), shown) << bar->value() << " of " << bar->maximum() << " top at "
                                      << panel->list()->visualRect(panel->list()->indexAt(QPoint(1, 0))).top() << " next at "
                                      << panel->list()->visualRect(panel->model()->index(panel->list()->indexAt(QPoint(1, 0)).row() + 1, 0)).top();
  EXPECT_FALSE(panel->atLatest());
  EXPECT_TRUE(room->state()->chat()->visible());

  // Taller but still narrow: the sheet follows the room's height.
  ASSERT_NO_FATAL_FAILURE(resizeTo(room, QSize(640, 860), false));
  EXPECT_TRUE(waitUntil([&] { return std::abs(sheet->height() - room->height() * 0.88) <= 1.0; }));

  // Large again: docked, the sheet gone, draft and place kept.
  ASSERT_NO_FATAL_FAILURE(resizeTo(room, QSize(1000, 700), true));
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_FALSE(scrim->isVisible());
  EXPECT_TRUE(room->findChild<QWidget*>(QStringLiteral("meetRoomChatDock"))->isAncestorOf(panel));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->composer()->toPlainText(), QStringLiteral("half a thought"));
  EXPECT_EQ(topMessage(panel), shown);

  // Small once more, then a tap on the dimmed room closes the sheet: the chat is closed.
  ASSERT_NO_FATAL_FAILURE(resizeTo(room, QSize(640, 660), false));
  ASSERT_TRUE(sheet->isVisible());
  QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(scrim->width() / 2, 10));
  EXPECT_TRUE(waitUntil([&] { return !sheet->isVisible() && !scrim->isVisible(); }));
  EXPECT_FALSE(room->chat()->isOpen());
  EXPECT_FALSE(room->state()->chat()->visible());
  EXPECT_FALSE(button->isChecked());
  // Opened again in the small room, it is a sheet at once with the draft still there.
  button->click();
  EXPECT_TRUE(waitUntil([&] { return sheet->isVisible() && panel->isVisible(); }));
  EXPECT_EQ(panel->composer()->toPlainText(), QStringLiteral("half a thought"));
  EXPECT_TRUE(room->state()->chat()->visible());
}

// The sheet and its composer in the theme of the moment, through live switches of theme: the
// strip above the chat's header is the chat's own background (no light band in the dark theme),
// the attach and emoji buttons lie on that background and send is filled with the accent.
TEST_F(MeetChatSheetSimTest, TheSheetAndTheComposersButtonsTakeTheThemeOfTheMoment) {
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  ASSERT_NO_FATAL_FAILURE(resizeTo(room, QSize(640, 660), false));
  auto* button = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlChat"));
  ASSERT_NE(button, nullptr);
  button->click();
  MeetChatPanel* panel = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (panel = room->chat()->panel()) && panel->isVisible(); }));
  QWidget* sheet = room->chat()->sheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(sheet->isAncestorOf(panel));
  ASSERT_GT(panel->y(), 0) << "the sheet shows above the panel";
  QTest::keyClicks(panel->composer(), QStringLiteral("hello"));
  auto* attach = panel->findChild<QToolButton*>(QStringLiteral("meetChatAttach"));
  auto* emoji = panel->findChild<QToolButton*>(QStringLiteral("meetChatEmoji"));
  auto* send = panel->findChild<QToolButton*>(QStringLiteral("meetChatSend"));
  ASSERT_NE(emoji, nullptr);
  ASSERT_NE(send, nullptr);
  ASSERT_TRUE(send->isEnabled());
  const std::pair<ThemeMode, const MeetColors*> themes[] = {
      {ThemeMode::light, &MeetColors::light()}, {ThemeMode::dark, &MeetColors::dark()}, {ThemeMode::light, &MeetColors::light()}};
  for (const auto& theme : themes) {
    const ThemeMode mode = theme.first;
    const MeetColors* colors = theme.second;
    SCOPED_TRACE(mode == ThemeMode::dark ? "dark" : "light");
    app->services().theme->setThemeMode(mode);
    ASSERT_TRUE(waitUntil([&] { return panel->colors().background == colors->background; }));
    QCoreApplication::processEvents();
    const QImage band = sheet->grab(QRect(0, 0, sheet->width(), panel->y())).toImage();
    for (const int x : {2, band.width() / 2, band.width() - 3})
      EXPECT_EQ(band.pixelColor(x, band.height() / 2).rgb(), QColor::fromRgba(colors->background).rgb()) << "strip at x " << x;
    // A pixel just inside each round button's top edge, in the middle.
    const QImage row = panel->grab().toImage();
    const auto fill = [&](QToolButton* b) {
      const QPoint at = b->mapTo(panel, QPoint(b->width() / 2, 3));
      return row.pixelColor(at).rgb();
    };
    for (QToolButton* plain : {attach, emoji}) {
      if (!plain) continue;
      EXPECT_EQ(fill(plain), QColor::fromRgba(colors->background).rgb()) << plain->objectName().toStdString();
    }
    EXPECT_EQ(fill(send), QColor::fromRgba(colors->accent).rgb());
  }
}

}  // namespace
