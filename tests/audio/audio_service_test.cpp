// AudioService against real players (QtMultimedia; with no sound card the output is a null
// sink that still plays in real time): which file plays, when, and when it stops.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/alerting/audio_player_voicemail_playback.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tests/audio/sound_files.h"
#include "tests/support/fake_call_source.h"
#include "tests/support/test_env.h"

using tesmo::AudioService;
using tesmo::CallStatus;
using tesmo::ReleaseMode;
using tesmo::SoundPlayer;

namespace {

// Runs the service on a fake call source and real settings services. Tests set preferences or
// identities, publish call events, and then look at the players the service exposes. The service
// gets raw pointers to the other members, so it is declared last and dropped first.
class AudioServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    ASSERT_TRUE(dir.isValid());
    audioSettings = std::make_unique<tesmo::AudioSettingsService>();
    notificationSettings = std::make_unique<tesmo::NotificationSettingsService>();
    audio = std::make_unique<AudioService>(&calls, audioSettings.get(), notificationSettings.get());
    // The lambda looks the caller up at the time of the event, so a test fills identities before
    // it publishes the call. An id that is not in the hash gives an empty identity.
    audio->setRemoteIdentity([this](const tesmo::CallEvent& e) { return identities.value(e.callId); });
  }
  // Ends the service while the call source and the settings it points to still exist.
  void TearDown() override { audio.reset(); }

  // Publishes a call event and waits until the service has handled it.
  void publish(CallStatus status, const QString& callId = QStringLiteral("call-1")) {
    // The spy is connected before the event goes out, so a service that handles it at once is not
    // missed. The ASSERT below only leaves this helper; the test itself runs on after a failure.
    QSignalSpy handled(audio.get(), &AudioService::callEventHandled);
    calls.publish(status, callId);
    ASSERT_TRUE(testenv::waitUntil([&] { return handled.count() > 0; }));
  }
  QString shortTone(int ms, const QString& name = QStringLiteral("short.wav")) {
    const QString path = dir.filePath(name);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a QString.
    EXPECT_TRUE(testsound::writeWav(path, ms));
    return path;
  }
  static QString asset(const QString& path) { return tesmo::resolveSoundPath(path); }

  QTemporaryDir dir;
  testenv::FakeCallSource calls;
  QHash<QString, QString> identities;
  std::unique_ptr<tesmo::AudioSettingsService> audioSettings;
  std::unique_ptr<tesmo::NotificationSettingsService> notificationSettings;
  std::unique_ptr<AudioService> audio;
};

// Ties the names the code builds to the files on disk. The in-call variant adds "call_", the star
// and hash keys are spelled out, and "+" shares the tone of 0.
TEST(AudioAssets, EveryKeypadToneAndNamedSoundIsShipped) {
  struct Case {
    QString key;
    bool inCall;
    QString path;
  };
  const std::vector<Case> cases{
      {"5", false, "sounds/dtmf/5.wav"},       {"5", true, "sounds/dtmf/call_5.wav"},
      {"*", false, "sounds/dtmf/star.wav"},    {"#", true, "sounds/dtmf/call_hash.wav"},
      {"+", false, "sounds/dtmf/0.wav"},       {"+", true, "sounds/dtmf/call_0.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioService::dtmfAssetFor(c.key, c.inCall), c.path) << c.key;
  // Only a single keypad character has a tone; letters, an empty string, a blank and several
  // characters at once give no asset.
  for (const QString& key : {"a", "", "12", "*#", " "}) EXPECT_FALSE(AudioService::dtmfAssetFor(key)) << key;

  QStringList paths{"sounds/ringtone.wav", "sounds/ringtone.mp3", "sounds/ringtone2.mp3", "sounds/dial.wav",
                    "sounds/beep.wav",     "sounds/transfer.wav", "sounds/chat1.mp3",     "sounds/chat2.mp3",
                    "sounds/chat3.mp3",    "sounds/chat4.mp3"};
  // Twelve keys in two variants add 24 paths to the 10 above. Each result is dereferenced
  // unchecked, so a key without a tone must not be put in this list.
  for (const QString& key : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"}) {
    paths << *AudioService::dtmfAssetFor(key, false) << *AudioService::dtmfAssetFor(key, true);
  }
  for (const QString& path : paths) EXPECT_TRUE(QFileInfo(tesmo::resolveSoundPath(path)).isFile()) << path;
  for (const QString& name : {"join_request", "participant_join", "participant_leave", "raise_hand"}) {
    // Both spellings of a meeting sound must lead to an existing file: the plain asset path and
    // the one with the package in front.
    for (const QString& key : {QStringLiteral("assets/sounds/%1.wav"), QStringLiteral("packages/tesmo_meet/assets/sounds/%1.wav")}) {
      EXPECT_TRUE(QFileInfo(AudioService::resolveMeetSound(key.arg(name))).isFile()) << key.arg(name);
    }
  }
  // Asset lookups stay inside the assets folder.
  EXPECT_EQ(tesmo::resolveSoundPath("sounds/../../../etc/passwd"), QString());
  EXPECT_EQ(AudioService::resolveMeetSound("assets/../../etc/passwd"), QString());
}

// Each waiter takes the gate, notes it, and lets it go at once, as the ringtone stop does.
QCoro::Task<void> takeAndRelease(tesmo::AudioGate* gate, QStringList* trace, QString name) {
  // The coroutine stops here while someone else holds the gate. The name is a by-value parameter
  // so that it lives in the coroutine's frame; a reference to the caller's temporary would dangle
  // by the time it resumes.
  const bool taken = co_await gate->acquire();
  trace->append(name + (taken ? QStringLiteral(":took") : QStringLiteral(":gone")));
  // False means the gate was destroyed while waiting, so the pointer must not be touched after
  // this point.
  if (!taken) co_return;
  if (!gate->isHeld()) trace->append(QStringLiteral("not held while taken"));
  gate->release();
}

// With two waiters: the test holds the gate, 0 and 1 queue up, release() passes it to 0, whose own
// release passes it to 1, whose release frees it. The trace must read 0:took, 1:took.
TEST(AudioGate, EachReleaseHandsTheGateToOneWaiterInTurn) {
  for (int waiters : {1, 2, 5}) {
    tesmo::AudioGate gate;
    QStringList trace;
    // Ready at once means the free gate was taken without suspending; from here on the test is the
    // holder.
    ASSERT_TRUE(gate.acquire().await_ready());
    std::vector<QCoro::Task<void>> tasks;
    // A QCoro task starts running when it is called, so each one is already queued at the gate
    // when the loop moves on. That fixes the order 0, 1, 2 and so on.
    for (int i = 0; i < waiters; ++i) tasks.push_back(takeAndRelease(&gate, &trace, QString::number(i)));
    EXPECT_EQ(gate.waiting(), waiters);
    EXPECT_TRUE(trace.isEmpty());
    gate.release();
    EXPECT_TRUE(gate.isHeld()) << "handed over, not freed";
    ASSERT_TRUE(testenv::waitUntil([&] { return trace.size() >= waiters; }));
    // Gives any surplus resume a chance to run before the comparison, so a gate handed out twice
    // would show up in the trace.
    QCoreApplication::processEvents();
    QStringList expected;
    for (int i = 0; i < waiters; ++i) expected << QString::number(i) + QStringLiteral(":took");
    EXPECT_EQ(trace, expected) << waiters;
    EXPECT_FALSE(gate.isHeld());
    EXPECT_EQ(gate.waiting(), 0);
    for (const auto& task : tasks) EXPECT_TRUE(task.isReady());
  }
}

TEST(AudioGate, WaitersLearnThatTheGateWentAway) {
  // The trace and the tasks are declared outside the inner block because the coroutines finish
  // after the gate is gone and still write to the trace.
  QStringList trace;
  std::vector<QCoro::Task<void>> tasks;
  {
    tesmo::AudioGate gate;
    ASSERT_TRUE(gate.acquire().await_ready());
    tasks.push_back(takeAndRelease(&gate, &trace, QStringLiteral("a")));
    tasks.push_back(takeAndRelease(&gate, &trace, QStringLiteral("b")));
    gate.release();  // "a" is handed the gate, its resume still posted
  }
  // No events run between the release and the end of the block, so "a" learns its fate only here.
  // Being handed the gate does not count if the gate dies before the resume: it must report gone,
  // just like "b".
  ASSERT_TRUE(testenv::waitUntil([&] { return trace.size() >= 2; }));
  EXPECT_EQ(trace, (QStringList{QStringLiteral("a:gone"), QStringLiteral("b:gone")}));
}

TEST(SoundPlayer, PlaysOnTheDefaultOutputAndReportsBrokenFiles) {
  // Without the test's null sink: whatever the machine offers (here GStreamer's fallback).
  const QByteArray saved = qgetenv("TESMO_AUDIO_SINK");
  // Up to the line that restores the variable the checks are EXPECTs; a failing ASSERT would
  // return early and leave the following tests without their sink.
  qunsetenv("TESMO_AUDIO_SINK");
  {
    SoundPlayer player("probe");
    player.setSourceFile(tesmo::resolveSoundPath("sounds/beep.wav"));
    QSignalSpy completed(&player, &SoundPlayer::completed);
    // play() returns an error text, and an empty one means that playback started. The end of the
    // sound is reported separately through completed.
    EXPECT_EQ(testenv::run(player.play()), QString());
    EXPECT_TRUE(testenv::waitUntil([&] { return completed.count() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(player.state(), SoundPlayer::State::completed);
  }
  qputenv("TESMO_AUDIO_SINK", saved);

  QTemporaryDir dir;
  QFile junk(dir.filePath("junk.wav"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // 4096 bytes of 'x' under a .wav name: the file exists and can be opened but has no WAV header,
  // so the failure has to come from decoding.
  junk.write(QByteArray(4096, 'x'));
  junk.close();
  SoundPlayer player("probe");
  player.setSourceFile(junk.fileName());
  EXPECT_NE(testenv::run(player.play()), QString());
  // A broken file ends in stopped, not in completed, so listeners can tell it from a sound that
  // played to its end.
  EXPECT_EQ(player.state(), SoundPlayer::State::stopped);
}

TEST_F(AudioServiceTest, IncomingCallRingsTheChosenToneInALoopUntilTheCallConnects) {
  const QString tone = shortTone(200);
  testenv::run(audioSettings->setRingtoneAsset(tone));
  testenv::run(audioSettings->setRingerVolume(0.5));
  testenv::LogCapture logs;

  publish(CallStatus::incoming);
  SoundPlayer* ringtone = audio->ringtonePlayer();
  EXPECT_TRUE(audio->isRingtonePlaying());
  EXPECT_EQ(ringtone->sourceFile(), tone);
  EXPECT_EQ(ringtone->releaseMode(), ReleaseMode::loop);
  EXPECT_NEAR(ringtone->volume(), 0.5, 0.01);
  EXPECT_TRUE(logs.contains("AudioService: Starting ringtone: " + tone));
  // Still ringing well after the 200 ms tone's end: it loops.
  QTest::qWait(700);
  EXPECT_TRUE(ringtone->isPlaying());
  // Looping does not count as a new start, which is why startCount() can tell a restart from a
  // loop.
  EXPECT_EQ(ringtone->startCount(), 1);

  // The same ringtone again does not restart.
  publish(CallStatus::incoming);
  EXPECT_EQ(ringtone->startCount(), 1);

  publish(CallStatus::connected);
  EXPECT_FALSE(ringtone->isPlaying());
  EXPECT_FALSE(audio->isRingtonePlaying());
  // No path is held once the ringing is over; a value here would mean a ringtone is still
  // considered current.
  EXPECT_FALSE(audio->currentRingtonePath());
  EXPECT_TRUE(logs.contains("AudioService: Ringtone stopped"));
}

TEST_F(AudioServiceTest, TheDefaultRingtoneIsTheShippedOne) {
  publish(CallStatus::incoming);
  EXPECT_EQ(audio->ringtonePlayer()->sourceFile(), asset("sounds/ringtone.wav"));
  EXPECT_TRUE(audio->ringtonePlayer()->isPlaying());
  // A caller who gives up before the call is answered must silence the ringtone as well, not only
  // a connected call.
  publish(CallStatus::ended);
  EXPECT_FALSE(audio->ringtonePlayer()->isPlaying());
}

TEST_F(AudioServiceTest, AMutedCallerRingsSilently) {
  identities["call-1"] = "\"Alice\" <sip:1001@pbx.example>";
  // The preference is stored under the bare "1001" while the call carries the full address, so
  // this works only if the service reduces the identity to the same key.
  testenv::run(notificationSettings->setMutePreference("1001", tesmo::MutePreference::silent));
  testenv::LogCapture logs;

  publish(CallStatus::incoming);
  EXPECT_EQ(audio->ringtonePlayer()->startCount(), 0);
  EXPECT_TRUE(logs.contains("AudioService: Incoming call from 1001 is muted (silent)"));
  publish(CallStatus::ended);
  // Nothing was started for the muted call, so its end has nothing to stop and must not log a stop
  // either.
  EXPECT_FALSE(logs.contains("AudioService: Ringtone stopped"));

  // Another caller rings as usual.
  identities["call-2"] = "<sip:1002@pbx.example>";
  publish(CallStatus::incoming, "call-2");
  EXPECT_TRUE(audio->ringtonePlayer()->isPlaying());
}

// The key is the text between "sip:" and "@", without display name or parameters. Mute preferences
// are looked up by it, so a change here would detach those already stored. A text without an
// address, such as "1001", is its own key.
TEST_F(AudioServiceTest, CallerKeyIsTheUserPartOfTheAddress) {
  const std::vector<std::pair<QString, QString>> cases{
      {"\"Alice\" <sip:1001@pbx.example>", "1001"},
      {"<sip:+4930123@pbx.example;transport=ws>", "+4930123"},
      {"1001", "1001"},
      {"Bob <sip:@pbx.example>", "Bob <sip:@pbx.example>"},  // nothing between: kept whole
  };
  for (const auto& [identity, key] : cases) EXPECT_EQ(AudioService::callerKeyOf(identity), key) << identity;
}

TEST_F(AudioServiceTest, AnOutgoingCallPlaysTheDialToneOnceOnTheDefaultOutput) {
  // A ringtone output is chosen on purpose, to show that the dial tone ignores it and asks for no
  // particular device.
  testenv::run(audioSettings->setRingtoneOutputId(QStringLiteral("ringer-speaker")));
  publish(CallStatus::calling);
  SoundPlayer* ringtone = audio->ringtonePlayer();
  EXPECT_EQ(ringtone->sourceFile(), asset("sounds/dial.wav"));
  // The dial tone uses the same player as the ringtone but not its loop mode, so the mode has to
  // be set for each kind of sound.
  EXPECT_EQ(ringtone->releaseMode(), ReleaseMode::stop);
  EXPECT_EQ(ringtone->requestedOutputDevice(), std::nullopt);
  EXPECT_TRUE(ringtone->isPlaying());
  publish(CallStatus::connected);
  EXPECT_FALSE(ringtone->isPlaying());
}

TEST_F(AudioServiceTest, TheRingtonePlaysOnTheChosenRingtoneOutput) {
  testenv::run(audioSettings->setRingtoneOutputId(QStringLiteral("ringer-speaker")));
  testenv::LogCapture logs;
  publish(CallStatus::incoming);
  // The player keeps reporting the device that was asked for even though the sound comes out
  // elsewhere; it is not the device in use.
  EXPECT_EQ(audio->ringtonePlayer()->requestedOutputDevice(), QStringLiteral("ringer-speaker"));
  // This machine has no such device: the ringtone still rings, on the default output.
  EXPECT_TRUE(audio->ringtonePlayer()->isPlaying());
  EXPECT_TRUE(logs.contains("AudioService: ringtone output device is not present, using the default output"));
  // Ends the first call so that the next one starts a fresh ringtone and picks up the changed
  // output.
  publish(CallStatus::failed);

  testenv::run(audioSettings->setRingtoneOutputId(std::nullopt));
  publish(CallStatus::incoming, "call-2");
  EXPECT_EQ(audio->ringtonePlayer()->requestedOutputDevice(), std::nullopt);
}

TEST_F(AudioServiceTest, AMissingRingtoneFileIsLoggedAndNothingRings) {
  testenv::run(audioSettings->setRingtoneAsset(dir.filePath("gone.wav")));
  testenv::LogCapture logs;
  publish(CallStatus::incoming);
  EXPECT_FALSE(audio->isRingtonePlaying());
  // The log line is the only sign of the failure here: the call event itself is still handled as
  // usual, which publish() has waited for.
  EXPECT_FALSE(logs.linesContainingAny({"AudioService: Ringtone error: "}).isEmpty());
}

TEST_F(AudioServiceTest, BeepsAreAtMostOnePer100ms) {
  SoundPlayer* effects = audio->effectsPlayer();
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < 10; ++i) audio->playBeep();
  // Guards the premise: only if all ten requests fall well inside one 100 ms window is a single
  // start the right result.
  ASSERT_LT(timer.elapsed(), 50);
  ASSERT_TRUE(testenv::waitUntil([&] { return effects->startCount() >= 1; }));
  // Leaves time for a wrongly accepted second beep to start before the count is read.
  QTest::qWait(30);
  EXPECT_EQ(effects->startCount(), 1);
  EXPECT_EQ(effects->sourceFile(), asset("sounds/beep.wav"));

  // Together with the 30 ms above this makes at least 140 ms since the burst, so the next beep is
  // allowed again.
  QTest::qWait(110);
  audio->playBeep();
  EXPECT_TRUE(testenv::waitUntil([&] { return effects->startCount() == 2; }));

  // The transfer tone shares the effects player but is not held back by the beep limit, although
  // it comes right after a beep.
  audio->playTransferTone();
  EXPECT_TRUE(testenv::waitUntil([&] { return effects->startCount() == 3; }));
  EXPECT_EQ(effects->sourceFile(), asset("sounds/transfer.wav"));
}

TEST_F(AudioServiceTest, KeypadTonesPlayPerKeyAndRepeatedPressesAreNotLost) {
  audio->playDtmf("5", true);
  // The player for a tone is looked up by its asset path and may not be there yet, so the test
  // waits for it before using the pointer.
  ASSERT_TRUE(testenv::waitUntil([&] { return audio->dtmfPlayer("sounds/dtmf/call_5.wav"); }));
  SoundPlayer* call5 = audio->dtmfPlayer("sounds/dtmf/call_5.wav");
  EXPECT_TRUE(testenv::waitUntil([&] { return call5->startCount() == 1; }));
  EXPECT_EQ(call5->sourceFile(), asset("sounds/dtmf/call_5.wav"));

  SoundPlayer* zero = audio->dtmfPlayer("sounds/dtmf/0.wav");
  ASSERT_NE(zero, nullptr);  // preloaded
  // Three quick presses must give three starts, unlike beeps: each press is a digit the user
  // expects to hear. "+" goes to the tone of 0.
  for (int i = 0; i < 3; ++i) audio->playDtmf("+");
  EXPECT_TRUE(testenv::waitUntil([&] { return zero->startCount() == 3; }));

  // A key without a tone is ignored. The short wait gives a wrongly started tone time to show up
  // in the counts.
  audio->playDtmf("x");
  QTest::qWait(50);
  EXPECT_EQ(zero->startCount(), 3);
  EXPECT_EQ(call5->startCount(), 1);
}

TEST_F(AudioServiceTest, ChatAndMeetingSoundsPlayTheirFilesAtTheRingerVolume) {
  testenv::run(audioSettings->setRingerVolume(0.25));
  audio->playChatSound("sounds/chat3.mp3");
  audio->playMeetSound("packages/tesmo_meet/assets/sounds/raise_hand.wav");
  // Both sounds are requested back to back, and each has its own player, so neither cuts the other
  // off.
  EXPECT_TRUE(testenv::waitUntil([&] { return audio->chatPlayer()->startCount() == 1 && audio->meetingPlayer()->startCount() == 1; }));
  EXPECT_EQ(audio->chatPlayer()->sourceFile(), asset("sounds/chat3.mp3"));
  EXPECT_EQ(audio->meetingPlayer()->sourceFile(), asset("sounds/raise_hand.wav"));
  EXPECT_NEAR(audio->chatPlayer()->volume(), 0.25, 0.01);
  // Each plays once and ends by itself.
  EXPECT_TRUE(testenv::waitUntil([&] {
    return audio->meetingPlayer()->state() == SoundPlayer::State::completed &&
           audio->chatPlayer()->state() == SoundPlayer::State::completed;
  }, std::chrono::seconds(5)));

  // An empty path is a request for no sound. The start counts at the end of the test, still 1
  // each, show that neither call played anything.
  audio->playChatSound("");
  audio->playMeetSound("");
  testenv::LogCapture logs;
  audio->playChatSound(dir.filePath("missing.mp3"));
  // The request returns before the file is tried, so the failure arrives later and only through
  // the log.
  EXPECT_TRUE(testenv::waitUntil([&] { return !logs.linesContainingAny({"AudioService: chat sound error: "}).isEmpty(); }));
  EXPECT_EQ(audio->chatPlayer()->startCount(), 1);
  EXPECT_EQ(audio->meetingPlayer()->startCount(), 1);
}

TEST_F(AudioServiceTest, APreviewPlaysOnceAndComesBackToLoopMode) {
  const QString tone = shortTone(250);
  QElapsedTimer timer;
  timer.start();
  const QString error = testenv::run(audio->playRingtonePreview(tone));
  EXPECT_EQ(error, QString());
  // Slightly under the 250 ms of the tone, so that timer slack does not fail the test, yet far
  // more than a call that returned at once would take.
  EXPECT_GE(timer.elapsed(), 200);  // it waited for the tone to end
  EXPECT_EQ(audio->ringtonePlayer()->sourceFile(), tone);
  // A preview switches the ringtone player to play once, so it has to restore loop mode
  // afterwards; otherwise the next call would ring a single time. The failed preview below must
  // restore it too.
  EXPECT_EQ(audio->ringtonePlayer()->releaseMode(), ReleaseMode::loop);
  EXPECT_FALSE(audio->isPreviewRunning());

  EXPECT_NE(testenv::run(audio->playRingtonePreview(dir.filePath("none.wav"))), QString());
  EXPECT_EQ(audio->ringtonePlayer()->releaseMode(), ReleaseMode::loop);
}

TEST_F(AudioServiceTest, StoppingAPreviewEndsItEarly) {
  bool done = false;
  QElapsedTimer timer;
  timer.start();
  // The lambda is kept in a variable because its coroutine reaches the captures through the lambda
  // object, which must live until the task has ended.
  auto preview = [&]() -> QCoro::Task<void> {
    co_await audio->playRingtonePreview("sounds/ringtone.wav");  // 3 s long
    done = true;
  };
  auto task = preview();
  // Stopping makes sense only once the preview is audible; a stop sent earlier would test a
  // different case.
  ASSERT_TRUE(testenv::waitUntil([&] { return audio->ringtonePlayer()->isPlaying(); }));
  testenv::run(audio->stopRingtonePreview());
  ASSERT_TRUE(testenv::waitUntil([&] { return done; }));
  // The limit is below the 3 s of the sound, so only the stop can have ended it this early.
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_FALSE(audio->ringtonePlayer()->isPlaying());
  EXPECT_EQ(audio->ringtonePlayer()->releaseMode(), ReleaseMode::loop);
}

TEST_F(AudioServiceTest, ACallThatRingsEndsAPreviewAndRingsAtOnce) {
  bool done = false;
  auto preview = [&]() -> QCoro::Task<void> {
    // The preview uses the .mp3 and the default ringtone is the .wav, so sourceFile() can tell
    // which of the two is playing.
    co_await audio->playRingtonePreview("sounds/ringtone.mp3");
    done = true;
  };
  auto task = preview();
  ASSERT_TRUE(testenv::waitUntil([&] { return audio->ringtonePlayer()->isPlaying(); }));
  QElapsedTimer timer;
  timer.start();
  publish(CallStatus::incoming);
  EXPECT_LT(timer.elapsed(), 1500);
  // The preview's coroutine has already finished when the call event counts as handled, so it
  // cannot reset the player under the ringing call.
  EXPECT_TRUE(done);
  EXPECT_EQ(audio->ringtonePlayer()->sourceFile(), asset("sounds/ringtone.wav"));
  EXPECT_EQ(audio->ringtonePlayer()->releaseMode(), ReleaseMode::loop);
  EXPECT_TRUE(audio->ringtonePlayer()->isPlaying());

  // Stopping "the preview" now must not silence the call.
  testenv::run(audio->stopRingtonePreview());
  // Both share one player, so stopRingtonePreview() must do nothing unless a preview is really
  // running.
  EXPECT_TRUE(audio->ringtonePlayer()->isPlaying());
}

TEST_F(AudioServiceTest, ARingingOrPlacedCallStopsTheVoicemail) {
  for (CallStatus status : {CallStatus::incoming, CallStatus::calling}) {
    auto* voicemail = audio->voicemail();
    // Three seconds of sound, so that a stopped state after the event is due to the call and not
    // to the message running out.
    ASSERT_EQ(testenv::run(voicemail->play(testsound::wavBytes(3000), "vm-1", "audio/wav")), QString());
    ASSERT_TRUE(testenv::waitUntil([&] { return voicemail->state() == tesmo::VoicemailPlaybackState::playing; }));
    const QString file = voicemail->currentFile();
    publish(status, status == CallStatus::incoming ? "in-1" : "out-1");
    EXPECT_EQ(voicemail->state(), tesmo::VoicemailPlaybackState::stopped);
    EXPECT_TRUE(QFileInfo::exists(file));  // kept: the open message plays again after the call
    publish(CallStatus::ended, "x");
  }
}

TEST_F(AudioServiceTest, DisposeSilencesEverything) {
  publish(CallStatus::incoming);
  ASSERT_TRUE(audio->ringtonePlayer()->isPlaying());
  // QPointer turns null when the player is deleted. The deletion may happen later in the event
  // loop, hence the wait after dispose().
  QPointer<SoundPlayer> ringtone = audio->ringtonePlayer();
  audio->dispose();
  EXPECT_TRUE(testenv::waitUntil([&] { return ringtone.isNull(); }));
  audio->playBeep();
  audio->playDtmf("1");
  // Published directly, not through the fixture's helper, which would wait for a handled signal
  // that a disposed service is not expected to send.
  calls.publish(CallStatus::incoming, "call-2");
  QTest::qWait(50);  // nothing left to play on, and nothing crashes
  EXPECT_EQ(audio->dtmfPlayer("sounds/dtmf/1.wav"), nullptr);
}

}  // namespace
