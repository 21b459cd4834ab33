// The video-effects plug-in as the program links it: OpenCV and the segmentation model come in
// only when the App first asks about effects, and then the channel works as before.
#include <QFile>
#include <gtest/gtest.h>

#include "platform/local_video_tracks.h"
#include "platform/method_channel.h"
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::video_effects::TesmoVideoEffectsPlugin;

// Whether a library whose file name contains `part` is mapped into this process.
bool mapped(const char* part) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  return maps.readAll().contains(part);
}

TEST(VideoEffectsLoading, OpenCvComesInWhenEffectsAreFirstAskedAbout) {
  std::unique_ptr<platform::Engine> engine(platform::Engine::create(QStringLiteral("effects-loading")));
  TesmoVideoEffectsPlugin::registerOn(*engine);
  const auto call = [&](const QString& method, const QVariant& args = {}) {
    platform::MethodChannel channel(engine.get(), TesmoVideoEffectsPlugin::kChannel);
    return testenv::run(channel.invokeMethod(method, args));
  };
  // Registered, nothing asked yet: no OpenCV, no processing library.
  EXPECT_FALSE(mapped("libopencv_"));
  EXPECT_FALSE(mapped("libtesmo_video_effects_cv"));
  EXPECT_EQ(call(QStringLiteral("transform")).kind, platform::MethodResult::Kind::notImplemented);
  EXPECT_FALSE(mapped("libopencv_"));

  // The first question loads them; the model works.
  EXPECT_EQ(call(QStringLiteral("supported")).value, QVariant(true));
  EXPECT_TRUE(mapped("libtesmo_video_effects_cv"));
  EXPECT_TRUE(mapped("libopencv_dnn"));

  // A processor made by the loaded library goes on the track, switches and leaves it again.
  auto track = std::make_shared<platform::LocalVideoTrack>();
  platform::LocalMediaTracks::instance().addVideoTrack(QStringLiteral("cam-load"), track);
  const QVariantMap args{{QStringLiteral("trackId"), QStringLiteral("cam-load")}};
  ASSERT_TRUE(call(QStringLiteral("attach"), args).isSuccess());
  EXPECT_EQ(track->processorCount(), 1);
  QVariantMap blur = args;
  blur.insert(QStringLiteral("mode"), QStringLiteral("blur"));
  EXPECT_TRUE(call(QStringLiteral("setEffect"), blur).isSuccess());
  EXPECT_TRUE(call(QStringLiteral("detach"), args).isSuccess());
  EXPECT_EQ(track->processorCount(), 0);
  platform::LocalMediaTracks::instance().remove(QStringLiteral("cam-load"));
}

}  // namespace
