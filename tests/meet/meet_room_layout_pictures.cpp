// Pictures of the room's layout for a person to look at (part of meet_room_screenshots): the
// strip of video feeds at each feed position beside a shared screen, the participants panel as a
// drawer in a window too small to dock it (a small desktop window and a phone-sized one), the
// host's leave-or-end drawer, the shared screen at three window sizes, and the phone stage (its
// grid, and the own camera floating while a recording runs).
#include <QApplication>
#include <QJsonObject>
#include <QToolButton>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_meet/src/controllers/meet_capture_controller.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/panels/meet_room_drawer.h"
#include "tesmo_meet/src/room/chrome/meet_room_header.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tests/support/rtc_node_peer.h"
#include "tests/support/screenshot_program.h"
#include "tests/support/test_env.h"

using namespace tesmo::meet;

void meetLayoutPictures(const QString& out, MeetRoomScreen* room, QMainWindow& window, tesmo::QtWindowManager& wm,
                        testenv::RtcNodePeer* sharer,
                        const std::function<void(const QString&)>& bothThemes,
                        const std::function<void(bool dark)>& setDark) {
  if (!room) return;
  // The desktop holds its window at a set size; the user's resizing is what is played here.
  wm.setResizable(true);
  wm.setMinimumSize(QSize(320, 320));
  wm.setMaximumSize(QSize(4000, 4000));
  auto resize = [&](QSize size) {
    window.resize(size);
    QTest::qWait(1200);
  };
  setDark(true);
  // The feeds beside a shared screen, at each position.
  resize(QSize(1100, 700));
  if (sharer) {
    sharer->send({{"cmd", "publish"}, {"audio", false}, {"video", true}, {"screen", true}});
    sharer->waitFor(QStringLiteral("published"), [](const QJsonObject& e) {
      return e.value(QStringLiteral("kind")).toString() == QStringLiteral("video");
    });
    testenv::waitUntil([&] {
      const auto key = room->stage()->focusedKey();
      return key && key->endsWith(QStringLiteral("#screenShare"));
    }, std::chrono::seconds(60));
    // Its first frames take a moment on a loaded machine.
    QTest::qWait(3000);
    for (const MeetScreenShareFeedPosition p : {MeetScreenShareFeedPosition::top, MeetScreenShareFeedPosition::right,
                                                MeetScreenShareFeedPosition::bottom, MeetScreenShareFeedPosition::left}) {
      room->media()->setShareFeedPosition(p);
      QTest::qWait(900);
      testenv::saveScreen(out, QStringLiteral("meet-feeds-%1-dark").arg(meetScreenShareFeedPositionName(p)));
    }
    room->media()->setShareFeedPosition(MeetScreenShareFeedPosition::right);
    setDark(false);
    QTest::qWait(900);
    testenv::saveScreen(out, QStringLiteral("meet-feeds-right-light"));
    setDark(true);
    // The shared screen on the stage at three sizes: a large window, a small one, a phone-sized
    // one. The driver's log says how many frames the share's tile had when each was taken.
    for (const auto& [size, name] : {std::pair{QSize(1280, 800), QStringLiteral("wide")},
                                     std::pair{QSize(760, 560), QStringLiteral("small")},
                                     std::pair{QSize(390, 700), QStringLiteral("phone")}}) {
      resize(size);
      QTest::qWait(1500);
      const auto key = room->stage()->focusedKey();
      MeetParticipantTile* tile = key ? room->stage()->tile(*key) : nullptr;
      auto* view = tile ? tile->findChild<MeetVideoView*>() : nullptr;
      qInfo("share picture %s: focused %s, tile %s, video %s, frames %d", qPrintable(name),
            qPrintable(key.value_or(QStringLiteral("none"))), tile && tile->isVisible() ? "shown" : "not shown",
            tile && tile->showsVideo() ? "yes" : "no", view ? view->frames() : -1);
      bothThemes(QStringLiteral("meet-share-%1").arg(name));
    }
    resize(QSize(1100, 700));
  }
  // The participants panel in a drawer: a small desktop window, then a phone-sized one.
  resize(QSize(1000, 560));
  room->openSidePanel(false);
  QTest::qWait(600);
  bothThemes(QStringLiteral("meet-drawer-participants"));
  Q_EMIT room->sideDrawer()->dismissRequested();
  resize(QSize(390, 700));
  room->openSidePanel(false);
  QTest::qWait(600);
  bothThemes(QStringLiteral("meet-drawer-participants-phone"));
  Q_EMIT room->sideDrawer()->dismissRequested();
  // The host's leave-or-end drawer, in a desktop window and a phone-sized one; cancelled.
  for (const QSize size : {QSize(1100, 700), QSize(390, 700)}) {
    resize(size);
    if (auto* leave = room->findChild<QPushButton*>(QStringLiteral("meetRoomLeave"))) leave->click();
    testenv::waitUntil([&] { return room->leaveDrawer()->isOpen(); });
    QTest::qWait(600);
    bothThemes(size.width() < 480 ? QStringLiteral("meet-drawer-leave-phone") : QStringLiteral("meet-drawer-leave"));
    if (auto* question = qobject_cast<QDialog*>(room->leaveDrawer()->content())) question->reject();
    testenv::waitUntil([&] { return !room->leaveDrawer()->isOpen(); });
  }
  // The phone stage and its grid of everybody.
  resize(QSize(390, 700));
  bothThemes(QStringLiteral("meet-phone-stage"));
  if (room->phoneGridButton()->isVisible()) {
    room->phoneGridButton()->click();
    QTest::qWait(600);
    bothThemes(QStringLiteral("meet-phone-grid"));
    room->phoneGridButton()->click();
  }
  // The phone stage with the own camera floating in its corner and a recording running (the
  // header's red dot); both stopped again afterwards.
  resize(QSize(1100, 700));
  const auto recording = [&] { return room->state()->capture() && room->state()->capture()->state().recordingActive(); };
  if (room->headerActions()->recordButton()->isVisible()) room->headerActions()->recordButton()->click();
  testenv::waitUntil(recording, std::chrono::seconds(20));
  auto* camera = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlCamera"));
  if (camera) camera->click();
  resize(QSize(390, 700));
  testenv::waitUntil([&] { return !room->stage()->selfViewKey().isEmpty(); }, std::chrono::seconds(20));
  QTest::qWait(1500);
  bothThemes(QStringLiteral("meet-phone-self-view-recording"));
  if (camera) camera->click();
  resize(QSize(1100, 700));
  if (recording()) room->headerActions()->recordButton()->click();
  testenv::waitUntil([&] { return !recording(); }, std::chrono::seconds(20));
  resize(QSize(920, 660));
}
