// The participant tiles of the meeting room's stage as the running program has them, against
// the simulator's control plane and its LiveKit stand-in with real LiveKit clients
// (@livekit/rtc-node) as the other people: the host mutes a guest from the guest's tile (the
// media server mutes the track; another guest sees it), pins the tile to the stage, and puts it
// in full view and back with Escape, the button and a double click. The tile's controls show
// while the pointer is over it, the pin staying while pinned.
#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QTest>

#include "tesmo_meet/src/room/meet_participant_tile.h"
#include "tesmo_meet/src/room/meet_stage_view.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;

class MeetStageTilesSimTest : public testenv::MeetRoomRoot {
 protected:
  static void hover(QWidget* tile, bool inside) {
    if (inside) {
      QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), tile->mapToGlobal(QPointF(10, 10)));
      QApplication::sendEvent(tile, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(tile, &leave);
    }
  }

  static QStringList menuOf(MeetParticipantTile* tile) {
    QStringList out;
    for (QAction* a : tile->moderatorMenu()->actions()) out << a->text();
    return out;
  }

  static bool choose(MeetParticipantTile* tile, const QString& entry) {
    for (QAction* a : tile->moderatorMenu()->actions())
      if (a->text() == entry) {
        a->trigger();
        return true;
      }
    return false;
  }
};

TEST_F(MeetStageTilesSimTest, TheHostMutesPinsAndFullViewsAGuestFromItsTile) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  testenv::RtcNodePeer* cy = joinPeer(QStringLiteral("Cy"), false);
  ASSERT_NE(bo, nullptr);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetStageView* stage = room->stage();
  const QString boId = peerIds.value(QStringLiteral("Bo"));
  const QString boKey = boId + QStringLiteral("#camera");

  // Bo's tile offers the host's actions for Bo, the removal marked destructive.
  MeetParticipantTile* tile = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    tile = stage->tile(boKey);
    return tile && tile->isVisible() && menuOf(tile).contains(QStringLiteral("Mute microphone"));
  })) << (tile ? menuOf(tile).join(QStringLiteral(", ")).toStdString() : std::string("no tile"));
  EXPECT_EQ(menuOf(tile), (QStringList{QStringLiteral("Mute microphone"), QStringLiteral("Request camera"),
                                       QStringLiteral("Make co-host"), QStringLiteral("Remove from meeting")}));
  EXPECT_TRUE(tile->moderatorMenu()->actions().last()->property("destructive").toBool());
  EXPECT_FALSE(tile->moderatorMenu()->actions().first()->property("destructive").toBool());

  // The controls show only while the pointer is over the tile.
  EXPECT_FALSE(tile->pinButton()->isVisible());
  EXPECT_FALSE(tile->menuButton()->isVisible());
  hover(tile, true);
  EXPECT_TRUE(tile->revealed());
  EXPECT_TRUE(tile->menuButton()->isVisible());
  EXPECT_TRUE(tile->pinButton()->isVisible());
  EXPECT_TRUE(tile->fullViewButton()->isVisible());
  EXPECT_EQ(tile->menuButton()->toolTip(), QStringLiteral("Host actions for Bo"));
  EXPECT_EQ(tile->pinButton()->toolTip(), QStringLiteral("Pin Bo"));
  EXPECT_EQ(tile->fullViewButton()->toolTip(), QStringLiteral("Full view"));
  // Every control inside the tile, in its top-right corner.
  for (QWidget* b : {static_cast<QWidget*>(tile->menuButton()), static_cast<QWidget*>(tile->pinButton()),
                     static_cast<QWidget*>(tile->fullViewButton())}) {
    EXPECT_TRUE(tile->rect().contains(b->geometry())) << b->objectName().toStdString();
    EXPECT_LT(b->y(), tile->height() / 2);
  }
  // The user's own tile has no host menu.
  for (const QString& key : stage->shownKeys()) {
    MeetParticipantTile* own = stage->tile(key);
    if (!own->state().participant.isLocal) continue;
    hover(own, true);
    EXPECT_TRUE(own->pinButton()->isVisible());
    EXPECT_FALSE(own->menuButton()->isVisible());
    hover(own, false);
  }

  // Muting Bo from the tile mutes Bo's track at the media server: Cy sees it muted.
  ASSERT_TRUE(choose(tile, QStringLiteral("Mute microphone")));
  EXPECT_TRUE(cy->waitFor(QStringLiteral("muted"), [&](const QJsonObject& e) {
    return e.value(QStringLiteral("identity")).toString() == boId &&
           e.value(QStringLiteral("source")).toString() == QStringLiteral("microphone");
  }).has_value());
  EXPECT_TRUE(testenv::waitUntil([&] { return room->lastToast() == QStringLiteral("Turned off Bo\u2019s microphone."); }))
      << room->lastToast().toStdString();
  // The tile follows: its plate shows the microphone off and its menu asks instead.
  EXPECT_TRUE(testenv::waitUntil([&] {
    return !tile->state().participant.mic && menuOf(tile).value(0) == QStringLiteral("Request microphone");
  })) << menuOf(tile).join(QStringLiteral(", ")).toStdString();

  // Pinned, Bo's tile takes the stage above a strip of the others.
  const QSize gridSize = tile->size();
  tile->pinButton()->click();
  EXPECT_EQ(stage->focusedKey(), std::optional<QString>(boKey));
  EXPECT_EQ(stage->shownKeys().value(0), boKey);
  EXPECT_GT(tile->width(), gridSize.width());
  EXPECT_TRUE(tile->pinButton()->active());
  EXPECT_EQ(tile->pinButton()->toolTip(), QStringLiteral("Unpin Bo"));
  for (const QString& key : stage->shownKeys().mid(1)) EXPECT_LT(stage->tile(key)->height(), tile->height());
  // The pointer gone, the pin stays (it is pinned); the other controls fade out.
  hover(tile, false);
  EXPECT_FALSE(tile->fullViewButton()->revealed());
  EXPECT_TRUE(testenv::waitUntil([&] { return !tile->fullViewButton()->isVisible() && !tile->menuButton()->isVisible(); }));
  EXPECT_TRUE(tile->pinButton()->isVisible());

  // Full view: Bo's tile alone, with a way back; Escape returns to the pinned stage.
  hover(tile, true);
  tile->fullViewButton()->click();
  EXPECT_EQ(stage->maximizedKey(), boKey);
  EXPECT_EQ(stage->shownKeys(), QStringList{boKey});
  EXPECT_TRUE(stage->exitFullViewButton()->isVisible());
  EXPECT_EQ(tile->fullViewButton()->toolTip(), QStringLiteral("Exit full view"));
  EXPECT_GE(tile->width(), stage->width() - 16);
  EXPECT_TRUE(stage->hasFocus());
  QTest::keyClick(stage, Qt::Key_Escape, Qt::ShiftModifier);  // with a modifier: nothing
  EXPECT_EQ(stage->maximizedKey(), boKey);
  QTest::keyClick(stage, Qt::Key_Escape);
  EXPECT_TRUE(stage->maximizedKey().isEmpty());
  EXPECT_FALSE(stage->exitFullViewButton()->isVisible());
  EXPECT_EQ(stage->shownKeys().size(), 3);
  EXPECT_EQ(stage->focusedKey(), std::optional<QString>(boKey));

  // A double click enters full view; the stage's button leaves it.
  QTest::mouseDClick(tile, Qt::LeftButton, Qt::NoModifier, QPoint(tile->width() / 2, tile->height() / 2));
  EXPECT_EQ(stage->maximizedKey(), boKey);
  stage->exitFullViewButton()->click();
  EXPECT_TRUE(stage->maximizedKey().isEmpty());

  // Unpinned, the grid returns.
  tile->pinButton()->click();
  EXPECT_FALSE(stage->focusedKey().has_value());
  EXPECT_EQ(tile->pinButton()->toolTip(), QStringLiteral("Pin Bo"));

  // Full view of a tile whose owner leaves: the normal view comes back by itself.
  tile->fullViewButton()->click();
  ASSERT_EQ(stage->maximizedKey(), boKey);
  bo->send({{"cmd", "leave"}});
  EXPECT_TRUE(testenv::waitUntil([&] { return stage->maximizedKey().isEmpty() && stage->shownKeys().size() == 2; }))
      << stage->shownKeys().join(QStringLiteral(", ")).toStdString();
  EXPECT_FALSE(stage->exitFullViewButton()->isVisible());
}

}  // namespace
