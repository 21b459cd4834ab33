// Voicemail playback: the message's bytes live in a private folder under a hashed name,
// play from there, and leave nothing behind.
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/alerting/audio_player_voicemail_playback.h"
#include "tests/audio/sound_files.h"
#include "tests/support/test_env.h"

using tesmo::AudioPlayerVoicemailPlayback;
using tesmo::VoicemailPlaybackState;

namespace {

// Each test drives one playback object with coroutine calls that testenv::run waits out, and
// checks it from three sides: the string play returns (empty on success), the reported state, and
// what is on disk. The messages are sine tones of a chosen length, so a test can let one end or
// catch it midway. Files go step by step: the next message or a release removes the current one,
// while dispose or the program's quit removes the folder.
TEST(VoicemailPlayback, AnIdWithPathPartsPlaysFromThePrivateFolderAndLeavesNothing) {
  const QString tmp = QDir::tempPath();
  const QString escaped = QDir::cleanPath(tmp + "/../../x.wav");
  // This must be absent beforehand, or the later check that nothing was written there would prove
  // nothing.
  ASSERT_FALSE(QFileInfo::exists(escaped));

  AudioPlayerVoicemailPlayback playback;
  QList<VoicemailPlaybackState> states;
  QObject::connect(&playback, &AudioPlayerVoicemailPlayback::stateChanged,
                   [&](VoicemailPlaybackState s) { states.append(s); });

  // 300 ms at 8000 samples a second is 2400 samples, a 4844-byte WAV that ends well within the 5 s
  // wait below.
  ASSERT_EQ(testenv::run(playback.play(testsound::wavBytes(300), "../../x", "audio/wav")), QString());
  const QString folder = playback.folder();
  // Kept as a value so that the path can still be looked up after the release. Later checks use
  // the static QFileInfo::exists, because an instance may answer from what it cached.
  const QFileInfo file(playback.currentFile());
  EXPECT_EQ(file.absolutePath(), folder);
  EXPECT_EQ(file.fileName(), AudioPlayerVoicemailPlayback::fileNameFor("../../x", "audio/wav"));
  EXPECT_FALSE(file.fileName().contains("x.wav"));
  EXPECT_TRUE(file.fileName().endsWith(".wav"));
  const auto perms = QFileInfo(folder).permissions();
  EXPECT_TRUE(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  // In Qt's flags 0x0070 covers the group's read, write and execute bits and 0x0007 those of
  // others; this is not an octal mode.
  EXPECT_EQ(int(perms & 0x0077), 0);  // nothing for group or others
  EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(tmp).absoluteFilePath());
  EXPECT_FALSE(QFileInfo::exists(escaped));
  EXPECT_EQ(playback.player().sourceFile(), file.absoluteFilePath());

  // It plays to its end.
  ASSERT_TRUE(testenv::waitUntil([&] { return playback.state() == VoicemailPlaybackState::completed; }, std::chrono::seconds(5)));
  EXPECT_TRUE(states.contains(VoicemailPlaybackState::playing));
  EXPECT_EQ(toString(VoicemailPlaybackState::completed), "VoicemailPlaybackState.completed");

  // A stop (a call rings) keeps the message, which plays again; a release lets it go.
  testenv::run(playback.stop());
  EXPECT_TRUE(QFileInfo::exists(file.absoluteFilePath()));
  EXPECT_EQ(playback.state(), VoicemailPlaybackState::stopped);
  // The list already holds a playing entry from the first run, so only a growing count shows that
  // resume started it again.
  const qsizetype played = states.count(VoicemailPlaybackState::playing);
  testenv::run(playback.resume());
  ASSERT_TRUE(testenv::waitUntil([&] { return states.count(VoicemailPlaybackState::playing) > played; }, std::chrono::seconds(5)));
  testenv::run(playback.release());
  EXPECT_FALSE(QFileInfo::exists(file.absoluteFilePath()));
  EXPECT_EQ(playback.state(), VoicemailPlaybackState::stopped);
  testenv::run(playback.dispose());
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(VoicemailPlayback, FileNamesAndTheNextMessage) {
  EXPECT_TRUE(AudioPlayerVoicemailPlayback::fileNameFor("m1", "audio/mpeg").endsWith(".mp3"));
  EXPECT_TRUE(AudioPlayerVoicemailPlayback::fileNameFor("m1", "audio/x-wav").endsWith(".wav"));
  EXPECT_NE(AudioPlayerVoicemailPlayback::fileNameFor("m1", "audio/wav"), AudioPlayerVoicemailPlayback::fileNameFor("m2", "audio/wav"));

  AudioPlayerVoicemailPlayback playback;
  // Two seconds of sound, so m1 is still unfinished when m2 replaces it.
  ASSERT_EQ(testenv::run(playback.play(testsound::wavBytes(2000), "m1", "audio/wav")), QString());
  const QString first = playback.currentFile();
  ASSERT_EQ(testenv::run(playback.play(testsound::wavBytes(2000), "m2", "audio/wav")), QString());
  EXPECT_FALSE(QFileInfo::exists(first));  // the first message stopped and went
  EXPECT_TRUE(QFileInfo::exists(playback.currentFile()));
  EXPECT_EQ(QDir(playback.folder()).entryList(QDir::Files).size(), 1);

  // Mute keeps the position.
  ASSERT_TRUE(testenv::waitUntil([&] { return playback.player().position() > 200; }));
  // Paused first: a running player would move on between the two position reads and the equality
  // below could not hold.
  testenv::run(playback.pause());
  const qint64 position = playback.player().position();
  testenv::run(playback.setMuted(true));
  EXPECT_EQ(playback.player().volume(), 0.0);
  EXPECT_EQ(playback.player().position(), position);
  EXPECT_EQ(playback.state(), VoicemailPlaybackState::paused);
  testenv::run(playback.setMuted(false));
  EXPECT_EQ(playback.player().volume(), 1.0);
}

TEST(VoicemailPlayback, BrokenBytesAreReportedAndQuittingClearsTheFolder) {
  AudioPlayerVoicemailPlayback playback;
  EXPECT_NE(testenv::run(playback.play(QByteArray("not audio at all"), "bad", "audio/wav")), QString());

  // WAV bytes under a type whose file name ends in .mp3 still play, and the failed message before
  // them does not block the object.
  ASSERT_EQ(testenv::run(playback.play(testsound::wavBytes(2000), "good", "audio/mpeg")), QString());
  const QString folder = playback.folder();
  ASSERT_TRUE(QFileInfo::exists(folder));
  // The program quits while the message plays.
  QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
  EXPECT_FALSE(QFileInfo::exists(folder));
}

}  // namespace
