// Local-media rules without devices: audio processing read back, camera facing, the publish
// permission, the preview's fault texts and level gate, and background effects with a
// recording video-effects plug-in behind the real method channel.
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "platform/method_channel.h"
#include "tesmo_desktop/features/meetings/services/tesmo_meet_background_backend.h"
#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/media/meet_local_media.h"
#include "tesmo_meet/src/media/meet_lobby_rules.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;

// Pins down meeting-media behaviour with fixed inputs and exact expected results. The plain tests
// call pure functions or feed a level gate hand-written timestamps, so no real clock is involved.
// The background-effect tests run a full path: MeetBackgroundEffects asks FakeCamera for the
// track, the processor goes through the globally hooked backend and the method channel, and
// RecordingPlugin logs each call and answers it. The plug-in's call list is the main evidence of
// order, and its switches are changed between steps to provoke refusals, delays or a missing
// plug-in. The fixture has to install the plug-in and the hook before an effect is tried, and
// clears the hook afterwards.
TEST(MeetLocalMedia, AppliedAudioProcessingFromSettings) {
  // The string "true" and the boolean false are both accepted as readings. The automatic gain
  // entry is left out on purpose, so that it must come back as unknown rather than as notApplied.
  const QVariantMap settings{{QStringLiteral("noiseSuppression"), QStringLiteral("true")},
                             {QStringLiteral("echoCancellation"), false}};
  const auto applied = MeetAppliedAudioProcessing::fromSettings(settings);
  EXPECT_EQ(applied.ns, MeetAudioProcessingState::applied);
  EXPECT_EQ(applied.ec, MeetAudioProcessingState::notApplied);
  EXPECT_EQ(applied.agc, MeetAudioProcessingState::unknown);
  // Only a setting that was asked for and is known to be off gets listed. Gain control was asked
  // for too, but its state is unknown, so it is not reported.
  EXPECT_EQ(applied.unappliedAgainst(MeetAudioProcessingOptions::all(true)), QStringList{QStringLiteral("echoCancellation")});
  EXPECT_TRUE(applied.unappliedAgainst(MeetAudioProcessingOptions::all(false)).isEmpty());
  EXPECT_EQ(applied.toString(), QStringLiteral("MeetAppliedAudioProcessing(ns: applied, ec: notApplied, agc: unknown)"));
  // The number 1 is not read as true. As the only entry, it leaves all the states unknown.
  EXPECT_TRUE(MeetAppliedAudioProcessing::fromSettings({{QStringLiteral("autoGainControl"), 1}}).isUnknown());
  EXPECT_EQ(MeetAudioProcessingOptions{}.toString(),
            QStringLiteral("MeetAudioProcessingOptions(ns: true, ec: true, agc: true, vi: true, tnd: true)"));
}

TEST(MeetLocalMedia, CameraFacing) {
  // The value is trimmed and compared without regard to case, so "  Front " counts as front.
  EXPECT_EQ(meetCameraFacingFromSettings({{QStringLiteral("facingMode"), QStringLiteral("  Front ")}}), MeetCameraFacing::user);
  EXPECT_EQ(meetCameraFacingFromSettings({{QStringLiteral("facingMode"), QStringLiteral("Rear")}}), MeetCameraFacing::environment);
  EXPECT_EQ(meetCameraFacingFromSettings({{QStringLiteral("facingMode"), 1}}), MeetCameraFacing::unknown);
  EXPECT_EQ(meetCameraFacingFromSettings({}), MeetCameraFacing::unknown);
  // Labels follow narrower rules than settings: "Back" in a label gives environment, while "Front"
  // stays unknown although the same word in facingMode means user.
  EXPECT_EQ(meetCameraFacingFromDeviceLabel(QStringLiteral("FaceTime HD Camera")), MeetCameraFacing::unknown);
  EXPECT_EQ(meetCameraFacingFromDeviceLabel(QStringLiteral("Back Camera")), MeetCameraFacing::environment);
  EXPECT_EQ(meetCameraFacingFromDeviceLabel(QStringLiteral("Front Camera")), MeetCameraFacing::unknown);
}

// The boolean decides first and the list of sources only narrows it. No permission object at all,
// or true with an empty list, allows a source; false refuses it even when the list names it.
TEST(MeetLocalMedia, PublishPermission) {
  EXPECT_TRUE(meetCanPublish(std::nullopt, QStringLiteral("CAMERA")));
  EXPECT_TRUE(meetCanPublish(MeetPublishPermission{true, {}}, QStringLiteral("MICROPHONE")));
  const MeetPublishPermission cameraOnly{true, {QStringLiteral("CAMERA")}};
  EXPECT_TRUE(meetCanPublish(cameraOnly, QStringLiteral("CAMERA")));
  EXPECT_FALSE(meetCanPublish(cameraOnly, QStringLiteral("MICROPHONE")));
  EXPECT_FALSE(meetCanPublish(MeetPublishPermission{false, {QStringLiteral("CAMERA")}}, QStringLiteral("CAMERA")));
  EXPECT_FALSE(meetCanPublish(MeetPublishPermission{false, {}}, QStringLiteral("MICROPHONE")));
}

TEST(MeetLobbyRules, FaultOfCaptureErrors) {
  struct Case {
    const char* error;
    MeetMediaFault fault;
  };
  // The rows mix web-style error names, portal errors and GStreamer or system messages, because
  // the fault is found from words inside the text. Close wordings can part ways: "Cannot identify
  // device" is missing, but "No such device" while reading is unavailable. A text that fits no
  // group ends as unknown.
  const Case cases[] = {
      {"NotAllowedError: Permission denied", MeetMediaFault::denied},
      {"device busy; security policy", MeetMediaFault::denied},  // the first group wins
      {"Could not open device '/dev/video0' for reading and writing. (Permission denied)", MeetMediaFault::denied},
      {"org.freedesktop.portal.Error.NotAllowed: the user cancelled", MeetMediaFault::denied},
      {"NotFoundError", MeetMediaFault::missing},
      {"Cannot identify device '/dev/video0'.", MeetMediaFault::missing},
      {"Device '/dev/video0' is busy", MeetMediaFault::inUse},
      {"Could not open audio device for recording. Device or resource busy", MeetMediaFault::inUse},
      {"NotReadableError: could not start video source", MeetMediaFault::inUse},
      {"Error reading from device '/dev/video0': No such device", MeetMediaFault::unavailable},
      {"Internal data stream error: not-negotiated", MeetMediaFault::unavailable},
      {"OverconstrainedError", MeetMediaFault::unavailable},
      {"no element \"v4l2src\"", MeetMediaFault::unsupported},
      {"TypeError: x", MeetMediaFault::unsupported},
      {"something odd", MeetMediaFault::unknown},
  };
  // Streaming the text into the expectation names the failing row, which the loop would otherwise
  // hide.
  for (const Case& c : cases) EXPECT_EQ(meetMediaFaultOf(QString::fromUtf8(c.error)), c.fault) << c.error;
}

TEST(MeetLobbyRules, FaultTexts) {
  struct Case {
    MeetDeviceKind kind;
    MeetMediaFault fault;
    const char* headline;
    const char* advice;
  };
  // Each of the six faults appears once, spread over the three device kinds. This checks both the
  // wording per fault and how the device name is fitted into it.
  const Case cases[] = {
      {MeetDeviceKind::camera, MeetMediaFault::denied, "Camera access is blocked",
       "Others will not see or hear you. Allow camera access in your system's privacy settings, then try again."},
      {MeetDeviceKind::microphone, MeetMediaFault::missing, "No microphone found",
       "Connect a microphone and try again. You can still join without one."},
      {MeetDeviceKind::camera, MeetMediaFault::inUse, "Camera is in use by another app",
       "Close the other app using your camera, then try again."},
      {MeetDeviceKind::speaker, MeetMediaFault::unavailable, "That speaker is no longer available",
       "Choose a different speaker below, or try again."},
      {MeetDeviceKind::camera, MeetMediaFault::unsupported, "This computer cannot use your camera",
       "Install the media support for your camera (GStreamer plug-ins or its driver) to use it. You can still join without one."},
      {MeetDeviceKind::microphone, MeetMediaFault::unknown, "Could not start your microphone",
       "Check that no other app is using it, then try again. You can still join without one."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meetMediaFaultHeadline(c.kind, c.fault), QString::fromUtf8(c.headline));
    EXPECT_EQ(meetMediaFaultAdvice(c.kind, c.fault), QString::fromUtf8(c.advice));
    // The advice is read in a desktop program, so wording about browser settings would mislead the
    // user.
    EXPECT_FALSE(meetMediaFaultAdvice(c.kind, c.fault).contains(QLatin1String("browser")));
  }
  EXPECT_EQ(MeetTrackState::failedWith(MeetMediaFault::missing).toString(), QStringLiteral("MeetTrackState(failed, missing)"));
}

TEST(MeetLobbyRules, LevelGateSilenceAndRate) {
  MeetLevelGate gate;
  // Times are in microseconds: 1'000'000 is one second, and the 100 ms spacing is 100'000.
  gate.start(1'000'000);
  // The string and the NaN must not count as sound. If either did, this list would keep the gate
  // from ever turning silent below.
  const QList<QVariant> quiet{0.01, QStringLiteral("x"), std::nan("")};
  const QList<QVariant> loud{0.2, -0.7};
  // The first event publishes (more than 100 ms since the epoch); the peak is the largest
  // absolute value.
  auto p = gate.onLevels(loud, 1'050'000);
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->level, 0.7);
  EXPECT_FALSE(p->silent);
  // Closer than 100 ms with unchanged silence: nothing.
  EXPECT_FALSE(gate.onLevels(loud, 1'149'999));
  // Exactly 100 ms after the publication at 1'050'000, so the limit is inclusive. The quiet levels
  // are published only because of the spacing; silence has not been reached yet.
  EXPECT_TRUE(gate.onLevels(quiet, 1'150'000));
  // Level above 1 is clamped.
  EXPECT_DOUBLE_EQ(gate.onLevels({3.0}, 1'300'000)->level, 1.0);
  // Silence: 5 s after the last sound (1.3 s), published at once even within 100 ms.
  EXPECT_TRUE(gate.onLevels(quiet, 6'250'000));
  // One microsecond short of 5 s since the sound at 1'300'000, and only 49'999 after the last
  // publication, so neither the silence rule nor the rate rule lets it through.
  EXPECT_FALSE(gate.onLevels(quiet, 6'299'999));
  p = gate.onLevels(quiet, 6'300'000);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->silent);
  // Sound again flips it back immediately.
  p = gate.onLevels({0.05}, 6'300'001);
  // 0.05 already counts as sound while 0.01 does not, so the threshold lies between them. The
  // change gets through one microsecond after the previous publication.
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->silent);
  // A rate of events every 10 ms for one second publishes at most 10 times.
  int published = 0;
  // Of the 100 events, those at 7'000'000, 7'100'000 and so on up to 7'900'000 can pass, which
  // makes ten. The last publication was about 700 ms earlier, so the first event is not held back.
  for (qint64 t = 7'000'000; t < 8'000'000; t += 10'000) published += gate.onLevels({0.5}, t) ? 1 : 0;
  EXPECT_LE(published, 10);
  EXPECT_GE(published, 9);
}

TEST(MeetBackgroundEffects, Catalogue) {
  // A missing id, an unknown one, and "custom" without a picture to go with it all fall back to no
  // effect instead of failing.
  for (const std::optional<QString>& id :
       {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("none")),
        std::optional<QString>(QStringLiteral("nope")), std::optional<QString>(QStringLiteral("custom"))})
    EXPECT_EQ(meetBackgroundEffectById(id, std::nullopt), MeetBackgroundEffect::none());
  EXPECT_EQ(meetBackgroundEffectById(QStringLiteral("blur"), std::nullopt).kind, MeetBackgroundEffectKind::blur);
  EXPECT_EQ(meetBackgroundEffectById(QStringLiteral("conference-city"), std::nullopt).label, QStringLiteral("Conference room"));
  const auto custom = meetBackgroundEffectById(QStringLiteral("custom"), MeetCustomBackground{QStringLiteral("file:///tmp/me.png")});
  EXPECT_EQ(custom.file, QStringLiteral("file:///tmp/me.png"));
  EXPECT_TRUE(custom.custom);
  // Equality ignores the label: the same picture under another name is still the same effect.
  auto relabelled = custom;
  relabelled.label = QStringLiteral("Other");
  EXPECT_EQ(relabelled, custom);
  EXPECT_EQ(meetBackgroundCatalogue().size(), 5);
}

// The native plug-in's side of the channel, recording what it was asked.
struct RecordingPlugin {
  QStringList calls;
  bool supported = true;
  // Answers every method as not implemented, ahead of failMethod; the call is still recorded.
  bool missing = false;
  QString failMethod;  // answers this method with an error
  int pendingMs = 0;   // answers after this delay

  // The channel object is local to this method, so the tests depend on the handler staying
  // registered with the engine after it is gone. The handler captures this, so the plug-in must
  // not move or die while calls can still arrive.
  void install(platform::Engine* engine) {
    platform::MethodChannel host(engine, TesmoVideoEffects::kChannel, platform::ChannelSide::host);
    host.setMethodCallHandler([this](platform::MethodCall call) -> QCoro::Task<platform::MethodResult> {
      return answer(std::move(call), this);
    });
  }
  // A static coroutine rather than a coroutine lambda: captures live in the lambda object, not in
  // the coroutine frame, and could be gone after a suspension. The call and the pointer are
  // parameters, so the frame holds its own copies.
  static QCoro::Task<platform::MethodResult> answer(platform::MethodCall call, RecordingPlugin* self) {
    const QVariantMap args = call.arguments.toMap();
    QString line = call.method;
    if (args.contains(QStringLiteral("mode"))) line += QLatin1Char(' ') + args.value(QStringLiteral("mode")).toString();
    // A picture is appended only when there is one, giving "setEffect blur" but "setEffect image
    // /tmp/me.png".
    if (!args.value(QStringLiteral("imagePath")).isNull())
      line += QLatin1Char(' ') + args.value(QStringLiteral("imagePath")).toString();
    // Recorded before any delay, so the list shows the order of arrival, and a call can be listed
    // while its answer is still pending.
    self->calls << line;
    if (self->pendingMs > 0) {
      QTimer timer;
      timer.start(self->pendingMs);
      // Resumes at the first timeout. The timer would repeat, but it is destroyed at the end of
      // this block.
      co_await timer;
    }
    if (self->missing) co_return platform::MethodResult::notImplemented();
    if (call.method == self->failMethod) co_return platform::MethodResult::error(QStringLiteral("EFFECTS"), QStringLiteral("refused"));
    if (call.method == QLatin1String("supported")) co_return platform::MethodResult::success(self->supported);
    co_return platform::MethodResult::success();
  }
};

// A camera track whose id changes when it is published anew.
struct FakeCamera : MeetCameraTrackAccess {
  bool on = true;
  QString trackId = QStringLiteral("cam-1");
  std::shared_ptr<MeetBackgroundTrackProcessor> processor;
  bool cameraEnabled() const override { return on; }
  std::optional<QString> cameraTrackId() const override { return on ? std::optional<QString>(trackId) : std::nullopt; }
  // Stores the processor before starting it, so it stays reachable through cameraProcessor() even
  // when init reports an error.
  QCoro::Task<MeetStepError> setCameraProcessor(std::shared_ptr<MeetBackgroundTrackProcessor> p) override {
    processor = p;
    co_return co_await p->init(trackId);
  }
  std::shared_ptr<MeetBackgroundTrackProcessor> cameraProcessor() const override { return processor; }
  // Mimics a republished track, which starts without a processor. The camera only drops its
  // reference and sends no detach itself.
  void newTrack(const QString& id) {
    trackId = id;
    processor.reset();
  }
};

class MeetBackgroundEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.reset(platform::Engine::create(QStringLiteral("effects-test")));
    plugin_.install(engine_.get());
    // The built-in pictures are staged into a data folder of the test's own.
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    // The hook is global, and the backend in it holds a plain pointer to this test's engine.
    setMeetBackgroundBackendHook(std::make_shared<tesmo::TesmoMeetBackgroundBackend>(engine_.get()));
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the hook does not keep a backend whose engine is
    // gone.
    setMeetBackgroundBackendHook(nullptr);
    qunsetenv("XDG_DATA_HOME");
  }
  static QString staged(const QString& name) { return tesmo::TesmoMeetBackgroundBackend::backgroundsFolder() + QLatin1Char('/') + name; }
  QTemporaryDir data_;
  std::unique_ptr<platform::Engine> engine_;
  RecordingPlugin plugin_;
  FakeCamera camera_;
};

TEST_F(MeetBackgroundEffectsTest, ChainAppliesInOrderAndReusesTheProcessor) {
  MeetBackgroundEffects effects(&camera_);
  // Before the probe answers, setting an effect fails with the checking text.
  EXPECT_EQ(testenv::run(effects.setBackgroundEffect(meetBackgroundCatalogue()[0])),
            QStringLiteral("Checking background effects\u2026"));
  testenv::run(effects.probe());
  EXPECT_EQ(effects.capability(), MeetBackgroundCapability::available());

  // The delay keeps each call open for 20 ms, so the following changes really are requested while
  // an earlier one is running.
  plugin_.pendingMs = 20;
  const auto blur = meetBackgroundEffectById(QStringLiteral("blur"), std::nullopt);
  const auto office = meetBackgroundEffectById(QStringLiteral("modern-office"), std::nullopt);
  const auto mine = MeetBackgroundEffect::customFrom(QStringLiteral("file:///tmp/my%20room.png"));
  // Three quick changes run one after the other in call order; the last one wins.
  auto a = effects.setBackgroundEffect(blur);
  auto b = effects.setBackgroundEffect(office);
  auto c = effects.setBackgroundEffect(mine);
  EXPECT_FALSE(testenv::run(std::move(c)));
  EXPECT_FALSE(testenv::run(std::move(a)));
  EXPECT_FALSE(testenv::run(std::move(b)));
  // A single "attach" shows that one processor serves all three changes. The list starts with
  // "supported", so the attempt before the probe never reached the plug-in. The file URL arrives
  // as a local path with %20 decoded to a space.
  EXPECT_EQ(plugin_.calls,
            (QStringList{"supported", "attach", "setEffect blur", "setEffect image " + staged("modern_office.webp"),
                         "setEffect image /tmp/my room.png"}));
  EXPECT_EQ(effects.effect(), mine);
  EXPECT_FALSE(effects.busy());

  // A new camera track: the old processor detaches, a new one attaches and the effect returns.
  plugin_.calls.clear();
  camera_.newTrack(QStringLiteral("cam-2"));
  effects.scheduleRestore();
  // scheduleRestore() gives back nothing to wait on, so the test polls. The third call is counted
  // on arrival, possibly before its answer, so close() may meet a restore still in progress; its
  // detach must come last all the same.
  ASSERT_TRUE(testenv::waitUntil([&] { return plugin_.calls.size() == 3; }, std::chrono::seconds(30)));
  EXPECT_EQ(plugin_.calls, (QStringList{"detach", "attach", "setEffect image /tmp/my room.png"}));
  testenv::run(effects.close());
  EXPECT_EQ(plugin_.calls.last(), QStringLiteral("detach"));
}

TEST_F(MeetBackgroundEffectsTest, FailuresFallBackToNone) {
  MeetBackgroundEffects effects(&camera_);
  testenv::run(effects.probe());
  const auto blur = meetBackgroundEffectById(QStringLiteral("blur"), std::nullopt);

  // The plug-in refuses the effect: none, with the error; the processor is switched to none.
  plugin_.failMethod = QStringLiteral("setEffect");
  const MeetStepError failed = testenv::run(effects.setBackgroundEffect(blur));
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->contains(QLatin1String("refused")));
  EXPECT_EQ(effects.effect(), MeetBackgroundEffect::none());
  EXPECT_EQ(effects.error(), MeetBackgroundEffects::kApplyFailed);
  // mid(1) skips the probe's "supported". The switch to none is refused as well, since failMethod
  // matches the method and not the mode, yet the state still settles on none.
  EXPECT_EQ(plugin_.calls.mid(1), (QStringList{"attach", "setEffect blur", "setEffect none"}));

  // The next change clears the error.
  plugin_.failMethod.clear();
  EXPECT_FALSE(testenv::run(effects.setBackgroundEffect(blur)));
  EXPECT_FALSE(effects.error());

  // With the camera off the effect is only recorded; switching on applies it.
  camera_.on = false;
  plugin_.calls.clear();
  // Success here means only that the choice was remembered; the empty call list proves that
  // nothing was sent.
  EXPECT_FALSE(testenv::run(effects.setBackgroundEffect(meetBackgroundCatalogue()[1])));
  EXPECT_TRUE(plugin_.calls.isEmpty());
  camera_.on = true;
  camera_.newTrack(QStringLiteral("cam-3"));
  EXPECT_FALSE(testenv::run(effects.applyForCameraOn()));
  EXPECT_EQ(plugin_.calls.last(), "setEffect image " + staged("modern_office.webp"));

  // A failing restore after a new track: none, with the restore text.
  plugin_.failMethod = QStringLiteral("attach");
  camera_.newTrack(QStringLiteral("cam-4"));
  effects.scheduleRestore();
  // The restore has no caller to hand an error to, so the failure is visible only in error().
  ASSERT_TRUE(testenv::waitUntil([&] { return effects.error() == MeetBackgroundEffects::kRestoreFailed; }, std::chrono::seconds(30)));
  EXPECT_EQ(effects.effect(), MeetBackgroundEffect::none());
}

TEST_F(MeetBackgroundEffectsTest, Capability) {
  // A plug-in that says no: unavailable with the backend's text.
  plugin_.supported = false;
  {
    MeetBackgroundEffects effects(&camera_);
    testenv::run(effects.probe());
    EXPECT_EQ(effects.capability(), MeetBackgroundCapability::unavailableWithBackend());
    EXPECT_EQ(testenv::run(effects.setBackgroundEffect(meetBackgroundCatalogue()[0])),
              QStringLiteral("Background effects are unavailable on this computer."));
  }
  // No plug-in behind the channel: false without a log line.
  plugin_.missing = true;
  // One capture spans both backends below. The check that nothing was logged must therefore come
  // before the plug-in is made to fail.
  testenv::LogCapture log;
  // A new backend is needed for each case, because one that has been asked keeps its first answer.
  auto backend = std::make_shared<tesmo::TesmoMeetBackgroundBackend>(engine_.get());
  EXPECT_FALSE(testenv::run(backend->supported()));
  EXPECT_FALSE(log.contains(QStringLiteral("support probe failed")));
  // A plug-in error is logged and counts as false.
  plugin_.missing = false;
  plugin_.failMethod = QStringLiteral("supported");
  auto second = std::make_shared<tesmo::TesmoMeetBackgroundBackend>(engine_.get());
  EXPECT_FALSE(testenv::run(second->supported()));
  EXPECT_TRUE(log.contains(QStringLiteral("support probe failed")));
  // Asked once per backend.
  const int asked = plugin_.calls.count(QStringLiteral("supported"));
  EXPECT_FALSE(testenv::run(second->supported()));
  EXPECT_EQ(plugin_.calls.count(QStringLiteral("supported")), asked);

  // No backend at all: the Part's text, and the unsupported processor.
  setMeetBackgroundBackendHook(nullptr);
  EXPECT_EQ(meetBackgroundUnavailable(), MeetBackgroundCapability::unavailableWithoutBackend());
  // A processor is handed out even without a backend, and the failure shows only when init is run.
  const auto processor = createMeetBackgroundTrackProcessor();
  EXPECT_EQ(processor->name(), QStringLiteral("tesmo-background-effects-unavailable"));
  EXPECT_EQ(testenv::run(processor->init(QStringLiteral("t"))), QStringLiteral("Background effects are web-only."));
}

}  // namespace
