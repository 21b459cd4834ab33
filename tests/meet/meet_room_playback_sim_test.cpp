// What the running program plays and shows of a guest who talks and sends video, as a user has
// it (no measuring taps: the guest's voice goes through the room's mixer to the audio output),
// against the simulator's LiveKit stand-in with a real LiveKit client (@livekit/rtc-node) as the
// guest: the guest's tone reaches the speaker and the guest's moving picture reaches its tile,
// both at once over the one receiving connection.
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/room/meet_participant_tile.h"
#include "tesmo_meet/src/room/meet_stage_view.h"
#include "tests/support/meet_room_root.h"

namespace {

using namespace tesmo;
using namespace tesmo::meet;

class MeetRoomPlaybackSimTest : public testenv::MeetRoomRoot {
 protected:
  // The loudest of the last `samples` 16-bit samples the speaker wrote.
  static int peakOfLast(const QString& path, int samples) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const qint64 bytes = std::min<qint64>(file.size() & ~qint64(1), qint64(samples) * 2);
    file.seek(file.size() - bytes - (file.size() & 1));
    const QByteArray data = file.read(bytes);
    int peak = 0;
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
      const qint16 s = qint16(quint8(data[i]) | (quint8(data[i + 1]) << 8));
      peak = std::max(peak, std::abs(int(s)));
    }
    return peak;
  }
};

TEST_F(MeetRoomPlaybackSimTest, AGuestsVoiceIsPlayedWhileTheGuestsPictureMovesOnItsTile) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // The room plays through the output the program is told to use (no speaker chosen), here one
  // that keeps what it plays (mono, 16 bit) in a file.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString played = dir.filePath(QStringLiteral("played.raw"));
  const QByteArray sinkBefore = qgetenv("TESMO_AUDIO_SINK");
  qputenv("TESMO_AUDIO_SINK",
          QStringLiteral("audioconvert ! audio/x-raw,format=S16LE,channels=1 ! filesink location=\"%1\"").arg(played).toUtf8());
  const auto restoreSink = qScopeGuard([&] {
    if (sinkBefore.isEmpty()) qunsetenv("TESMO_AUDIO_SINK");
    else qputenv("TESMO_AUDIO_SINK", sinkBefore);
  });

  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  ASSERT_NE(bo, nullptr);
  ASSERT_TRUE(publishVideo(bo, QStringLiteral("Bo")));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  const QString key = peerIds.value(QStringLiteral("Bo")) + QStringLiteral("#camera");
  MeetVideoView* view = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    MeetParticipantTile* tile = room->stage()->tile(key);
    view = tile && tile->showsVideo() ? tile->findChild<MeetVideoView*>() : nullptr;
    return view != nullptr;
  }, std::chrono::seconds(30)));

  // The picture keeps coming (the peer sends 20 frames a second).
  ASSERT_TRUE(testenv::waitUntil([&] { return view->frames() > 0; }, std::chrono::seconds(20)));
  const int frames = view->frames();
  EXPECT_TRUE(testenv::waitUntil([&] { return view->frames() > frames + 10; }, std::chrono::seconds(20)))
      << view->frames() - frames << " more frames";

  // The tone (half of full scale) is what the speaker plays, not the mixer's silence alone.
  EXPECT_TRUE(testenv::waitUntil([&] { return peakOfLast(played, 4800) > 4000; }, std::chrono::seconds(20)))
      << "peak " << peakOfLast(played, 4800) << " of " << QFile(played).size() << " bytes played";
}

}  // namespace
