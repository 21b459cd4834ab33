// The voicemail player controller over a scripted playback and downloads that finish when the
// test says: the newest toggle wins, failures close the row, the state follows the playback.
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include "tesmo_desktop/features/voicemails/services/voicemail_player_controller.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Records what the controller asks for and finishes each call without suspending, so a test can
// check the lists right after the call. Apart from the playing state sent by play, it emits
// nothing by itself: the tests send duration, position and completion.
class FakePlayback : public VoicemailPlayback {
 public:
  QStringList played;
  QString playError;
  int stops = 0;
  int releases = 0;
  QList<bool> mutes;
  QList<qint64> seeks;
  QStringList calls;

  // Notes the id and type as one text, such as "a audio/wav". An empty return means success and
  // comes after the playing signal; with playError set, that text is returned and no state is
  // sent.
  QCoro::Task<QString> play(QByteArray, QString id, QString mimeType) override {
    played << id + QLatin1Char(' ') + mimeType;
    if (playError.isEmpty()) Q_EMIT stateChanged(VoicemailPlaybackState::playing);
    co_return playError;
  }
  QCoro::Task<void> stop() override {
    ++stops;
    co_return;
  }
  QCoro::Task<void> release() override {
    ++releases;
    co_return;
  }
  QCoro::Task<void> pause() override {
    calls << "pause";
    co_return;
  }
  QCoro::Task<void> resume() override {
    calls << "resume";
    co_return;
  }
  QCoro::Task<void> seek(qint64 ms) override {
    seeks << ms;
    co_return;
  }
  QCoro::Task<void> setMuted(bool muted) override {
    mutes << muted;
    co_return;
  }
  QCoro::Task<void> dispose() override { co_return; }
};

// Downloads that wait until the test finishes them, one gate per message id.
class Gates : public QObject {
  Q_OBJECT
 public:
  QHash<QString, std::optional<VoicemailAudio>> results;
  QStringList asked;
  // Stores the result before emitting, since the waiting download reads it when the signal resumes
  // it. A download that starts later does not see this emission and needs a finish of its own.
  void finish(const QString& uuid, std::optional<VoicemailAudio> result) {
    results[uuid] = result;
    Q_EMIT finished(uuid);
  }
 Q_SIGNALS:
  void finished(const QString& uuid);
};

// Stands in for the network. It reports progress 0.5 before it first suspends, which is why the
// tests see that value directly after a toggle. The id is taken by value because the coroutine
// goes on after its caller has returned.
QCoro::Task<std::optional<VoicemailAudio>> gatedDownload(Gates* gates, QString uuid, std::function<void(double)> progress) {
  gates->asked << uuid;
  progress(0.5);
  for (;;) {
    // The signal wakes the downloads of other ids too: with a and b waiting, finishing a makes b
    // loop and wait again.
    const QString done = co_await qCoro(gates, &Gates::finished);
    if (done == uuid) break;
  }
  co_return gates->results.value(uuid);
}

VoicemailModel vm(const QString& uuid, qint64 seconds = 9) {
  VoicemailModel v;
  v.voicemailMessageUuid = uuid;
  v.duration = seconds;
  return v;
}

// Wires a controller to the fake playback and the gates. Both are declared before the player,
// which uses them through pointers, so they are destroyed after it. The download callback captures
// this, so a fixture must stay where it was built.
struct Fixture {
  FakePlayback playback;
  Gates gates;
  VoicemailPlayerController player{&playback, [this](QString uuid, std::function<void(double)> p) {
                                     return gatedDownload(&gates, std::move(uuid), std::move(p));
                                   }};
  std::optional<bool> result;
  QObject owner;
  // Clears result first, so that a wait cannot be met by the answer of an earlier toggle. The
  // owner is declared last and destroyed first, which stops a late answer from writing into a
  // fixture that is going away.
  void toggle(const QString& uuid) {
    result.reset();
    QCoro::connect(player.toggle(vm(uuid)), &owner, [this](bool r) { result = r; });
  }
};

const VoicemailAudio kAudio{QByteArray("RIFF"), QStringLiteral("audio/wav")};

// Follows one message from tap to close: loading, playing, pausing, completion, resuming and the
// closing tap.
TEST(VoicemailPlayer, PlaysAndFollowsThePlayback) {
  Fixture f;
  f.toggle("a");
  EXPECT_EQ(f.player.activeId(), QString("a"));
  EXPECT_TRUE(f.player.loading());
  EXPECT_DOUBLE_EQ(f.player.progress(), 0.5);
  EXPECT_EQ(f.player.durationMsFor(vm("a", 9)), 9000);  // the list's length until the playback knows
  f.gates.finish("a", kAudio);
  ASSERT_TRUE(testenv::waitUntil([&] { return f.result.has_value(); }));
  EXPECT_TRUE(*f.result);
  EXPECT_FALSE(f.player.loading());
  EXPECT_TRUE(f.player.playing());
  EXPECT_EQ(f.playback.played, QStringList{"a audio/wav"});
  Q_EMIT f.playback.durationChanged(4000);
  Q_EMIT f.playback.positionChanged(1500);
  // The model still says 9 seconds, but the 4000 ms reported by the playback now take precedence.
  EXPECT_EQ(f.player.durationMsFor(vm("a", 9)), 4000);
  EXPECT_EQ(f.player.positionMs(), 1500);
  f.player.togglePlayPause();
  f.player.seek(2500);
  EXPECT_EQ(f.playback.calls, QStringList{"pause"});
  EXPECT_EQ(f.playback.seeks, QList<qint64>{2500});
  Q_EMIT f.playback.stateChanged(VoicemailPlaybackState::completed);
  Q_EMIT f.playback.positionChanged(4000);  // the player reports where it ended, after the end
  EXPECT_FALSE(f.player.playing());
  // The late report of 4000 is ignored once the message has completed, so the row stands at its
  // start again.
  EXPECT_EQ(f.player.positionMs(), 0);
  EXPECT_TRUE(f.player.isActive("a"));  // completion keeps it open
  // The same call that paused before now resumes, because the controller no longer counts as
  // playing.
  f.player.togglePlayPause();
  EXPECT_EQ(f.playback.calls, (QStringList{"pause", "resume"}));
  // A second tap closes it.
  f.toggle("a");
  ASSERT_TRUE(testenv::waitUntil([&] { return f.result.has_value(); }));
  // A toggle answers true only when it leaves its message playing, so a closing tap gives false.
  EXPECT_FALSE(*f.result);
  EXPECT_FALSE(f.player.activeId().has_value());
}

TEST(VoicemailPlayer, TheNewestToggleWins) {
  Fixture f;
  // Tap, tap again before the download ends: closed, and it stays closed.
  f.toggle("a");
  // Kept apart from the fixture's result, so that the answers of the two overlapping toggles do
  // not overwrite each other.
  std::optional<bool> first;
  QCoro::connect(f.player.toggle(vm("a")), &f.owner, [&](bool r) { first = r; });
  // The second tap closes the row at once, while the first download is still waiting.
  EXPECT_FALSE(f.player.activeId().has_value());
  f.gates.finish("a", kAudio);
  ASSERT_TRUE(testenv::waitUntil([&] { return f.result.has_value(); }));
  EXPECT_FALSE(*f.result);
  EXPECT_FALSE(f.player.activeId().has_value());
  // The audio did arrive, but the toggle that asked for it was out of date, so play was not
  // called.
  EXPECT_TRUE(f.playback.played.isEmpty());

  // A, then B quickly: A's download is ignored, B plays.
  f.toggle("a");
  std::optional<bool> b;
  QCoro::connect(f.player.toggle(vm("b")), &f.owner, [&](bool r) { b = r; });
  f.gates.finish("a", kAudio);
  ASSERT_TRUE(testenv::waitUntil([&] { return f.result.has_value(); }));
  // The overtaken toggle ends with false as soon as its own download returns; it does not wait for
  // b, which is still loading.
  EXPECT_FALSE(*f.result);
  EXPECT_EQ(f.player.activeId(), QString("b"));
  f.gates.finish("b", kAudio);
  ASSERT_TRUE(testenv::waitUntil([&] { return b.has_value(); }));
  EXPECT_TRUE(*b);
  EXPECT_EQ(f.playback.played, QStringList{"b audio/wav"});
}

// Covers the two places where a toggle can fail, the download and the playback. Both close the
// row, but only the second is reported through playbackFailed.
TEST(VoicemailPlayer, FailuresCloseTheRow) {
  Fixture f;
  QSignalSpy failed(&f.player, &VoicemailPlayerController::playbackFailed);
  f.toggle("a");
  f.gates.finish("a", std::nullopt);
  ASSERT_TRUE(testenv::waitUntil([&] { return f.result.has_value(); }));
  EXPECT_FALSE(*f.result);
  EXPECT_FALSE(f.player.activeId().has_value());
  EXPECT_EQ(failed.count(), 0);  // a failed download closes silently

  // The audio arrives but does not play: the row closes with an error instead of loading for ever.
  f.playback.playError = "no decoder";
  f.toggle("b");
  f.gates.finish("b", kAudio);
  ASSERT_TRUE(testenv::waitUntil([&] { return f.result.has_value(); }));
  EXPECT_FALSE(*f.result);
  EXPECT_FALSE(f.player.loading());
  EXPECT_FALSE(f.player.activeId().has_value());
  // The spy has been counting since the start of the test, so one entry means that only the second
  // failure was reported. The assertion also guards the access to the first entry below.
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), "b");
}

// The mute setting belongs to the controller and not to a message, so closing one message and
// opening another keeps it.
TEST(VoicemailPlayer, MuteOutlivesTheMessageAndDisposeEndsEverything) {
  Fixture f;
  f.toggle("a");
  f.gates.finish("a", kAudio);
  ASSERT_TRUE(testenv::waitUntil([&] { return f.result.has_value(); }));
  f.player.toggleMute();
  EXPECT_TRUE(f.player.muted());
  testenv::run(f.player.close());
  f.toggle("b");
  f.gates.finish("b", kAudio);
  ASSERT_TRUE(testenv::waitUntil([&] { return f.result.has_value(); }));
  EXPECT_TRUE(f.player.muted());
  EXPECT_EQ(f.playback.mutes.last(), true);  // the new message plays muted

  QSignalSpy changed(&f.player, &VoicemailPlayerController::changed);
  // Closing the first message may have released the playback already, so the check compares with
  // the count just before dispose.
  const int releases = f.playback.releases;
  f.player.dispose();
  EXPECT_EQ(f.playback.releases, releases + 1);  // leaving the page stops the sound
  Q_EMIT f.playback.positionChanged(100);
  // The spy was attached before dispose, so neither dispose itself nor the late position may
  // announce a change.
  EXPECT_EQ(changed.count(), 0);
}

}  // namespace

#include "voicemail_player_test.moc"
