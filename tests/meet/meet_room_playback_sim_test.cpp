// What the running program plays and shows of a guest who talks and sends video, as a user has
// it (no measuring taps: the guest's voice goes through the room's mixer to the audio output),
// against the simulator's LiveKit stand-in with a real LiveKit client (@livekit/rtc-node) as the
// guest: the guest's tone reaches the speaker and the guest's moving picture reaches its tile,
// both at once over the one receiving connection.
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/room/chrome/meet_controls_bar.h"
#include "tesmo_meet/src/room/stage/meet_participant_tile.h"
#include "tesmo_meet/src/room/stage/meet_stage_view.h"
#include "tests/support/meet_device_tray_pick.h"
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

// The speaker and the microphone switched mid-meeting while a guest talks and sends video: the
// guest's picture keeps coming on its tile and the guest's tone is played by the newly chosen
// speaker; the guest keeps hearing us on the same publication, now from the other microphone.
TEST_F(MeetRoomPlaybackSimTest, TheSpeakerAndMicrophoneSwitchedMidMeetingKeepTheOthersMediaComing) {
  ASSERT_NO_FATAL_FAILURE(launch());
  // Until a speaker is chosen the room plays into nothing (not the machine's sound card).
  const QByteArray sinkBefore = qgetenv("TESMO_AUDIO_SINK");
  qputenv("TESMO_AUDIO_SINK", "fakesink sync=true");
  const auto restoreSink = qScopeGuard([&] {
    if (sinkBefore.isEmpty()) qunsetenv("TESMO_AUDIO_SINK");
    else qputenv("TESMO_AUDIO_SINK", sinkBefore);
  });
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString playedA = dir.filePath(QStringLiteral("speaker-a.raw"));
  const QString playedB = dir.filePath(QStringLiteral("speaker-b.raw"));
  // Two speakers that keep what they play (mono, 16 bit) in files; two microphones whose tones
  // differ in loudness (half and a quarter of full scale), so the guest can tell which one it hears.
  auto devices = std::make_shared<MeetTestDeviceCatalog>();
  const auto speaker = [](const QString& file) {
    return QStringLiteral("audioconvert ! audio/x-raw,format=S16LE,channels=1 ! filesink location=\"%1\"").arg(file);
  };
  devices->add({QStringLiteral("spk-a"), QStringLiteral("Desk Speaker"), QStringLiteral("audiooutput"), QStringLiteral("g-a")},
               speaker(playedA));
  devices->add({QStringLiteral("spk-b"), QStringLiteral("Headset Speaker"), QStringLiteral("audiooutput"), QStringLiteral("g-b")},
               speaker(playedB));
  devices->add({QStringLiteral("mic-a"), QStringLiteral("Desk Microphone"), QStringLiteral("audioinput"), QStringLiteral("g-a")},
               QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5"));
  devices->add({QStringLiteral("mic-b"), QStringLiteral("Headset Microphone"), QStringLiteral("audioinput"), QStringLiteral("g-b")},
               QStringLiteral("audiotestsrc is-live=true wave=sine freq=660 volume=0.25"));
  meet->setMediaDevices(devices);

  testenv::RtcNodePeer* bo = joinPeer(QStringLiteral("Bo"), true);
  ASSERT_NE(bo, nullptr);
  ASSERT_TRUE(publishVideo(bo, QStringLiteral("Bo")));
  MeetRoomScreen* room = openByLink();
  ASSERT_NE(room, nullptr);
  auto* session = qobject_cast<LiveKitMeetRoomSession*>(room->state()->session());
  ASSERT_NE(session, nullptr);
  const QString key = peerIds.value(QStringLiteral("Bo")) + QStringLiteral("#camera");
  MeetVideoView* view = nullptr;
  ASSERT_TRUE(testenv::waitUntil([&] {
    MeetParticipantTile* tile = room->stage()->tile(key);
    view = tile && tile->showsVideo() ? tile->findChild<MeetVideoView*>() : nullptr;
    return view != nullptr;
  }, std::chrono::seconds(30)));
  ASSERT_TRUE(testenv::waitUntil([&] { return view->frames() > 0; }, std::chrono::seconds(20)));

  // The first speaker plays the guest's tone; the guest hears our first microphone (-9 dB).
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->devices().selectedSpeakerId == std::optional<QString>(QStringLiteral("spk-a"));
  }, std::chrono::seconds(15)));
  ASSERT_TRUE(testenv::waitUntil([&] { return peakOfLast(playedA, 4800) > 4000; }, std::chrono::seconds(20)))
      << "peak " << peakOfLast(playedA, 4800);
  const QString micKey = room->state()->selfParticipantId() + QStringLiteral("/microphone");
  const auto rmsNear = [](double db) {
    return [db](const QJsonObject& t) { return std::abs(t.value(QStringLiteral("audioRms")).toDouble() - db) <= 1.5; };
  };
  const QJsonObject heardA = bo->track(micKey, rmsNear(-9.03));
  ASSERT_NEAR(heardA.value(QStringLiteral("audioRms")).toDouble(), -9.03, 1.5);
  const QString micSid = session->localTrackSid(livekit::LkTrackSource::microphone);
  ASSERT_FALSE(micSid.isEmpty());

  // The other speaker while the guest talks: it plays the tone, the first one no longer grows,
  // and the guest's picture keeps coming.
  MeetControlsBar* bar = room->controls();
  ASSERT_NO_FATAL_FAILURE(testenv::chooseFromTray(bar, QStringLiteral("meetControlMicrophoneCaret"), MeetDeviceKind::speaker,
                                                  QStringLiteral("Headset Speaker")));
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->devices().selectedSpeakerId == std::optional<QString>(QStringLiteral("spk-b"));
  }, std::chrono::seconds(15)));
  EXPECT_TRUE(testenv::waitUntil([&] { return peakOfLast(playedB, 4800) > 4000; }, std::chrono::seconds(20)))
      << "peak " << peakOfLast(playedB, 4800) << " of " << QFileInfo(playedB).size() << " bytes played";
  const qint64 sizeA = QFileInfo(playedA).size();
  const qint64 sizeB = QFileInfo(playedB).size();
  const int frames = view->frames();
  EXPECT_TRUE(testenv::waitUntil([&] {
    return view->frames() > frames + 10 && QFileInfo(playedB).size() > sizeB + 48000;
  }, std::chrono::seconds(20)))
      << view->frames() - frames << " more frames, " << QFileInfo(playedB).size() - sizeB << " more bytes played";
  EXPECT_EQ(QFileInfo(playedA).size(), sizeA);

  // The other microphone: the guest keeps the same publication and now hears the quieter tone.
  ASSERT_NO_FATAL_FAILURE(testenv::chooseFromTray(bar, QStringLiteral("meetControlMicrophoneCaret"),
                                                  MeetDeviceKind::microphone, QStringLiteral("Headset Microphone")));
  ASSERT_TRUE(testenv::waitUntil([&] {
    return session->devices().selectedMicrophoneId == std::optional<QString>(QStringLiteral("mic-b"));
  }, std::chrono::seconds(15)));
  const QJsonObject heardB = bo->track(micKey, rmsNear(-15.05));
  EXPECT_NEAR(heardB.value(QStringLiteral("audioRms")).toDouble(), -15.05, 1.5);
  EXPECT_EQ(session->localTrackSid(livekit::LkTrackSource::microphone), micSid);
  EXPECT_EQ(bo->publication(micKey, [](const QJsonObject& p) { return !p.isEmpty(); }).value(QStringLiteral("sid")).toString(),
            micSid);
  EXPECT_TRUE(bo->framesGrow(micKey, 10));
  // And the guest's picture and voice still come.
  const int framesAfter = view->frames();
  const qint64 sizeAfter = QFileInfo(playedB).size();
  EXPECT_TRUE(testenv::waitUntil([&] {
    return view->frames() > framesAfter + 10 && QFileInfo(playedB).size() > sizeAfter + 48000;
  }, std::chrono::seconds(20)));
}

}  // namespace
