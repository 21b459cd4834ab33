// Leaving a meeting frees what the meeting made: in the running program (MainApp) against the
// simulator, with a real LiveKit client (@livekit/rtc-node) publishing its tone and picture, the
// user joins from the meeting's link and leaves, several times. After each leave the threads of
// the process (webrtcbin's ICE threads among them), the pipelines and webrtcbins of the peer
// connections and the open descriptors are back to what they were before the join.
#include <glib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "tesmo_meet/src/livekit/livekit_peer_objects.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;

// Leaves a room as its host without ending the meeting.
class JustLeave : public MeetRoomPrompts {
 public:
  QCoro::Task<std::optional<LeaveChoice>> askLeave() override { co_return LeaveChoice::leave; }
  QCoro::Task<CaptureChoice> askCapture(QString, QString) override { co_return CaptureChoice::proceed; }
  QCoro::Task<std::optional<QString>> askMediaRequest(QString, QString, QDateTime) override { co_return std::nullopt; }
};

// The threads of this process by name. Qt's pooled threads come and go with the work given to
// them and are left out (GLib's idle ones are stopped before counting).
QStringList processThreads() {
  QStringList names;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (!comm.open(QIODevice::ReadOnly)) continue;  // ended meanwhile
    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
    if (name == QLatin1String("Thread (pooled)")) continue;
    names << name;
  }
  names.sort();
  return names;
}

int namedLike(const QStringList& threads, const QString& prefix) {
  int n = 0;
  for (const QString& t : threads) n += t.startsWith(prefix) ? 1 : 0;
  return n;
}

int openDescriptors() {
  return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

struct Resources {
  QStringList threads;
  int descriptors = 0;
  int mediaObjects = 0;
  static Resources now() { return {processThreads(), openDescriptors(), livekit::liveKitPeerMediaObjects()}; }
  std::string text() const {
    return QStringLiteral("%1 threads [%2], %3 descriptors, %4 pipelines and webrtcbins")
        .arg(threads.size())
        .arg(threads.join(QLatin1String(", ")))
        .arg(descriptors)
        .arg(mediaObjects)
        .toStdString();
  }
};

class MeetRoomTeardownSimTest : public testenv::MeetRoomRoot {
 protected:
  // Joins from the link, waits until the other's audio and picture arrive over both peer
  // connections, and leaves; what the process had while in the room.
  Resources joinAndLeave() {
    MeetRoomScreen* room = openByLink();
    EXPECT_NE(room, nullptr);
    if (!room) return {};
    auto* session = qobject_cast<LiveKitMeetRoomSession*>(room->state()->session());
    EXPECT_NE(session, nullptr);
    EXPECT_TRUE(testenv::waitUntil([&] {
      const QJsonObject me = mediaParticipant(room->state()->selfParticipantId());
      return me.value(QStringLiteral("publisher")).toString() == QLatin1String("connected") &&
             me.value(QStringLiteral("subscriber")).toString() == QLatin1String("connected");
    }, std::chrono::seconds(30)));
    const Resources inRoom = Resources::now();
    JustLeave justLeave;
    room->state()->setPrompts(&justLeave);
    testenv::run(room->state()->leave());
    // The meeting's connections free what they made in GStreamer as they close, not when their
    // objects are deleted from the event loop.
    EXPECT_EQ(livekit::liveKitPeerMediaObjects(), 0);
    EXPECT_TRUE(testenv::waitUntil([] { return testenv::meetRoomOnTop() == nullptr; }));
    return inRoom;
  }

  // Waits until the process holds no more than `before` of everything the meeting made.
  static bool backTo(const Resources& before, Resources* after) {
    return testenv::waitUntil([&] {
      // What was deleted later goes, as the program's own event loop has it go (this test runs in
      // nested loops, which leave it for the outer one).
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      // Idle threads of GLib's shared thread pool (GStreamer's streaming threads return there,
      // under the name of their last task) are nobody's: only threads at work are counted.
      g_thread_pool_stop_unused_threads();
      *after = Resources::now();
      return after->mediaObjects == before.mediaObjects && namedLike(after->threads, QStringLiteral("webrtcbin")) == 0 &&
             after->threads.size() <= before.threads.size() &&
             namedLike(after->threads, QStringLiteral("threaded-ml")) <= namedLike(before.threads, QStringLiteral("threaded-ml")) &&
             after->descriptors <= before.descriptors;
    }, std::chrono::seconds(20));
  }
};

TEST_F(MeetRoomTeardownSimTest, LeavingAMeetingFreesItsThreadsPipelinesAndDescriptors) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // The lobby's preview captures from devices of its own (an automatic source would try the
  // sound server, which this machine may not have, on every start).
  meet->setMediaDevices(std::shared_ptr<MeetDeviceCatalog>(MeetTestDeviceCatalog::withDefaults()));
  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  ASSERT_NE(bo, nullptr);
  ASSERT_TRUE(publishVideo(bo, QStringLiteral("Bo")));
  ASSERT_EQ(livekit::liveKitPeerMediaObjects(), 0);

  // The first meeting starts what the process keeps from then on (GStreamer, its clock and
  // device threads, the sound server's connection): the counts are taken after it.
  const Resources firstInRoom = joinAndLeave();
  // Two peer connections, each a pipeline with a webrtcbin and its ICE thread.
  EXPECT_EQ(firstInRoom.mediaObjects, 4) << firstInRoom.text();
  EXPECT_GE(namedLike(firstInRoom.threads, QStringLiteral("webrtcbin")), 2) << firstInRoom.text();
  Resources after;
  EXPECT_TRUE(testenv::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_thread_pool_stop_unused_threads();
    const Resources now = Resources::now();
    return now.mediaObjects == 0 && namedLike(now.threads, QStringLiteral("webrtcbin")) == 0;
  }, std::chrono::seconds(20))) << Resources::now().text();
  const Resources before = Resources::now();

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const Resources inRoom = joinAndLeave();
    EXPECT_EQ(inRoom.mediaObjects, before.mediaObjects + 4) << inRoom.text();
    EXPECT_GE(namedLike(inRoom.threads, QStringLiteral("webrtcbin")), 2) << inRoom.text();
    EXPECT_GT(inRoom.descriptors, before.descriptors) << inRoom.text();
    EXPECT_TRUE(backTo(before, &after)) << "before the join: " << before.text() << "\nafter the leave: " << after.text();
  }
  EXPECT_EQ(after.mediaObjects, 0);
}

}  // namespace

