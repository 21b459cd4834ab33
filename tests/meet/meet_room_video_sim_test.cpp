// The meeting room's own video and the others' as the running program has them, against the
// simulator's control plane and its LiveKit stand-in, with a real LiveKit client
// (@livekit/rtc-node, whose encoder makes key frames only when asked) as the other participant.
// A remote video that lost packets shows nothing made from the broken pictures: it keeps its last
// clean frame, asks the sender for a key frame (again while it waits) through the media
// server, and its tile moves again right after that key frame. On a machine without a camera the
// camera stays off, says "No camera found", and nothing is published in its place.
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QToolButton>

#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/chrome/meet_device_tray.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;

class MeetRoomVideoSimTest : public testenv::MeetRoomRoot {
 protected:
  static void setRules(const QJsonObject& rules) { testenv::liveKitControl("POST", QStringLiteral("rules"), rules); }

  // What the media server forwards to `me` of `publisher`'s camera.
  QJsonObject subscription(const QString& me, const QString& publisher) const {
    for (const QJsonValue& s : mediaParticipant(me).value(QStringLiteral("subscriptions")).toArray())
      if (s.toObject().value(QStringLiteral("publisher")).toString() == publisher &&
          s.toObject().value(QStringLiteral("kind")).toString() == QStringLiteral("video"))
        return s.toObject();
    return {};
  }
  // The media server's view of a participant's camera track (empty when none is published).
  QJsonObject cameraOf(const QString& identity) const {
    for (const QJsonValue& t : mediaParticipant(identity).value(QStringLiteral("tracks")).toArray())
      if (t.toObject().value(QStringLiteral("source")).toString() == QStringLiteral("CAMERA")) return t.toObject();
    return {};
  }
  static void pause(std::chrono::milliseconds span) {
    testenv::waitUntil([] { return false; }, span);
  }
};

// Packets of the other's camera are lost on the way to us. While the media server holds our key
// frame requests back, the tile keeps its last clean frame (no picture made from the broken
// stream reaches it) and the requests keep coming; once the server passes
// them on, the publisher sends a key frame and the tile moves again within a second of it.
TEST_F(MeetRoomVideoSimTest, AVideoThatLostPacketsWaitsForAKeyFrameAsksForItAndHeals) {
  ASSERT_NO_FATAL_FAILURE(launch());
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), false);
  ASSERT_NE(bo, nullptr);
  ASSERT_TRUE(publishVideo(bo, QStringLiteral("Bo")));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  const QString me = room->state()->selfParticipantId();
  const QString boId = peerIds.value(QStringLiteral("Bo"));
  MeetVideoView* view = nullptr;
  // Past the key frames the server asks for a new subscriber by itself (about 4 s).
  ASSERT_TRUE(testenv::waitUntil([&] {
    MeetParticipantTile* tile = room->stage()->tile(boId + QStringLiteral("#camera"));
    view = tile && tile->showsVideo() ? tile->findChild<MeetVideoView*>() : nullptr;
    return view && view->frames() > 100;
  }, std::chrono::seconds(60)));
  const int askedBefore = subscription(me, boId).value(QStringLiteral("keyframeRequests")).toInt();
  const int forwardedBefore = cameraOf(boId).value(QStringLiteral("keyframeRequestsForwarded")).toInt();

  // The server keeps our requests to itself; five packets are lost.
  setRules({{"keyframeRequests", false}});
  testenv::liveKitControl("POST", QStringLiteral("loss"),
                          {{"room", meetingId}, {"identity", me}, {"publisher", boId}, {"source", "camera"}, {"packets", 5}});
  ASSERT_TRUE(testenv::waitUntil([&] {
    const QJsonObject s = subscription(me, boId);
    return s.value(QStringLiteral("lost")).toInt() >= 5 && s.value(QStringLiteral("keyframeRequests")).toInt() > askedBefore;
  })) << QJsonDocument(subscription(me, boId)).toJson().toStdString();
  // What was decoded before the loss has reached the tile; from then on nothing until a key frame.
  pause(std::chrono::milliseconds(400));
  const int frozen = view->frames();
  const QImage last = view->frame();
  const int askedAtFreeze = subscription(me, boId).value(QStringLiteral("keyframeRequests")).toInt();
  const int keyFramesAtFreeze = subscription(me, boId).value(QStringLiteral("keyFrames")).toInt();
  pause(std::chrono::milliseconds(2000));
  // (Unless the publisher's encoder made a key frame by itself meanwhile, which it may do when it
  // changes its resolution on a busy machine.)
  if (subscription(me, boId).value(QStringLiteral("keyFrames")).toInt() == keyFramesAtFreeze) {
    EXPECT_EQ(view->frames(), frozen) << "pictures from a stream that lost packets reached the tile";
    EXPECT_EQ(view->frame(), last);
  }
  // Asked again while waiting.
  EXPECT_GE(subscription(me, boId).value(QStringLiteral("keyframeRequests")).toInt() - askedAtFreeze, 2);
  EXPECT_EQ(cameraOf(boId).value(QStringLiteral("keyframeRequestsForwarded")).toInt(), forwardedBefore);

  // The server passes the next request on: the publisher's key frame comes, and the tile moves
  // again within a second of it.
  const int keyFrames = subscription(me, boId).value(QStringLiteral("keyFrames")).toInt();
  setRules({{"keyframeRequests", true}});
  ASSERT_TRUE(testenv::waitUntil([&] { return subscription(me, boId).value(QStringLiteral("keyFrames")).toInt() > keyFrames; }))
      << QJsonDocument(subscription(me, boId)).toJson().toStdString();
  const int atKeyFrame = view->frames();
  EXPECT_TRUE(testenv::waitUntil([&] { return view->frames() >= atKeyFrame + 2; }, std::chrono::seconds(1)))
      << view->frames() - atKeyFrame;
  EXPECT_GT(cameraOf(boId).value(QStringLiteral("keyframeRequestsForwarded")).toInt(), forwardedBefore);
  // And it keeps moving.
  const int healed = view->frames();
  EXPECT_TRUE(testenv::waitUntil([&] { return view->frames() > healed + 20; }, std::chrono::seconds(20)));
}

// No camera on the machine: turning the camera on leaves it off and says "No camera found" (the
// device tray too), and the media server gets no camera from us, no test picture in its place.
TEST_F(MeetRoomVideoSimTest, WithoutACameraTheCameraStaysOffAndNothingIsPublished) {
  ASSERT_NO_FATAL_FAILURE(launch(QStringLiteral("Planning"), TestMedia::noCamera));
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), false);
  ASSERT_NE(bo, nullptr);
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  QStringList toasts;
  QObject::connect(room->state(), &MeetRoomState::toastRequested, room, [&toasts](const QString& t) { toasts << t; });
  const QString me = room->state()->selfParticipantId();
  ASSERT_TRUE(testenv::waitUntil([&] { return room->state()->microphoneEnabled(); }));
  auto* camera = room->controls()->findChild<QToolButton*>(QStringLiteral("meetControlCamera"));
  ASSERT_NE(camera, nullptr);
  ASSERT_FALSE(room->state()->cameraEnabled());
  camera->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return !toasts.isEmpty(); })) << "no word about the camera";
  EXPECT_EQ(toasts, QStringList{QStringLiteral("No camera found")});
  EXPECT_FALSE(room->state()->cameraEnabled());
  // The tray says so beside its chips.
  MeetControlsBar* bar = room->controls();
  auto* caret = bar->findChild<QToolButton*>(QStringLiteral("meetControlCameraCaret"));
  ASSERT_NE(caret, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return caret->isVisible(); }));
  caret->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return bar->trayView() && bar->trayView()->isVisible(); }));
  QLabel* note = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    note = bar->trayView()->findChild<QLabel*>(QStringLiteral("meetTrayNoDevice"));
    return note && note->isVisible();
  }));
  EXPECT_EQ(note->text(), QStringLiteral("No camera found"));
  // Nothing went out as our camera, and Bo gets no picture of us.
  pause(std::chrono::milliseconds(1500));
  EXPECT_TRUE(cameraOf(me).isEmpty()) << QJsonDocument(cameraOf(me)).toJson().toStdString();
  for (const QJsonValue& t : mediaParticipant(me).value(QStringLiteral("tracks")).toArray())
    EXPECT_NE(t.toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("video"));
  EXPECT_FALSE(bo->stats().value(QStringLiteral("tracks")).toObject().contains(me + QStringLiteral("/camera")));
  // The microphone is not affected.
  EXPECT_TRUE(room->state()->microphoneEnabled());
}

}  // namespace
