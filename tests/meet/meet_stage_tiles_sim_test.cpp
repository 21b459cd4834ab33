// The participant tiles of the meeting room's stage as the running program has them, against
// the simulator's control plane and its LiveKit stand-in with real LiveKit clients
// (@livekit/rtc-node) as the other people: the host mutes a guest from the guest's tile (the
// media server mutes the track; another guest sees it), pins the tile to the stage, and puts it
// in full view and back with Escape, the button and a double click. The host's menu has a 48 px
// row with an icon per action. The tile's controls show while the pointer is over it, the pin
// staying while pinned. Hands and reactions that guests send through the media room reach their
// tiles: the place in the raised-hand queue as a badge, the first hand named in the header's chip
// (which opens the queue), and the reactions floating over the sender's tile and over the whole
// room, the newest eight at most, gone after their 4 s. With two guests sharing their screens,
// chips choose whose share shows large, and the strip of the others scrolls with its arrows, the
// wheel and a drag when it holds more than fits. A minimised window has the media server pause
// the videos it shows, whatever changes in the room meanwhile, until it is restored.
#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/room/stage/meet_feed_strip.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/stage/meet_reaction_overlay.h"
#include "tesmo_meet/src/room/state/meet_room_media.h"
#include "tesmo_meet/src/room/sheets/meet_reaction_views.h"
#include "tesmo_meet/src/room/panels/meet_roster_panel.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tesmo_meet/src/views/meet_presence_toasts.h"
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

  // A guest in the media room with rtc-node who also keeps its control-plane client (its hand
  // and its reactions go through the control plane, which publishes them to the room).
  struct Speaker {
    Guest guest;
    testenv::RtcNodePeer* peer = nullptr;
  };
  Speaker joinSpeaker(const QString& name) {
    Speaker s{askToJoin(name), nullptr};
    testenv::meetValueOf(testenv::run(api->client()->admit(meetingId, s.guest.participantId, true)));
    const MeetToken token = testenv::meetValueOf(testenv::run(s.guest.client->guestToken(meetingId, s.guest.guestToken)));
    peers.push_back(std::make_unique<testenv::RtcNodePeer>(token.serverUrl, token.token));
    s.peer = peers.back().get();
    EXPECT_TRUE(s.peer->waitFor(QStringLiteral("connected")).has_value());
    return s;
  }

  // The speaker raises or lowers a hand through the control plane (its packet reaches the room).
  void raise(const Speaker& s, bool raised) {
    testenv::meetValueOf(testenv::run(s.guest.client->setHand(meetingId, raised, std::nullopt, s.guest.guestToken)));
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
  // Each row 48 px high: its icon (18 px, 10 px before the label), red on the removal's row.
  {
    MeetTileMenu* menu = tile->moderatorMenu();
    const QImage picture = menu->grab().toImage();
    const auto redIn = [&](QRect box) {
      int red = 0, drawn = 0;
      const QRgb background = picture.pixel(box.left() - 4, box.center().y());
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
          const QColor c = picture.pixelColor(x, y);
          if (picture.pixel(x, y) != background) ++drawn;
          if (c.red() > 200 && c.green() < 120 && c.blue() < 120) ++red;
        }
      return std::pair{red, drawn};
    };
    for (QAction* a : menu->actions()) {
      const QRect row = menu->actionGeometry(a);
      EXPECT_EQ(row.height(), MeetTileMenu::kRowHeight) << a->text().toStdString();
      EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
      const QRect icon(row.left() + 12, row.top() + (row.height() - 18) / 2, 18, 18);
      const auto [red, drawn] = redIn(icon);
      EXPECT_GT(drawn, 10) << a->text().toStdString() << ": no icon drawn";
      if (a->property("destructive").toBool()) EXPECT_GT(red, 10) << a->text().toStdString();
      else EXPECT_EQ(red, 0) << a->text().toStdString();
    }
  }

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

  // A picture-in-picture window would follow one of the others, never the user's own tile.
  ASSERT_TRUE(stage->pipTile().has_value());
  EXPECT_FALSE(stage->pipTile()->participant.isLocal);

  // Pinned, Bo's tile takes the stage above a strip of the others (and the picture-in-picture
  // tile follows the pin).
  const QSize gridSize = tile->size();
  tile->pinButton()->click();
  EXPECT_EQ(stage->focusedKey(), std::optional<QString>(boKey));
  EXPECT_EQ(stage->pipTile().value_or(MeetTileSpec{}).key(), boKey);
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

  // Somebody joins: the join toast stands in the room's corner and no tile is under it.
  joinPeer(QStringLiteral("Ed"), false);
  auto* toasts = room->findChild<MeetPresenceToasts*>();
  ASSERT_NE(toasts, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] {
    return toasts->isVisible() && stage->shownKeys().size() == 4 && !toasts->shown().isEmpty() &&
           toasts->shown().first().message == QStringLiteral("Ed joined");
  }));
  const QRect toastArea(toasts->mapToGlobal(QPoint(0, 0)), toasts->size());
  for (const QString& key : stage->shownKeys()) {
    MeetParticipantTile* t = stage->tile(key);
    EXPECT_FALSE(toastArea.intersects(QRect(t->mapToGlobal(QPoint(0, 0)), t->size())))
        << key.toStdString() << " under the toast";
  }
  // Gone, the tiles take the room back.
  EXPECT_GT(stage->topInset(), 0);
  EXPECT_TRUE(testenv::waitUntil([&] { return !toasts->isVisible() && stage->topInset() == 0; }, std::chrono::seconds(20)));

  // Full view of a tile whose owner leaves: the normal view comes back by itself.
  tile->fullViewButton()->click();
  ASSERT_EQ(stage->maximizedKey(), boKey);
  bo->send({{"cmd", "leave"}});
  EXPECT_TRUE(testenv::waitUntil([&] { return stage->maximizedKey().isEmpty() && stage->shownKeys().size() == 3; }))
      << stage->shownKeys().join(QStringLiteral(", ")).toStdString();
  EXPECT_FALSE(stage->exitFullViewButton()->isVisible());
  // Nor does the picture-in-picture tile stay on the one who left.
  ASSERT_TRUE(stage->pipTile().has_value());
  EXPECT_NE(stage->pipTile()->key(), boKey);
}

TEST_F(MeetStageTilesSimTest, GuestsHandsAndReactionsReachTheirTilesAndTheHeader) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // Enough reactions within 3 s for more than a tile shows.
  testenv::Sim::call("POST", QStringLiteral("/__sim/meet/reaction-limit"), {{"limit", 20}});
  const Speaker bo = joinSpeaker(QStringLiteral("Bo"));
  const Speaker cy = joinSpeaker(QStringLiteral("Cy"));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetStageView* stage = room->stage();
  const QString boId = bo.guest.participantId;
  const QString cyId = cy.guest.participantId;
  ASSERT_TRUE(testenv::waitUntil([&] {
    return stage->tile(boId + QStringLiteral("#camera")) && stage->tile(cyId + QStringLiteral("#camera"));
  }));
  MeetParticipantTile* boTile = stage->tile(boId + QStringLiteral("#camera"));
  MeetParticipantTile* cyTile = stage->tile(cyId + QStringLiteral("#camera"));
  MeetRaisedHandChip* chip = room->handChip();
  EXPECT_FALSE(chip->isVisible());
  EXPECT_TRUE(boTile->handBadgeText().isEmpty());

  // A hand packet that Bo's own client forges in the media room names its sender: not taken.
  bo.peer->send({{"cmd", "data"},
                 {"topic", MeetTopics::interaction},
                 {"payload", QStringLiteral(R"({"kind":"hand","participantId":"%1","displayName":"Cy","raised":true,"sequence":0})")
                                 .arg(cyId)}});
  EXPECT_TRUE(bo.peer->waitFor(QStringLiteral("sent")).has_value());

  // Bo raises a hand, then Cy: their places in the queue on their tiles, Bo named in the header.
  raise(bo, true);
  ASSERT_TRUE(testenv::waitUntil([&] { return boTile->state().handPosition == std::optional<int>(1); }));
  EXPECT_FALSE(cyTile->state().handPosition.has_value());  // the forged one changed nothing
  EXPECT_EQ(boTile->handBadgeText(), QStringLiteral("Bo raised their hand, number 1 in line"));
  EXPECT_TRUE(chip->isVisible());
  EXPECT_EQ(chip->sentence(), QStringLiteral("Bo raised their hand"));
  raise(cy, true);
  ASSERT_TRUE(testenv::waitUntil([&] { return cyTile->state().handPosition == std::optional<int>(2); }));
  EXPECT_EQ(chip->sentence(), QStringLiteral("Bo raised their hand, and 1 more waiting"));
  EXPECT_EQ(chip->accessibleName(), QStringLiteral("Bo raised their hand, and 1 more waiting. Show raised hands"));
  // The chip opens the queue.
  EXPECT_FALSE(room->roster()->isOpen());
  chip->click();
  EXPECT_TRUE(room->roster()->isOpen());
  EXPECT_TRUE(testenv::waitUntil(
      [&] { return room->roster()->panel()->headings().contains(QStringLiteral("Raised hands (2)")); }))
      << room->roster()->panel()->headings().join(QStringLiteral(" | ")).toStdString();
  // Bo's hand down: Cy is first.
  raise(bo, false);
  ASSERT_TRUE(testenv::waitUntil([&] { return cyTile->state().handPosition == std::optional<int>(1); }));
  EXPECT_FALSE(boTile->state().handPosition.has_value());
  EXPECT_EQ(chip->sentence(), QStringLiteral("Cy raised their hand"));

  // Ten claps from Bo: the newest eight float over Bo's tile, signed with Bo's name; Cy's tile
  // has none.
  MeetInteractionController* interactions = room->state()->interactions();
  ASSERT_NE(interactions, nullptr);
  // Sent side by side: each lives 4 s on the room's clock, and ten sends one after the other
  // can take longer than that on a slow build.
  std::vector<QCoro::Task<MeetResult<MeetDone>>> claps;
  for (int i = 0; i < 10; ++i) claps.push_back(bo.guest.client->sendReaction(meetingId, MeetReaction::clap, bo.guest.guestToken));
  for (auto& clap : claps) testenv::meetValueOf(testenv::run(std::move(clap)));
  ASSERT_TRUE(testenv::waitUntil([&] { return interactions->reactionsFor(boId).size() == 10; }))
      << interactions->reactionsFor(boId).size();
  MeetReactionLane* lane = boTile->reactionLane();
  EXPECT_TRUE(lane->isVisible());
  EXPECT_EQ(lane->geometry(), boTile->rect());
  const QList<MeetLiveReaction> all = interactions->reactionsFor(boId);
  EXPECT_EQ(lane->shown(), all.mid(2));
  EXPECT_EQ(lane->senderNameOf(all.last()), QStringLiteral("Bo"));
  EXPECT_FALSE(cyTile->reactionLane()->isVisible());
  // They float over the whole room too: a band across its width above the controls bar, the
  // newest eight of the room's, signed, the newest read out.
  MeetReactionStageOverlay* overlay = room->reactionOverlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_TRUE(overlay->lane()->isVisible());
  EXPECT_EQ(overlay->lane()->shown(), interactions->reactions().mid(interactions->reactions().size() - 8));
  EXPECT_EQ(overlay->lane()->senderNameOf(all.last()), QStringLiteral("Bo"));
  EXPECT_EQ(overlay->accessibleName(), QStringLiteral("Bo applauded"));
  ASSERT_EQ(room->roomLayout(), MeetLayout::wide);
  EXPECT_EQ(overlay->geometry(), QRect(0, room->height() - 112 - overlay->height(), room->width(),
                                       std::clamp(int(std::lround(0.42 * room->width())), 160, 340)));
  // Their 4 s over, they are gone.
  EXPECT_TRUE(testenv::waitUntil([&] { return !lane->isVisible() && lane->shown().isEmpty(); }, std::chrono::seconds(15)));
  EXPECT_TRUE(testenv::waitUntil([&] { return !overlay->isVisible(); }));

  // The user's own reaction floats over the room signed "You".
  testenv::run(room->media()->sendReaction(MeetReaction::heart));
  const QString me = room->state()->selfParticipantId();
  ASSERT_TRUE(testenv::waitUntil([&] { return !overlay->lane()->shown().isEmpty(); }));
  const MeetLiveReaction own = overlay->lane()->shown().last();
  EXPECT_EQ(own.participantId, me);
  EXPECT_EQ(overlay->lane()->senderNameOf(own), QStringLiteral("You"));
  EXPECT_EQ(overlay->accessibleName(), QStringLiteral("You sent a heart"));
}

// A stage tile's video ends at the tile's 12 px rounded corners: outside them the room's
// background shows, inside the picture.
TEST_F(MeetStageTilesSimTest, AStageTilesVideoEndsAtItsRoundedCorners) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  ASSERT_NE(bo, nullptr);
  ASSERT_TRUE(publishVideo(bo, QStringLiteral("Bo")));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetParticipantTile* tile = nullptr;
  MeetVideoView* view = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    tile = room->stage()->tile(peerIds.value(QStringLiteral("Bo")) + QStringLiteral("#camera"));
    view = tile && tile->showsVideo() ? tile->findChild<MeetVideoView*>() : nullptr;
    return view && view->frames() > 3 && tile->isVisible();
  }, std::chrono::seconds(30)));
  ASSERT_FALSE(tile->floating());
  ASSERT_EQ(tile->cornerRadius(), 12);
  ASSERT_TRUE(view->mask().isEmpty());  // no clip region on the video's every frame
  const QImage picture = tile->grab().toImage();
  const QColor background = QColor::fromRgba(tile->state().colors.background);
  const int w = picture.width() - 1;
  const int h = picture.height() - 1;
  // Well outside the 12 px arcs, in all four corners: the background, not the picture.
  for (const QPoint corner : {QPoint(0, 0), QPoint(1, 1), QPoint(2, 2), QPoint(w, 0), QPoint(w - 2, 2), QPoint(0, h),
                              QPoint(2, h - 2), QPoint(w, h), QPoint(w - 2, h - 2)}) {
    EXPECT_EQ(picture.pixelColor(corner), background) << corner.x() << "," << corner.y();
  }
  // Inside the arcs and in the middle: the picture (it differs from the background).
  for (const QPoint inside : {QPoint(8, 8), QPoint(w - 8, h - 8), QPoint(w / 2, h / 2)}) {
    EXPECT_NE(picture.pixelColor(inside), background) << inside.x() << "," << inside.y();
  }
}

TEST_F(MeetStageTilesSimTest, AMinimisedWindowPausesTheVideoAtTheServerUntilItIsRestored) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  ASSERT_NE(bo, nullptr);
  ASSERT_TRUE(publishVideo(bo, QStringLiteral("Bo")));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  const QString me = room->state()->selfParticipantId();
  const QString boId = peerIds.value(QStringLiteral("Bo"));
  // What the media server forwards to the program of Bo's video.
  const auto forwarded = [&] {
    for (const QJsonValue& s : mediaParticipant(me).value(QStringLiteral("subscriptions")).toArray())
      if (s.toObject().value(QStringLiteral("publisher")).toString() == boId &&
          s.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("video"))
        return s.toObject();
    return QJsonObject{};
  };
  const auto paused = [&] { return forwarded().value(QStringLiteral("paused")).toBool(false); };
  const auto flowing = [&] { return !forwarded().isEmpty() && !forwarded().value(QStringLiteral("paused")).toBool(true); };
  MeetParticipantTile* tile = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    tile = room->stage()->tile(boId + QStringLiteral("#camera"));
    return tile && tile->showsVideo() && flowing();
  }, std::chrono::seconds(30))) << QJsonDocument(forwarded()).toJson().toStdString();
  auto* view = tile->findChild<MeetVideoView*>();
  ASSERT_NE(view, nullptr);

  // Minimised: the server stops forwarding, and it stays stopped when the room changes meanwhile
  // (Cy joins and gets a tile of its own).
  window.showMinimized();
  ASSERT_TRUE(window.isMinimized());
  ASSERT_TRUE(testenv::waitUntil(paused)) << QJsonDocument(forwarded()).toJson().toStdString();
  ASSERT_NE(joinPeer(QStringLiteral("Cy"), false), nullptr);
  const QString cyKey = peerIds.value(QStringLiteral("Cy")) + QStringLiteral("#camera");
  ASSERT_TRUE(testenv::waitUntil([&] { return room->stage()->shownKeys().contains(cyKey); }));
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_TRUE(paused()) << QJsonDocument(forwarded()).toJson().toStdString();
  const int packets = forwarded().value(QStringLiteral("packets")).toInt();
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(600));
  EXPECT_EQ(forwarded().value(QStringLiteral("packets")).toInt(), packets);

  // Restored: forwarded again, and new frames reach the tile.
  window.showNormal();
  ASSERT_TRUE(testenv::waitUntil(flowing)) << QJsonDocument(forwarded()).toJson().toStdString();
  const int frames = view->frames();
  EXPECT_TRUE(testenv::waitUntil([&] { return view->frames() > frames + 5; }, std::chrono::seconds(15)));
}

TEST_F(MeetStageTilesSimTest, TwoSharersGetPresenterChipsAndTheStripScrollsWithItsArrows) {
  window.resize(820, 760);
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), false);
  testenv::RtcNodePeer* cy = joinPeer(QStringLiteral("Cy"), false);
  joinPeer(QStringLiteral("Dy"), false);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  MeetStageView* stage = room->stage();
  MeetPresenterSwitcher* switcher = stage->presenterSwitcher();
  const QString boShare = peerIds.value(QStringLiteral("Bo")) + QStringLiteral("#screenShare");
  const QString cyShare = peerIds.value(QStringLiteral("Cy")) + QStringLiteral("#screenShare");

  // One share: it takes the stage, no chips.
  bo->send({{"cmd", "publish"}, {"audio", false}, {"video", true}, {"screen", true}});
  ASSERT_TRUE(bo->waitFor(QStringLiteral("published")).has_value());
  ASSERT_TRUE(testenv::waitUntil([&] { return stage->focusedKey() == std::optional<QString>(boShare); }));
  EXPECT_FALSE(switcher->isVisible());

  // Two: the newest sharer on the stage, a chip each, the shown one selected.
  cy->send({{"cmd", "publish"}, {"audio", false}, {"video", true}, {"screen", true}});
  ASSERT_TRUE(cy->waitFor(QStringLiteral("published")).has_value());
  ASSERT_TRUE(testenv::waitUntil([&] { return switcher->isVisible() && switcher->chips().size() == 2; }));
  EXPECT_EQ(stage->focusedKey(), std::optional<QString>(cyShare));
  EXPECT_EQ(switcher->accessibleName(), QStringLiteral("2 people are presenting"));
  auto chipOf = [&](const QString& key) -> QAbstractButton* {
    for (QAbstractButton* chip : switcher->chips())
      if (chip->property("tileKey").toString() == key) return chip;
    return nullptr;
  };
  ASSERT_NE(chipOf(boShare), nullptr);
  ASSERT_NE(chipOf(cyShare), nullptr);
  EXPECT_EQ(chipOf(cyShare)->accessibleName(), QStringLiteral("Cy, showing now"));
  EXPECT_EQ(chipOf(boShare)->accessibleName(), QStringLiteral("Show Bo's presentation"));
  // Choosing Bo's share shows it large.
  chipOf(boShare)->click();
  EXPECT_EQ(stage->focusedKey(), std::optional<QString>(boShare));
  EXPECT_EQ(stage->shownKeys().value(0), boShare);
  EXPECT_EQ(chipOf(boShare)->accessibleName(), QStringLiteral("Bo, showing now"));
  EXPECT_TRUE(chipOf(boShare)->isChecked());
  EXPECT_FALSE(chipOf(cyShare)->isChecked());
  // Below the stage, not over it.
  EXPECT_LE(switcher->geometry().bottom(), stage->tile(boShare)->geometry().top());

  // The strip of the five others holds more than fits: only the next arrow at first.
  QWidget* strip = stage->feedStrip();
  ASSERT_TRUE(strip->isVisible());
  EXPECT_FALSE(stage->feedPrevious()->isVisible());
  ASSERT_TRUE(stage->feedNext()->isVisible());
  EXPECT_EQ(stage->feedNext()->toolTip(), QStringLiteral("Show more participants"));
  const QStringList before = stage->shownKeys();
  EXPECT_LT(before.size(), 6);  // not all five others are on screen
  // One page at a time (four fifths of the strip), each scroll let finish.
  auto page = [&](QToolButton* arrow) {
    const int from = stage->feedOffset();
    arrow->click();
    EXPECT_TRUE(testenv::waitUntil([&] { return !stage->feedScrolling() && stage->feedOffset() != from; }));
    EXPECT_LE(std::abs(stage->feedOffset() - from), int(std::lround(0.8 * stage->feedStrip()->width())));
  };
  // A page on: the strip moves, the earlier arrow shows, other tiles come into view.
  page(stage->feedNext());
  EXPECT_GT(stage->feedOffset(), 0);
  EXPECT_TRUE(stage->feedPrevious()->isVisible());
  // To its end: the next arrow goes.
  for (int i = 0; i < 10 && stage->feedNext()->isVisible(); ++i) page(stage->feedNext());
  EXPECT_FALSE(stage->feedNext()->isVisible());
  EXPECT_NE(stage->shownKeys(), before);
  for (const QString& key : stage->shownKeys().mid(1)) {
    QWidget* tile = stage->tile(key);
    EXPECT_EQ(tile->parentWidget(), strip);
    EXPECT_TRUE(strip->rect().intersects(tile->geometry())) << key.toStdString();
  }
  // Back to its start: the earlier arrow goes.
  for (int i = 0; i < 10 && stage->feedPrevious()->isVisible(); ++i) page(stage->feedPrevious());
  EXPECT_FALSE(stage->feedPrevious()->isVisible());
  EXPECT_EQ(stage->feedOffset(), 0);
  EXPECT_EQ(stage->feedPrevious()->toolTip(), QStringLiteral("Show earlier participants"));

  // The wheel over a tile in the strip scrolls it on, and back.
  auto stripTile = [&] { return stage->tile(stage->shownKeys().value(1)); };
  auto wheel = [&](QWidget* over, int notches) {
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent event(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &event);
  };
  wheel(stripTile(), 2);
  EXPECT_EQ(stage->feedOffset(), 2 * MeetFeedStripArea::kWheelStep);
  EXPECT_TRUE(stage->feedPrevious()->isVisible());
  wheel(stripTile(), -5);
  EXPECT_EQ(stage->feedOffset(), 0);
  // Dragged by the mouse from a tile: the strip follows the pointer, and stops at its end.
  auto drag = [&](QWidget* from, int dx) {
    const QPointF start(from->width() / 2.0, from->height() / 2.0);
    const QPointF global = from->mapToGlobal(start);
    auto send = [&](QEvent::Type type, QPointF g, Qt::MouseButtons buttons) {
      QMouseEvent event(type, from->mapFromGlobal(g), g, Qt::LeftButton, buttons, Qt::NoModifier);
      QApplication::sendEvent(from, &event);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) send(QEvent::MouseMove, global + QPointF(dx * step / 4.0, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, global + QPointF(dx, 0), Qt::NoButton);
  };
  drag(stripTile(), -150);
  EXPECT_EQ(stage->feedOffset(), 150);
  EXPECT_TRUE(stage->maximizedKey().isEmpty());  // a drag is not a click on the tile
  drag(stripTile(), -5000);
  EXPECT_FALSE(stage->feedNext()->isVisible());
  EXPECT_GT(stage->feedOffset(), 150);
  drag(stripTile(), 5000);
  EXPECT_EQ(stage->feedOffset(), 0);
  EXPECT_FALSE(stage->feedPrevious()->isVisible());
}

// What a large tile asks of a remote camera holds across rejoins: Bo's simulcast camera reaches
// the program in a layer above the lowest while it fills the stage, also after the program's own
// full rejoin and after Bo comes back under a new participant sid (the same person, the same
// tile). The peers' cameras are 960 x 540, the smallest a real client sends in three layers (320,
// 640 and 960 wide), which leaves its encoder time to spare on two busy processors.
TEST_F(MeetStageTilesSimTest, ARemoteCameraKeepsItsLayerAcrossFullRejoins) {
  window.resize(1400, 900);
  ASSERT_NO_FATAL_FAILURE(launch());
  const Speaker bo = joinSpeaker(QStringLiteral("Bo"));
  const QString boId = bo.guest.participantId;
  peerIds.insert(QStringLiteral("Bo"), boId);
  bo.peer->send({{"cmd", "publish"}, {"audio", true}, {"video", true}, {"width", 960}, {"height", 540}, {"simulcast", true}});
  ASSERT_TRUE(bo.peer->waitFor(QStringLiteral("published")).has_value());
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  const QString me = room->state()->selfParticipantId();
  // What the media server forwards to the program of Bo's camera.
  const auto forwarded = [&] {
    for (const QJsonValue& s : mediaParticipant(me).value(QStringLiteral("subscriptions")).toArray())
      if (s.toObject().value(QStringLiteral("publisher")).toString() == boId &&
          s.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("video"))
        return s.toObject();
    return QJsonObject{};
  };
  const auto aboveLowest = [&] {
    const QJsonObject f = forwarded();
    const QString layer = f.value(QStringLiteral("layer")).toString();
    return !layer.isEmpty() && layer != QStringLiteral("q") && f.value(QStringLiteral("bitrate")).toInt() > 0;
  };
  const auto session = [&] { return qobject_cast<LiveKitMeetRoomSession*>(room->state()->session()); };
  ASSERT_TRUE(testenv::waitUntil(aboveLowest, std::chrono::seconds(30))) << QJsonDocument(forwarded()).toJson().toStdString();

  // The program's own full rejoin.
  const QString before = mediaParticipant(me).value(QStringLiteral("sid")).toString();
  testenv::liveKitControl("POST", QStringLiteral("leave"), {{"room", meetingId}, {"identity", me}, {"action", "reconnect"}});
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QString now = mediaParticipant(me).value(QStringLiteral("sid")).toString();
    return !now.isEmpty() && now != before && session()->connectionState() == MeetConnectionState::connected;
  }, std::chrono::seconds(30)));
  EXPECT_TRUE(testenv::waitUntil(aboveLowest, std::chrono::seconds(30))) << QJsonDocument(forwarded()).toJson().toStdString();

  // Bo comes back under a new sid: the same tile, asked for again.
  const QString boBefore = mediaParticipant(boId).value(QStringLiteral("sid")).toString();
  testenv::liveKitControl("POST", QStringLiteral("leave"), {{"room", meetingId}, {"identity", boId}, {"action", "reconnect"}});
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QString now = mediaParticipant(boId).value(QStringLiteral("sid")).toString();
    return !now.isEmpty() && now != boBefore && !forwarded().isEmpty();
  }, std::chrono::seconds(30)));
  EXPECT_TRUE(testenv::waitUntil(aboveLowest, std::chrono::seconds(30))) << QJsonDocument(forwarded()).toJson().toStdString();
}

// After the program's full rejoin every remote camera is asked for its size again (the new
// connection starts from the server's defaults, the lowest layer for every camera): the camera
// that fills the stage is asked for a layer above the lowest again and the one in the strip for
// the lowest, each by the size of its tile. What was measured of a stream that ended is dropped,
// what still runs keeps being measured. The layers are read from what the media server was asked
// for and forwards, not from what the publishers' encoders keep sending.
TEST_F(MeetStageTilesSimTest, AfterAFullRejoinEachRemoteCameraIsAskedForItsSizeAgain) {
  window.resize(1400, 900);
  measureRemoteMedia = true;
  ASSERT_NO_FATAL_FAILURE(launch());
  const Speaker bo = joinSpeaker(QStringLiteral("Bo"));
  const Speaker cy = joinSpeaker(QStringLiteral("Cy"));
  const QString boId = bo.guest.participantId;
  const QString cyId = cy.guest.participantId;
  peerIds.insert(QStringLiteral("Bo"), boId);
  peerIds.insert(QStringLiteral("Cy"), cyId);
  for (testenv::RtcNodePeer* peer : {bo.peer, cy.peer}) {
    peer->send({{"cmd", "publish"}, {"audio", false}, {"video", true}, {"width", 960}, {"height", 540}, {"simulcast", true}});
    ASSERT_TRUE(peer->waitFor(QStringLiteral("published")).has_value());
  }
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  const QString me = room->state()->selfParticipantId();
  const auto session = [&] { return qobject_cast<LiveKitMeetRoomSession*>(room->state()->session()); };
  ASSERT_NE(session(), nullptr);
  // Bo fills the stage; Cy is a small tile in the strip.
  ASSERT_TRUE(testenv::waitUntil([&] { return room->stage()->tile(boId + QStringLiteral("#camera")) != nullptr; }));
  room->stage()->togglePin(boId + QStringLiteral("#camera"));
  ASSERT_EQ(room->stage()->pinnedKey(), boId + QStringLiteral("#camera"));

  // What the media server was asked for and forwards to the program of a publisher's camera.
  const auto subscription = [&](const QString& publisher) {
    for (const QJsonValue& s : mediaParticipant(me).value(QStringLiteral("subscriptions")).toArray())
      if (s.toObject().value(QStringLiteral("publisher")).toString() == publisher &&
          s.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("video"))
        return s.toObject();
    return QJsonObject{};
  };
  // Asked by a tile's size (the request names a width) for a layer above the lowest, or for the
  // lowest; and something of the camera arrives.
  const auto asked = [&](const QString& publisher, bool large) {
    const QJsonObject s = subscription(publisher);
    const QJsonObject settings = s.value(QStringLiteral("settings")).toObject();
    const QString target = s.value(QStringLiteral("target")).toString();
    return settings.value(QStringLiteral("width")).toInt() > 0 && !settings.value(QStringLiteral("disabled")).toBool() &&
           !target.isEmpty() && (large ? target != QStringLiteral("q") : target == QStringLiteral("q")) &&
           s.value(QStringLiteral("bitrate")).toInt() > 0;
  };
  const auto dump = [&] {
    return QJsonDocument(QJsonArray{subscription(boId), subscription(cyId)}).toJson(QJsonDocument::Compact).toStdString();
  };
  ASSERT_TRUE(testenv::waitUntil([&] { return asked(boId, true) && asked(cyId, false); }, std::chrono::seconds(30))) << dump();
  // Cy's small tile takes the lowest layer, which every encoder sends.
  EXPECT_TRUE(testenv::waitUntil([&] { return subscription(cyId).value(QStringLiteral("layer")).toString() == QStringLiteral("q"); }))
      << dump();

  // The program's own full rejoin: a new participant at the media server, new subscriptions.
  const QString before = mediaParticipant(me).value(QStringLiteral("sid")).toString();
  testenv::liveKitControl("POST", QStringLiteral("leave"), {{"room", meetingId}, {"identity", me}, {"action", "reconnect"}});
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QString now = mediaParticipant(me).value(QStringLiteral("sid")).toString();
    return !now.isEmpty() && now != before && session()->connectionState() == MeetConnectionState::connected;
  }, std::chrono::seconds(30)));
  EXPECT_TRUE(testenv::waitUntil([&] { return asked(boId, true) && asked(cyId, false); }, std::chrono::seconds(30))) << dump();
  EXPECT_EQ(room->stage()->pinnedKey(), boId + QStringLiteral("#camera"));

  // Both cameras are measured again; once Cy leaves, nothing of Cy's stream is listed and Bo's
  // still counts.
  const auto framesOf = [&](const QString& identity) {
    qint64 frames = -1;
    for (const LiveKitRemoteMediaStats& s : session()->remoteMediaStats())
      if (s.participantIdentity == identity && s.videoFrames > 0) frames = std::max(frames, s.videoFrames);
    return frames;
  };
  const auto listed = [&](const QString& identity) {
    for (const LiveKitRemoteMediaStats& s : session()->remoteMediaStats())
      if (s.participantIdentity == identity) return true;
    return false;
  };
  ASSERT_TRUE(testenv::waitUntil([&] { return framesOf(boId) > 0 && framesOf(cyId) > 0; }, std::chrono::seconds(30)));
  cy.peer->send({{"cmd", "leave"}});
  ASSERT_TRUE(testenv::waitUntil([&] { return mediaParticipant(cyId).isEmpty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(testenv::waitUntil([&] { return !listed(cyId); }, std::chrono::seconds(20)));
  const qint64 boFrames = framesOf(boId);
  EXPECT_TRUE(testenv::waitUntil([&] { return framesOf(boId) > boFrames; }, std::chrono::seconds(20)));
  EXPECT_TRUE(testenv::waitUntil([&] { return asked(boId, true); })) << dump();
}

}  // namespace
