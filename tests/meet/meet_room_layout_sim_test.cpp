// The meeting room's layout at the window sizes people use, in the running program against the
// simulator's control plane and its LiveKit stand-in with real LiveKit clients (@livekit/rtc-node)
// as the other people: while a guest shares a screen the strip of the other video feeds sits
// where the user's feed position says (the one kept from an earlier meeting, then the one chosen
// on the share's button, which is remembered), beside a camera it stays below. In a window too
// small to dock a side panel, the participants and host-control panels open as a drawer over the
// room with a scrim (Escape, a click on the scrim or the panel's own close button close it; when
// the window grows, the open panel docks). The host's leave-or-end question is a drawer from the
// bottom, answered or cancelled with the keyboard alone. A phone-sized window shows the phone
// stage: the first remote camera large, the others in a 92 px filmstrip, the own camera floating
// in the corner, and the header's toggle for a grid of everybody, four to a page.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QUuid>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/panels/meet_host_control.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/panels/meet_room_drawer.h"
#include "tesmo_meet/src/room/stage/meet_room_geometry.h"
#include "tesmo_meet/src/room/chrome/meet_room_header.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;
using testenv::meetValueOf;

class MeetRoomLayoutSimTest : public testenv::MeetRoomRoot {
 protected:
  // Signed in, so the title bar shows its pill and buttons (for the tests that give it).
  testenv::OnlineSoftphone online;

  static QString storedFeedPosition() {
    return platform::Preferences::instance()
        .getOptionalString(QStringLiteral("meet_screen_share_feed_position"))
        .value_or(QString());
  }

  static QToolButton* barButton(MeetRoomScreen* room, const char* name) {
    return room->controls()->findChild<QToolButton*>(QLatin1String(name));
  }

  // The room laid out at this window size, settled.
  void resizeWindow(MeetRoomScreen* room, QSize size) {
    // The desktop holds its window at a set size; the user's resizing is what is played here.
    wm.setResizable(true);
    wm.setMinimumSize(QSize(320, 320));
    wm.setMaximumSize(QSize(4000, 4000));
    window.resize(size);
    testenv::waitUntil([&] { return room->size() != QSize() && window.size() == size; });
    QApplication::processEvents();
    QApplication::processEvents();
  }

  // Turns on the phone layout for the rooms opened from now on.
  static void allowPhoneLayout() {
    QJsonArray features;
    for (const char* f : {"audio", "video", "screenShare", "waitingRoom", "moderation", "reactions", "chat", "whiteboard",
                          "participantMediaControls", "meetingRecording", "meetingTranscription", "mobileLayoutV2"})
      features.append(QString::fromLatin1(f));
    testenv::Sim::call("POST", QStringLiteral("/__sim/meet/capabilities"),
                       {{"available", true}, {"apiVersion", "v1"}, {"features", features}, {"gatewayHealthy", true}});
  }

  // A press on the floating tile, moves to `to` (in the stage's coordinates) and a release.
  static void dragSelfView(QWidget* self, QPoint from, QPoint to) {
    QWidget* stage = self->parentWidget();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      const QPointF local = self->mapFrom(stage, at);
      QMouseEvent e(type, local, stage->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
      QApplication::sendEvent(self, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 8; ++step)
      send(QEvent::MouseMove, from + (to - from) * step / 8, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  static void tapSelfView(QWidget* self) {
    QTest::mouseClick(self, Qt::LeftButton, Qt::NoModifier, self->rect().center());
  }

  // Keys as the user types them, to the widget with the keyboard focus.
  static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, modifiers);
  }
};

TEST_F(MeetRoomLayoutSimTest, TheFeedStripSitsWhereTheFeedPositionSaysAndMovesWhenItIsChosen) {
  // Kept from an earlier meeting: the feeds on the left.
  platform::Preferences::instance().setString(QStringLiteral("meet_screen_share_feed_position"), QStringLiteral("left"));
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), false);
  joinPeer(QStringLiteral("Cy"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetStageView* stage = room->stage();
  QWidget* strip = stage->feedStrip();
  QToolButton* button = stage->feedPositionButton();
  const QString boShare = peerIds.value(QStringLiteral("Bo")) + QStringLiteral("#screenShare");
  const QString boCamera = peerIds.value(QStringLiteral("Bo")) + QStringLiteral("#camera");

  // Nobody shares: a pinned camera keeps the strip below it whatever the position, and no button.
  ASSERT_TRUE(testenv::waitUntil([&] { return stage->tile(boCamera) != nullptr; }));
  stage->togglePin(boCamera);
  ASSERT_TRUE(strip->isVisible());
  EXPECT_EQ(stage->feedAxis(), Qt::Horizontal);
  EXPECT_GT(strip->y(), stage->tile(boCamera)->geometry().bottom());
  EXPECT_EQ(strip->height(), 140);
  EXPECT_FALSE(button->isVisible());
  stage->togglePin(boCamera);

  // Bo shares a screen: it takes the stage, the strip of the others stands 180 px wide at its left.
  bo->send({{"cmd", "publish"}, {"audio", false}, {"video", true}, {"screen", true}});
  ASSERT_TRUE(bo->waitFor(QStringLiteral("published")).has_value());
  ASSERT_TRUE(testenv::waitUntil([&] { return stage->focusedKey() == std::optional<QString>(boShare); }));
  QWidget* share = stage->tile(boShare);
  ASSERT_NE(share, nullptr);
  ASSERT_TRUE(strip->isVisible());
  EXPECT_EQ(stage->feedAxis(), Qt::Vertical);
  EXPECT_EQ(strip->width(), 180);
  EXPECT_EQ(strip->geometry().right() + 1 + 12, share->x());
  EXPECT_EQ(strip->height(), share->height());
  // The others in it, one under the other at 1.6 : 1.
  const QStringList shown = stage->shownKeys();
  ASSERT_GE(shown.size(), 3) << shown.join(u',').toStdString();
  EXPECT_EQ(shown.first(), boShare);
  for (const QString& key : shown.mid(1)) {
    QWidget* tile = stage->tile(key);
    EXPECT_EQ(tile->parentWidget(), strip) << key.toStdString();
    EXPECT_EQ(tile->width(), 180);
    EXPECT_EQ(tile->height(), 113);
  }
  EXPECT_LT(stage->tile(shown.at(1))->y(), stage->tile(shown.at(2))->y());

  // The button over the share, 8 px in from its corner, offers the four places, the current marked.
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->toolTip(), QStringLiteral("Video feed position"));
  EXPECT_EQ(button->pos(), share->pos() + QPoint(8, 8));
  button->click();
  QMenu* menu = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    menu = stage->findChild<QMenu*>(QStringLiteral("meetFeedPositionMenu"));
    return menu && menu->isVisible();
  }));
  QStringList entries;
  QAction* top = nullptr;
  for (QAction* a : menu->actions()) {
    entries << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
    if (a->objectName() == QStringLiteral("meetFeedPosition_top")) top = a;
  }
  EXPECT_EQ(entries, (QStringList{"Video feeds on top", "Video feeds on right", "Video feeds on bottom",
                                  "Video feeds on left *"}));
  ASSERT_NE(top, nullptr);
  top->trigger();
  menu->close();

  // Now the strip runs across above the share, 140 px high, and the choice is remembered.
  EXPECT_EQ(room->media()->shareFeedPosition(), std::optional(MeetScreenShareFeedPosition::top));
  EXPECT_EQ(stage->feedAxis(), Qt::Horizontal);
  EXPECT_EQ(strip->height(), 140);
  EXPECT_EQ(strip->geometry().bottom() + 1 + 12, share->y());
  EXPECT_EQ(strip->width(), share->width());
  for (const QString& key : stage->shownKeys().mid(1)) EXPECT_EQ(stage->tile(key)->parentWidget(), strip);
  EXPECT_EQ(storedFeedPosition(), QStringLiteral("top"));
  // The same video view moved with its tile: the share is still the same widget.
  EXPECT_EQ(stage->tile(boShare), share);
  EXPECT_EQ(button->pos(), share->pos() + QPoint(8, 8));
}

TEST_F(MeetRoomLayoutSimTest, ASmallRoomOpensSidePanelsAsADrawerThatEscapeOrTheScrimCloses) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  const QSize small(1000, 560);
  resizeWindow(room, small);
  MeetRosterDock* roster = room->roster();
  MeetRoomDrawer* drawer = room->sideDrawer();
  ASSERT_TRUE(testenv::waitUntil([&] { return !meetSidePanelsDock(QSizeF(room->size())); }))
      << room->width() << "x" << room->height();
  QToolButton* participants = barButton(room, "meetControlParticipants");
  ASSERT_NE(participants, nullptr);

  // The participants button: the panel in a drawer at the room's end edge, the rest dimmed.
  participants->click();
  ASSERT_TRUE(drawer->isOpen());
  EXPECT_EQ(drawer->geometry(), room->rect());
  EXPECT_EQ(drawer->content(), roster->dock());
  EXPECT_TRUE(roster->panel()->isVisible());
  ASSERT_TRUE(testenv::waitUntil([&] { return drawer->panel()->geometry().right() == room->width() - 1; }));
  EXPECT_EQ(drawer->panel()->width(), int(meetSideDrawerWidth(room->width())));
  EXPECT_EQ(drawer->panel()->height(), room->height());
  EXPECT_TRUE(drawer->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == drawer);
  // Escape closes it, and the panel with it.
  press(Qt::Key_Escape);
  EXPECT_FALSE(drawer->isOpen());
  EXPECT_FALSE(roster->isOpen());
  EXPECT_EQ(roster->dock()->parentWidget(), room->stage()->parentWidget());

  // Pressing the button again opens it again (it never toggles shut in a small room); a click on
  // the panel itself keeps it, one on the scrim closes it.
  participants->click();
  ASSERT_TRUE(drawer->isOpen());
  participants->click();
  ASSERT_TRUE(drawer->isOpen());
  QTest::mouseClick(drawer->panel(), Qt::LeftButton, {}, QPoint(drawer->panel()->width() / 2, 4));
  EXPECT_TRUE(drawer->isOpen());
  QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(10, room->height() / 2));
  EXPECT_FALSE(drawer->isOpen());
  EXPECT_FALSE(roster->isOpen());

  // Host control from the bar: the same drawer with the host-control panel; its own close button
  // closes the drawer.
  QToolButton* host = barButton(room, "meetControlHostControl");
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return host->isVisible(); }));
  host->click();
  ASSERT_TRUE(drawer->isOpen());
  ASSERT_TRUE(roster->hostControl()->isVisible());
  EXPECT_FALSE(roster->panel()->isVisible());
  roster->hostControl()->closeRequested();
  EXPECT_FALSE(drawer->isOpen());

  // Open in the drawer, the window grows enough to dock: the panel docks beside the stage.
  participants->click();
  ASSERT_TRUE(drawer->isOpen());
  resizeWindow(room, QSize(1280, 800));
  ASSERT_TRUE(testenv::waitUntil([&] { return meetSidePanelsDock(QSizeF(room->size())) && !drawer->isOpen(); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return roster->isOpen(); }));
  EXPECT_EQ(roster->dock()->parentWidget(), room->stage()->parentWidget());
  EXPECT_GE(roster->dock()->x(), room->stage()->geometry().right());
  // Docked, a second press closes it.
  participants->click();
  EXPECT_FALSE(roster->isOpen());
  participants->click();
  ASSERT_TRUE(roster->isOpen());
  // Shrunk again: the docked panel steps aside, no drawer opens by itself; grown, it is back.
  resizeWindow(room, small);
  ASSERT_TRUE(testenv::waitUntil([&] { return !meetSidePanelsDock(QSizeF(room->size())) && !roster->isOpen(); }));
  EXPECT_FALSE(drawer->isOpen());
  resizeWindow(room, QSize(1280, 800));
  EXPECT_TRUE(testenv::waitUntil([&] { return roster->isOpen() && !drawer->isOpen(); }));
}

TEST_F(MeetRoomLayoutSimTest, TheHostsLeaveQuestionIsADrawerAnsweredWithTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  room->state()->setPrompts(room);
  QPushButton* leave = room->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"));
  ASSERT_NE(leave, nullptr);
  MeetRoomDrawer* drawer = room->leaveDrawer();
  auto question = [&]() -> QDialog* {
    QDialog* found = nullptr;
    testenv::waitUntil([&] {
      found = drawer->isOpen() ? qobject_cast<QDialog*>(drawer->content()) : nullptr;
      return found && found->isVisible();
    });
    return found;
  };

  // The drawer rises from the bottom over the room, not a window of its own; the first answer
  // has the keyboard.
  leave->click();
  QDialog* asked = question();
  ASSERT_NE(asked, nullptr);
  EXPECT_FALSE(asked->isWindow());
  EXPECT_EQ(asked->window(), room->window());
  EXPECT_EQ(asked->windowTitle(), QStringLiteral("Leave meeting"));
  ASSERT_TRUE(testenv::waitUntil([&] { return drawer->panel()->geometry().bottom() == room->height() - 1; }));
  QStringList answers;
  for (QPushButton* b : asked->findChildren<QPushButton*>()) answers << b->text();
  EXPECT_EQ(answers, (QStringList{"Just leave", "End for everyone", "Cancel"}));
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("meetLeaveJustLeave"));
  // Tab goes round the three answers and stays in the drawer.
  QStringList order;
  for (int i = 0; i < 4; ++i) {
    press(Qt::Key_Tab);
    order << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(order, (QStringList{"meetLeaveEnd", "meetLeaveCancel", "meetLeaveJustLeave", "meetLeaveEnd"}));
  press(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("meetLeaveJustLeave"));

  // Escape cancels: the host stays.
  press(Qt::Key_Escape);
  EXPECT_TRUE(testenv::waitUntil([&] { return !drawer->isOpen(); }));
  QApplication::processEvents();
  EXPECT_EQ(room->state()->view(), MeetRoomState::View::room);
  EXPECT_FALSE(room->state()->leaving());

  // So does a click on the scrim.
  leave->click();
  ASSERT_NE(question(), nullptr);
  QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(room->width() / 2, 10));
  EXPECT_TRUE(testenv::waitUntil([&] { return !drawer->isOpen(); }));
  EXPECT_EQ(room->state()->view(), MeetRoomState::View::room);

  // "Cancel" reached with Tab and pressed with Space: still in.
  leave->click();
  ASSERT_NE(question(), nullptr);
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("meetLeaveCancel"));
  press(Qt::Key_Space);
  EXPECT_TRUE(testenv::waitUntil([&] { return !drawer->isOpen(); }));
  EXPECT_EQ(room->state()->view(), MeetRoomState::View::room);

  // "End for everyone" with Tab and Space: the meeting ends for everyone, the room closes.
  leave->click();
  ASSERT_NE(question(), nullptr);
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("meetLeaveEnd"));
  press(Qt::Key_Space);
  ASSERT_TRUE(testenv::waitUntil([] { return testenv::meetRoomOnTop() == nullptr; }, std::chrono::seconds(15)));
  EXPECT_TRUE(testenv::waitUntil([&] {
    for (const QJsonValue& r : testenv::Sim::callList("GET", QStringLiteral("/__sim/meet/rooms")))
      if (r.toObject().value(QStringLiteral("meetingId")).toString() == meetingId)
        return r.toObject().value(QStringLiteral("status")).toString() == QStringLiteral("ended");
    return false;
  })) << "the meeting was not ended";
}

TEST_F(MeetRoomLayoutSimTest, APhoneSizedRoomShowsOneLargeTileAFilmstripTheFloatingSelfViewAndAGridOnDemand) {
  allowPhoneLayout();
  ASSERT_NO_FATAL_FAILURE(launch());
  // A long name: its plate on the large tile reaches the corner the own camera floats in.
  const QString boName = QStringLiteral("Bo Brennan-Featherstonehaugh of Accounts Receivable");
  joinPeer(boName, false);
  joinPeer(QStringLiteral("Cy"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  ASSERT_TRUE(room->state()->params().features.mobileLayoutV2);
  resizeWindow(room, QSize(390, 700));
  ASSERT_TRUE(testenv::waitUntil([&] { return room->roomLayout() == MeetLayout::phone; }))
      << room->width() << "x" << room->height();
  MeetStageView* stage = room->stage();
  ASSERT_TRUE(testenv::waitUntil([&] { return stage->phoneLayout() && room->participantNames().size() == 3; }));
  const QString bo = peerIds.value(boName) + QStringLiteral("#camera");
  const QString cy = peerIds.value(QStringLiteral("Cy")) + QStringLiteral("#camera");

  // Own camera on: it floats; nobody speaks: the first remote camera is large, the other below.
  QToolButton* camera = barButton(room, "meetControlCamera");
  ASSERT_NE(camera, nullptr);
  camera->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return room->state()->cameraEnabled() && !stage->selfViewKey().isEmpty(); },
                                 std::chrono::seconds(15)));
  EXPECT_EQ(stage->focusedKey(), std::optional<QString>(bo));
  QWidget* strip = stage->feedStrip();
  ASSERT_TRUE(strip->isVisible());
  EXPECT_EQ(stage->feedAxis(), Qt::Horizontal);
  EXPECT_EQ(strip->height(), 92);
  EXPECT_EQ(strip->geometry().bottom(), stage->height() - 1);
  ASSERT_NE(stage->tile(cy), nullptr);
  EXPECT_EQ(stage->tile(cy)->parentWidget(), strip);
  EXPECT_EQ(stage->tile(cy)->height(), 84);   // 92 less 4 above and below
  EXPECT_EQ(stage->tile(cy)->width(), 112);   // 4:3
  // The own camera is not in the strip: it floats in the bottom-right corner of the large area.
  QWidget* self = stage->tile(stage->selfViewKey());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->parentWidget(), stage);
  EXPECT_TRUE(self->isVisible());
  const QSizeF pip = meetPhonePipSize(QSizeF(stage->width(), strip->y()));
  EXPECT_EQ(self->size(), QSize(int(std::lround(pip.width())), int(std::lround(pip.height()))));
  EXPECT_EQ(self->geometry().right(), stage->width() - 1 - 10);
  EXPECT_EQ(self->geometry().bottom(), strip->y() - 1 - 10);
  MeetParticipantTile* large = stage->tile(bo);
  EXPECT_EQ(large->geometry(), QRect(8, 8, stage->width() - 16, strip->y() - 16));
  // It is named for what it is and what it does, and its corners are rounded at 10 px: the large
  // tile shows through them.
  EXPECT_EQ(self->accessibleName(), QStringLiteral("Your camera. Drag to move."));
  const QRegion corners = self->mask();
  EXPECT_FALSE(corners.contains(QPoint(0, 0)));
  EXPECT_FALSE(corners.contains(QPoint(2, 2)));
  EXPECT_FALSE(corners.contains(QPoint(self->width() - 3, self->height() - 3)));
  EXPECT_TRUE(corners.contains(QPoint(4, 4)));
  EXPECT_TRUE(corners.contains(QPoint(self->width() / 2, 0)));
  EXPECT_TRUE(corners.contains(QPoint(0, self->height() / 2)));
  EXPECT_TRUE(large->mask().isEmpty());
  // Corners by place: the large tile's 12 px, the filmstrip's 8 px, the floating camera's 10 px;
  // in pixels, the filmstrip tile's frame reaches its top edge sooner than the large tile's.
  EXPECT_EQ(stage->tile(bo)->cornerRadius(), 12);
  EXPECT_EQ(stage->tile(cy)->cornerRadius(), 8);
  EXPECT_EQ(stage->tile(stage->selfViewKey())->cornerRadius(), 10);
  {
    const QImage strip8 = stage->tile(cy)->grab().toImage();
    const QImage large12 = large->grab().toImage();
    const QColor backdrop = large12.pixelColor(0, 0);
    // 4 px along the top edge an 8 px corner has reached the edge; a 12 px one is still 3 px below it.
    EXPECT_NE(strip8.pixelColor(4, 0), strip8.pixelColor(0, 0)) << "no 8 px corner on the filmstrip tile";
    EXPECT_EQ(large12.pixelColor(4, 0), backdrop) << "the large tile lost its 12 px corner";
  }

  // The large tile's name plate stays readable: it ends (elided) short of the own camera in its
  // corner instead of running under it.
  const auto plateOnStage = [&] { return large->plateBox().translated(large->pos()); };
  EXPECT_FALSE(plateOnStage().intersects(QRectF(self->geometry()))) << large->plateShownText().toStdString();
  EXPECT_LE(plateOnStage().right(), self->geometry().left() - 8 + 1);
  EXPECT_TRUE(large->plateShownText().startsWith(QStringLiteral("Bo Brennan")));
  EXPECT_TRUE(large->plateShownText().endsWith(QChar(0x2026))) << large->plateShownText().toStdString();

  // Dragged to the upper-left quarter and let go, it glides to the top-left corner, 10 px in;
  // dragged just short of the middle back across, it returns to the left side's bottom corner.
  const QRect area(0, 0, stage->width(), strip->y());
  const QPoint start = self->geometry().center();
  const double besideTheCamera = large->plateBox().width();
  dragSelfView(self, start, QPoint(area.width() / 4, area.height() / 4));
  EXPECT_TRUE(testenv::waitUntil([&] { return self->geometry().topLeft() == QPoint(10, 10); }))
      << self->geometry().x() << "," << self->geometry().y();
  EXPECT_EQ(self->size(), QSize(int(std::lround(pip.width())), int(std::lround(pip.height()))));
  // Away from the plate's row, the plate has the tile's whole width again.
  EXPECT_GT(large->plateBox().width(), besideTheCamera);
  EXPECT_EQ(large->plateBox().left(), large->chrome().labelInset);
  dragSelfView(self, self->geometry().center(), self->geometry().center() + QPoint(10, area.height() - 200));
  EXPECT_TRUE(testenv::waitUntil([&] {
    return self->geometry().topLeft() == QPoint(10, area.height() - 10 - self->height());
  })) << self->geometry().x() << "," << self->geometry().y();
  // Over the plate's own corner, the plate moves to the camera's right and ends before the edge.
  EXPECT_FALSE(plateOnStage().intersects(QRectF(self->geometry())));
  EXPECT_GE(plateOnStage().left(), self->geometry().right() + 1);
  EXPECT_LE(plateOnStage().right(), large->geometry().right() + 1);
  EXPECT_TRUE(large->plateShownText().startsWith(QStringLiteral("Bo")));
  // A tap pins the own camera to the stage: nothing floats any more.
  tapSelfView(self);
  EXPECT_TRUE(testenv::waitUntil([&] { return stage->focusedKey() == std::optional<QString>(stage->pinnedKey()) &&
                                              stage->selfViewKey().isEmpty(); }));
  EXPECT_FALSE(stage->pinnedKey().isEmpty());
  EXPECT_EQ(stage->tile(stage->pinnedKey()), self);
  // On the stage it is a tile like the others: square-cornered mask gone, named by its plate.
  EXPECT_TRUE(self->mask().isEmpty());
  EXPECT_NE(self->accessibleName(), QStringLiteral("Your camera. Drag to move."));
  // Unpinned, it floats again from the bottom-right corner.
  stage->togglePin(stage->pinnedKey());
  ASSERT_TRUE(testenv::waitUntil([&] { return !stage->selfViewKey().isEmpty(); }));
  EXPECT_EQ(stage->focusedKey(), std::optional<QString>(bo));
  EXPECT_EQ(self->geometry().right(), stage->width() - 1 - 10);
  EXPECT_EQ(self->geometry().bottom(), strip->y() - 1 - 10);
  EXPECT_EQ(self->accessibleName(), QStringLiteral("Your camera. Drag to move."));
  EXPECT_FALSE(self->mask().contains(QPoint(0, 0)));
  // A change of language renames it at once (nothing else about the room changes), and back.
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  EXPECT_TRUE(testenv::waitUntil([&] { return self->accessibleName() == QStringLiteral("Ihre Kamera. Zum Verschieben ziehen."); }))
      << self->accessibleName().toStdString();
  app->services().language->setLocale(AppLocale::language(QStringLiteral("en")));
  EXPECT_TRUE(testenv::waitUntil([&] { return self->accessibleName() == QStringLiteral("Your camera. Drag to move."); }))
      << self->accessibleName().toStdString();

  // The header's toggle: everybody in a grid (the own camera among them, nothing floating).
  QToolButton* toggle = room->phoneGridButton();
  ASSERT_TRUE(toggle->isVisible());
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show everyone"));
  EXPECT_EQ(toggle->size(), QSize(48, 48));
  toggle->click();
  EXPECT_TRUE(stage->phoneGrid());
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show the speaker"));
  EXPECT_TRUE(stage->selfViewKey().isEmpty());
  EXPECT_FALSE(strip->isVisible());
  EXPECT_EQ(stage->shownKeys().size(), 3);
  EXPECT_EQ(stage->pageCount(), 1);
  for (const QString& key : stage->shownKeys()) EXPECT_EQ(stage->tile(key)->parentWidget(), stage) << key.toStdString();
  // And back to the speaker.
  toggle->click();
  EXPECT_FALSE(stage->phoneGrid());
  EXPECT_FALSE(stage->selfViewKey().isEmpty());
  EXPECT_TRUE(strip->isVisible());

  // The phone header: the title at 14 px and the time at 13; while a recording and a
  // transcription run, a red dot and a closed-caption mark (18 px) say so, with their tooltips.
  auto* title = room->findChild<QLabel*>(QStringLiteral("meetRoomTitle"));
  auto* elapsed = room->findChild<MeetElapsedTimer*>(QStringLiteral("meet_elapsed_timer"));
  ASSERT_TRUE(title && elapsed);
  EXPECT_EQ(title->font().pixelSize(), 14);
  EXPECT_EQ(elapsed->font().pixelSize(), 13);
  // The header row runs 12 px from the room's left edge and 4 px from its top and right edges
  // (the 48 px toggle is its tallest item).
  QWidget* roomView = title->parentWidget();
  EXPECT_EQ(title->mapTo(roomView, QPoint()).x(), 12);
  EXPECT_EQ(toggle->mapTo(roomView, QPoint()).y(), 4);
  EXPECT_EQ(toggle->mapTo(roomView, QPoint()).x() + toggle->width(), roomView->width() - 4);
  QLabel* dot = room->headerActions()->phoneRecordingDot();
  QLabel* cc = room->headerActions()->phoneTranscribingMark();
  EXPECT_FALSE(dot->isVisible());
  EXPECT_FALSE(cc->isVisible());
  const MeetHostAuth host{MeetBearerHostAuth{}};
  for (const MeetCaptureAction action : {MeetCaptureAction::recordingStart, MeetCaptureAction::transcriptionStart}) {
    const qint64 version = meetValueOf(testenv::run(api->captureState(host, meetingId))).version;
    meetValueOf(testenv::run(
        api->captureAction(meetingId, action, QUuid::createUuid().toString(QUuid::WithoutBraces), version)));
  }
  // The control plane's capture packets reach the room through the media server.
  for (const QJsonValue& v : testenv::Sim::call("POST", QStringLiteral("/__sim/meet/packets"), {{"meetingId", meetingId}})
                                 .value(QStringLiteral("packets"))
                                 .toArray()) {
    const QJsonObject packet = v.toObject();
    testenv::liveKitControl(
        "POST", QStringLiteral("data"),
        {{"room", meetingId},
         {"topic", packet.value(QStringLiteral("topic")).toString()},
         {"payload", QString::fromUtf8(QJsonDocument(packet.value(QStringLiteral("payload")).toObject()).toJson())}});
  }
  ASSERT_TRUE(testenv::waitUntil([&] { return dot->isVisible() && cc->isVisible(); }, std::chrono::seconds(15)))
      << "recording " << room->state()->capture()->state().recordingActive() << " transcribing "
      << room->state()->capture()->state().transcriptionActive() << " marks " << dot->parentWidget()->isVisible();
  EXPECT_EQ(dot->toolTip(), QStringLiteral("Recording in progress"));
  EXPECT_EQ(cc->toolTip(), QStringLiteral("Live transcription in progress"));
  EXPECT_EQ(dot->size(), QSize(18, 18));
  EXPECT_EQ(cc->size(), QSize(18, 18));
  EXPECT_FALSE(dot->pixmap().isNull());
  // The marks sit between the title and the grid toggle, the caption mark 6 px after the dot.
  EXPECT_EQ(cc->x() - dot->geometry().right() - 1, 6);
  EXPECT_LT(dot->mapTo(room, QPoint()).x(), toggle->mapTo(room, QPoint()).x());
  EXPECT_GT(dot->mapTo(room, QPoint()).x(), title->mapTo(room, QPoint()).x());

  // A wider window: the wide stage again, no toggle, nothing floating.
  resizeWindow(room, QSize(1280, 800));
  ASSERT_TRUE(testenv::waitUntil([&] { return room->roomLayout() == MeetLayout::wide && !stage->phoneLayout(); }));
  EXPECT_FALSE(toggle->isVisible());
  EXPECT_TRUE(stage->selfViewKey().isEmpty());
  // Its header: the title at 16 px, the time at 14, the chips of the header's actions in place of
  // the phone's marks.
  EXPECT_EQ(title->font().pixelSize(), 16);
  EXPECT_EQ(elapsed->font().pixelSize(), 14);
  EXPECT_FALSE(dot->isVisible());
  EXPECT_FALSE(cc->isVisible());
}

// The room opened from a link at the navigation window's default size, 920 x 660: the window's
// title bar (status pill and toolbar) covers none of the room header's buttons; and one side
// panel shows at a time: the chat takes the participants panel's place and the other way round.
TEST_F(MeetRoomLayoutSimTest, AtTheDefaultWindowSizeTheTitleBarCoversNoHeaderButtonAndOneSidePanelShows) {
  softphone = &online;
  ASSERT_NO_FATAL_FAILURE(launch());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  resizeWindow(room, QSize(920, 660));
  QWidget* bar = MainApp::frame()->titleBar();
  ASSERT_TRUE(bar->isVisible());
  // What the title bar shows: its pill and icons.
  QList<QWidget*> barParts;
  for (QWidget* w : bar->findChildren<QWidget*>())
    if (w->isVisible() && w->parentWidget() && w->parentWidget()->objectName() == QStringLiteral("titleBarGroup")) barParts << w;
  ASSERT_FALSE(barParts.isEmpty());
  const auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
  QStringList header;
  for (QAbstractButton* b : room->findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || b->window() != room->window()) continue;
    const QRect where = onScreen(b);
    if (where.top() > onScreen(room).top() + 80) continue;  // the header's row only
    header << (b->objectName().isEmpty() ? b->text() : b->objectName());
    for (QWidget* part : barParts)
      EXPECT_FALSE(where.intersects(onScreen(part)))
          << b->objectName().toStdString() << " " << b->text().toStdString() << " under " << part->objectName().toStdString();
  }
  EXPECT_FALSE(header.isEmpty());

  // One side panel at a time.
  QToolButton* chat = barButton(room, "meetControlChat");
  QToolButton* participants = barButton(room, "meetControlParticipants");
  ASSERT_TRUE(chat && participants);
  resizeWindow(room, QSize(1200, 800));
  ASSERT_TRUE(testenv::waitUntil([&] { return meetSidePanelsDock(QSizeF(room->size())); }));
  chat->click();
  ASSERT_TRUE(room->chat()->isOpen());
  participants->click();
  EXPECT_TRUE(room->roster()->isOpen());
  EXPECT_FALSE(room->chat()->isOpen());
  EXPECT_FALSE(room->state()->chat()->visible());
  chat->click();
  EXPECT_TRUE(room->chat()->isOpen());
  EXPECT_FALSE(room->roster()->isOpen());
  EXPECT_TRUE(room->state()->chat()->visible());
}

}  // namespace
