// The video-effects plug-in: the converted segmentation model against a reference run of the
// original TFLite graph, person masks and composed frames on scikit-image's picture of an
// astronaut (person kept sharp, background blurred or replaced), the processor's modes and its
// shutdown while a frame is rendered, and the "tesmo_video_effects" channel as the App calls it.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "platform/local_video_tracks.h"
#include "platform/method_channel.h"
#include "tesmo_video_effects/person_segmenter.h"
#include "tesmo_video_effects/tesmo_background_processor.h"
#include "tesmo_video_effects/tesmo_video_effects_plugin.h"
#include "tests/support/person_picture.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::video_effects::PersonSegmenter;
using tesmo::video_effects::TesmoBackgroundProcessor;
using tesmo::video_effects::TesmoVideoEffectsPlugin;

using namespace testenv::person_picture;

cv::Mat astronautRgb() {
  const cv::Mat rgb = TesmoBackgroundProcessor::decodePicture(kFile);
  if (rgb.empty()) return {};
  cv::Mat frame;
  cv::resize(rgb(kShown), frame, cv::Size(640, 360), 0, 0, cv::INTER_LINEAR);
  return frame;
}

// An I420 frame in one block, and the frame that points into it.
struct I420 {
  cv::Mat bytes;
  platform::VideoFrame frame;
  explicit I420(const cv::Mat& rgb) {
    cv::cvtColor(rgb, bytes, cv::COLOR_RGB2YUV_I420);
    frame.format = platform::VideoFrame::Format::i420;
    frame.width = rgb.cols;
    frame.height = rgb.rows;
    frame.data[0] = bytes.data;
    frame.data[1] = bytes.data + rgb.cols * rgb.rows;
    frame.data[2] = frame.data[1] + (rgb.cols / 2) * (rgb.rows / 2);
    frame.stride[0] = rgb.cols;
    frame.stride[1] = frame.stride[2] = rgb.cols / 2;
    frame.timestampNs = 123456789;
    frame.rotation = 90;
  }
};

cv::Mat lumaOf(const platform::VideoFrame& f) {
  return cv::Mat(f.height, f.width, CV_8UC1, f.data[0], size_t(f.stride[0])).clone();
}

bool modelPresent() { return PersonSegmenter::modelUsable(); }

TEST(PersonSegmentation, TheConvertedModelMatchesTheOriginalGraph) {
  ASSERT_TRUE(modelPresent()) << PersonSegmenter::defaultModelPath().toStdString();
  const cv::Mat frame = astronautRgb();
  ASSERT_FALSE(frame.empty());
  cv::Mat small;
  cv::resize(frame, small, cv::Size(PersonSegmenter::kInputWidth, PersonSegmenter::kInputHeight), 0, 0, cv::INTER_AREA);
  cv::Mat input;
  small.convertTo(input, CV_32FC3, 1.0 / 255.0);

  // The reference: the TFLite graph run operator by operator in numpy (NHWC in, NHWC out).
  QTemporaryDir dir;
  const QString in = dir.filePath(QStringLiteral("in.f32")), out = dir.filePath(QStringLiteral("out.f32"));
  std::ofstream(in.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(input.ptr<float>()), std::streamsize(input.total() * 3 * sizeof(float)));
  const QString tools = testenv::sourceDir() + QStringLiteral("/tools/selfie-model");
  QProcess reference;
  reference.start(QStringLiteral("/usr/bin/python3"),
                  {tools + QStringLiteral("/tflite_reference.py"),
                   tools + QStringLiteral("/node_modules/@mediapipe/selfie_segmentation/selfie_segmentation_landscape.tflite"), in, out});
  ASSERT_TRUE(reference.waitForFinished(120000));
  ASSERT_EQ(reference.exitCode(), 0) << reference.readAllStandardError().toStdString();
  std::vector<float> expected(size_t(PersonSegmenter::kInputWidth) * PersonSegmenter::kInputHeight);
  std::ifstream(out.toStdString(), std::ios::binary).read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size() * 4));

  // The converted model on OpenCV, NCHW.
  PersonSegmenter segmenter;
  const cv::Mat blob = cv::dnn::blobFromImage(input);
  const cv::Mat got = segmenter.forward(blob);
  ASSERT_EQ(got.total(), expected.size());
  const float* g = got.ptr<float>();
  double maxDiff = 0;
  int disagree = 0, person = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    maxDiff = std::max(maxDiff, double(std::abs(g[i] - expected[i])));
    if ((g[i] > 0.5f) != (expected[i] > 0.5f)) ++disagree;
    if (expected[i] > 0.5f) ++person;
  }
  EXPECT_LT(maxDiff, 1e-4);
  EXPECT_EQ(disagree, 0);  // the same mask on every pixel
  EXPECT_GT(person, int(expected.size() / 10));  // and there is a person in it
}

TEST(PersonSegmentation, FindsTheAstronautAndNotTheBackground) {
  ASSERT_TRUE(modelPresent());
  const cv::Mat frame = astronautRgb();
  PersonSegmenter segmenter;
  const cv::Mat small = segmenter.maskOfRgb(frame);
  ASSERT_EQ(small.size(), cv::Size(PersonSegmenter::kInputWidth, PersonSegmenter::kInputHeight));
  cv::Mat mask;
  cv::resize(small, mask, frame.size());
  EXPECT_GT(cv::mean(mask(kFace))[0], 200);
  EXPECT_LT(cv::mean(mask(kFlag))[0], 50);
  EXPECT_LT(cv::mean(mask(kShuttle))[0], 50);
  // The I420 path (what the camera delivers) finds the same.
  I420 yuv(frame);
  const cv::Mat y(360, 640, CV_8UC1, yuv.frame.data[0]), u(180, 320, CV_8UC1, yuv.frame.data[1]),
      v(180, 320, CV_8UC1, yuv.frame.data[2]);
  const cv::Mat fromI420 = segmenter.maskOfI420(y, u, v);
  cv::Mat diff;
  cv::absdiff(fromI420, small, diff);
  EXPECT_LT(cv::mean(diff)[0], 8.0);
}

TEST(BackgroundProcessor, BlurKeepsThePersonSharpAndBlursTheBackground) {
  ASSERT_TRUE(modelPresent());
  I420 input(astronautRgb());
  const cv::Mat before = lumaOf(input.frame);
  TesmoBackgroundProcessor processor;
  processor.setMode(TesmoBackgroundProcessor::blur, {});
  const platform::VideoFrame* out = processor.onFrame(input.frame);
  ASSERT_NE(out, &input.frame);
  EXPECT_EQ(out->format, platform::VideoFrame::Format::i420);
  EXPECT_EQ(out->width, 640);
  EXPECT_EQ(out->height, 360);
  EXPECT_EQ(out->timestampNs, input.frame.timestampNs);
  EXPECT_EQ(out->rotation, input.frame.rotation);
  const cv::Mat after = lumaOf(*out);
  EXPECT_GT(detail(after, kFace), 0.85 * detail(before, kFace));
  EXPECT_LT(detail(after, kFlag), 0.4 * detail(before, kFlag));
  EXPECT_LT(detail(after, kShuttle), 0.4 * detail(before, kShuttle));
}

TEST(BackgroundProcessor, PictureModeShowsThePictureOutsideThePerson) {
  ASSERT_TRUE(modelPresent());
  QTemporaryDir dir;
  // A plain dark-green picture: where it shows, the luma is that of the green.
  const QString picture = dir.filePath(QStringLiteral("green.png"));
  QImage green(800, 600, QImage::Format_RGB888);
  green.fill(QColor(20, 120, 40));
  ASSERT_TRUE(green.save(picture));
  cv::Mat greenYuv;
  cv::cvtColor(cv::Mat(2, 2, CV_8UC3, cv::Scalar(20, 120, 40)), greenYuv, cv::COLOR_RGB2YUV_I420);
  const double greenLuma = greenYuv.at<uint8_t>(0, 0);

  I420 input(astronautRgb());
  const cv::Mat before = lumaOf(input.frame);
  TesmoBackgroundProcessor processor;
  processor.setMode(TesmoBackgroundProcessor::image, picture);
  EXPECT_EQ(processor.mode(), TesmoBackgroundProcessor::image);
  EXPECT_TRUE(processor.hasPicture());
  const platform::VideoFrame* out = processor.onFrame(input.frame);
  ASSERT_NE(out, &input.frame);
  const cv::Mat after = lumaOf(*out);
  for (const cv::Rect& r : {kFlag, kShuttle}) EXPECT_NEAR(cv::mean(after(r))[0], greenLuma, 12.0);
  cv::Mat diff;
  cv::absdiff(after(kFace), before(kFace), diff);
  EXPECT_LT(cv::mean(diff)[0], 15.0);
}

TEST(BackgroundProcessor, ModesAndTheirFallbacks) {
  ASSERT_TRUE(modelPresent());
  I420 input(astronautRgb());
  const cv::Mat before = lumaOf(input.frame);
  TesmoBackgroundProcessor processor;
  // Mode 0: the very same frame comes back.
  EXPECT_EQ(processor.onFrame(input.frame), &input.frame);

  struct Case {
    const char* name;
    int mode;
    QString path;
    int storedMode;
  };
  QTemporaryDir dir;
  const QString notAPicture = dir.filePath(QStringLiteral("notes.png"));
  QFile f(notAPicture);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("this is no picture");
  f.close();
  const Case cases[] = {
      {"picture mode without a path renders blur", 2, QString(), 2},
      {"a path that names no picture turns into blur", 2, notAPicture, 1},
      {"a missing file turns into blur", 2, dir.filePath(QStringLiteral("gone.jpg")), 1},
      {"an unknown mode number is no effect", 7, QString(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    processor.setMode(c.mode, c.path);
    EXPECT_EQ(processor.mode(), c.storedMode);
    EXPECT_FALSE(processor.hasPicture());
    const platform::VideoFrame* out = processor.onFrame(input.frame);
    if (c.storedMode == 0) {
      EXPECT_EQ(out, &input.frame);
    } else {
      ASSERT_NE(out, &input.frame);
      EXPECT_LT(detail(lumaOf(*out), kFlag), 0.4 * detail(before, kFlag));
    }
  }

  // Another buffer kind passes unchanged.
  processor.setMode(TesmoBackgroundProcessor::blur, {});
  platform::VideoFrame other = input.frame;
  other.format = platform::VideoFrame::Format::other;
  EXPECT_EQ(processor.onFrame(other), &other);

  // A new camera size: new buffers, and the first frame of that size is composed.
  EXPECT_EQ(processor.poolSize(), cv::Size(640, 360));
  cv::Mat big;
  cv::resize(astronautRgb(), big, cv::Size(1280, 720));
  I420 large(big);
  const platform::VideoFrame* out = processor.onFrame(large.frame);
  ASSERT_NE(out, &large.frame);
  EXPECT_EQ(out->width, 1280);
  EXPECT_EQ(processor.poolSize(), cv::Size(1280, 720));
}

TEST(BackgroundProcessor, AspectFillCutsEquallyAndEnlarges) {
  // Three vertical bands, the middle one wide: a frame of 16:9 made from a 4:1 picture shows
  // only the middle band when the overhang is cut equally on the left and the right.
  cv::Mat wide(100, 400, CV_8UC3, cv::Scalar(255, 0, 0));
  wide(cv::Rect(100, 0, 200, 100)).setTo(cv::Scalar(0, 255, 0));
  wide(cv::Rect(300, 0, 100, 100)).setTo(cv::Scalar(0, 0, 255));
  const cv::Mat filled = TesmoBackgroundProcessor::aspectFilled(wide, cv::Size(640, 360));
  ASSERT_EQ(filled.size(), cv::Size(640, 360));
  EXPECT_EQ(filled.at<cv::Vec3b>(180, 0), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(filled.at<cv::Vec3b>(180, 639), cv::Vec3b(0, 255, 0));
  // A tall picture: top and bottom bands are cut equally.
  cv::Mat tall(400, 100, CV_8UC3, cv::Scalar(255, 0, 0));
  tall(cv::Rect(0, 100, 100, 200)).setTo(cv::Scalar(0, 255, 0));
  tall(cv::Rect(0, 300, 100, 100)).setTo(cv::Scalar(0, 0, 255));
  const cv::Mat filledTall = TesmoBackgroundProcessor::aspectFilled(tall, cv::Size(640, 360));
  EXPECT_EQ(filledTall.at<cv::Vec3b>(0, 320), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(filledTall.at<cv::Vec3b>(359, 320), cv::Vec3b(0, 255, 0));
  // A small picture is enlarged to cover the frame.
  const cv::Mat tiny(9, 16, CV_8UC3, cv::Scalar(10, 20, 30));
  const cv::Mat big = TesmoBackgroundProcessor::aspectFilled(tiny, cv::Size(640, 360));
  ASSERT_EQ(big.size(), cv::Size(640, 360));
  EXPECT_EQ(big.at<cv::Vec3b>(359, 639), cv::Vec3b(10, 20, 30));
}

TEST(BackgroundProcessor, PicturesAreDecodedWithinLimits) {
  QTemporaryDir dir;
  // A PNG whose header claims 30000 x 30000 pixels is refused before it is decoded.
  QImage header(1, 1, QImage::Format_RGB888);
  header.fill(Qt::white);
  const QString small = dir.filePath(QStringLiteral("small.png"));
  ASSERT_TRUE(header.save(small));
  QFile file(small);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray png = file.readAll();
  file.close();
  // IHDR width and height (big-endian, at bytes 16 and 20).
  const char claim[4] = {0, 0, 0x75, 0x30};
  png.replace(16, 4, claim, 4);
  png.replace(20, 4, claim, 4);
  const QString huge = dir.filePath(QStringLiteral("huge.png"));
  QFile out(huge);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(png);
  out.close();
  EXPECT_TRUE(TesmoBackgroundProcessor::decodePicture(huge).empty());
  // A large ordinary picture is kept no larger than needed.
  QImage large(3000, 1500, QImage::Format_RGB888);
  large.fill(Qt::gray);
  const QString largePath = dir.filePath(QStringLiteral("large.jpg"));
  ASSERT_TRUE(large.save(largePath));
  const cv::Mat decoded = TesmoBackgroundProcessor::decodePicture(largePath);
  EXPECT_EQ(decoded.cols, TesmoBackgroundProcessor::kPictureKeepSide);
  EXPECT_EQ(decoded.rows, TesmoBackgroundProcessor::kPictureKeepSide / 2);
}

// Detaching while the frame thread renders: shutdown only flags, the frame in flight finishes
// with its buffers, and the buffers it returned stay readable; after that frames pass untouched,
// also after a later setMode.
TEST(BackgroundProcessor, ShutdownDuringAFrameFreesNothingTheFrameUses) {
  ASSERT_TRUE(modelPresent());
  I420 input(astronautRgb());
  auto track = std::make_shared<platform::LocalVideoTrack>();
  auto processor = std::make_shared<TesmoBackgroundProcessor>();
  processor->setMode(TesmoBackgroundProcessor::blur, {});
  track->addProcessor(processor);
  std::weak_ptr<TesmoBackgroundProcessor> weak = processor;

  std::atomic<int> composed{0};
  std::atomic<bool> stop{false};
  std::thread frames([&] {
    // Each frame is a fresh copy, as the camera delivers them.
    while (!stop) {
      cv::Mat copy = input.bytes.clone();
      platform::VideoFrame f = input.frame;
      f.data[0] = copy.data;
      f.data[1] = copy.data + 640 * 360;
      f.data[2] = f.data[1] + 320 * 180;
      if (track->process(f)) {
        // What the processor handed back was copied out whole.
        EXPECT_LT(detail(cv::Mat(360, 640, CV_8UC1, f.data[0]), kFlag), 0.4 * detail(lumaOf(input.frame), kFlag));
        ++composed;
      }
    }
  });
  ASSERT_TRUE(testenv::waitUntil([&] { return composed >= 2; }, std::chrono::seconds(60)));
  // The plug-in's detach: off the track, then shut down, while frames keep coming.
  track->removeProcessor(processor);
  processor->shutdown();
  EXPECT_EQ(processor->poolSize(), cv::Size(640, 360));  // the buffers are still there
  processor->setMode(TesmoBackgroundProcessor::blur, {});
  EXPECT_EQ(processor->onFrame(input.frame), &input.frame);
  processor.reset();
  stop = true;
  frames.join();
  // Freed once nobody holds it (the frame thread's copy went with its last frame).
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(track->processorCount(), 0);
}

// ----- the channel -----
class VideoEffectsChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.reset(platform::Engine::create(QStringLiteral("effects-channel")));
    plugin_ = TesmoVideoEffectsPlugin::registerOn(*engine_);
    track_ = std::make_shared<platform::LocalVideoTrack>();
    platform::LocalMediaTracks::instance().addVideoTrack(QStringLiteral("cam-1"), track_);
    platform::LocalMediaTracks::instance().addVideoTrack(QStringLiteral("cam-2"), std::make_shared<platform::LocalVideoTrack>());
  }
  void TearDown() override {
    TesmoVideoEffectsPlugin::setSupportedOverride(std::nullopt);
    platform::LocalMediaTracks::instance().remove(QStringLiteral("cam-1"));
    platform::LocalMediaTracks::instance().remove(QStringLiteral("cam-2"));
  }
  platform::MethodResult call(const QString& method, const QVariant& args = {}, platform::Engine* engine = nullptr) {
    platform::MethodChannel channel(engine ? engine : engine_.get(), TesmoVideoEffectsPlugin::kChannel);
    return testenv::run(channel.invokeMethod(method, args));
  }
  static QVariantMap args(const QString& trackId, const QVariant& mode = {}, const QVariant& path = {}) {
    QVariantMap m{{QStringLiteral("trackId"), trackId}};
    if (mode.isValid()) m.insert(QStringLiteral("mode"), mode);
    if (path.isValid()) m.insert(QStringLiteral("imagePath"), path);
    return m;
  }
  std::unique_ptr<platform::Engine> engine_;
  TesmoVideoEffectsPlugin* plugin_ = nullptr;
  std::shared_ptr<platform::LocalVideoTrack> track_;
};

TEST_F(VideoEffectsChannel, AttachSwitchAndDetach) {
  ASSERT_TRUE(modelPresent());
  EXPECT_EQ(call(QStringLiteral("supported")).value, QVariant(true));

  // Errors are answers with their codes and fixed messages.
  struct Refusal {
    const char* method;
    QVariant arguments;
    const char* code;
    QString message;
  };
  const Refusal refusals[] = {
      {"setEffect", args(QStringLiteral("cam-1"), QStringLiteral("blur")), "not_attached", TesmoVideoEffectsPlugin::kNotAttachedMessage},
      {"attach", args(QStringLiteral("no-such-track")), "no_track", TesmoVideoEffectsPlugin::kNoTrackMessage},
      {"attach", args(QString()), "no_track", TesmoVideoEffectsPlugin::kNoTrackMessage},
      {"attach", QVariant(QStringLiteral("not a map")), "no_track", TesmoVideoEffectsPlugin::kNoTrackMessage},
      {"setEffect", QVariant(42), "not_attached", TesmoVideoEffectsPlugin::kNotAttachedMessage},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.method);
    const auto result = call(QString::fromLatin1(r.method), r.arguments);
    EXPECT_EQ(result.kind, platform::MethodResult::Kind::error);
    EXPECT_EQ(result.errorCode, QString::fromLatin1(r.code));
    EXPECT_EQ(result.errorMessage, r.message);
    EXPECT_TRUE(result.errorDetails.isNull());
  }
  EXPECT_EQ(call(QStringLiteral("detach"), args(QStringLiteral("cam-1"))).kind, platform::MethodResult::Kind::success);
  EXPECT_EQ(call(QStringLiteral("transform")).kind, platform::MethodResult::Kind::notImplemented);

  // Attach, switch modes (exact names only), attach again: one processor on the track, at 0.
  ASSERT_TRUE(call(QStringLiteral("attach"), args(QStringLiteral("cam-1"))).isSuccess());
  const auto first = plugin_->processor(QStringLiteral("cam-1"));
  ASSERT_TRUE(first);
  EXPECT_EQ(track_->processorCount(), 1);
  const std::pair<QVariant, int> modes[] = {{QStringLiteral("blur"), 1}, {QStringLiteral("Blur"), 0}, {QStringLiteral("image"), 2},
                                            {QStringLiteral("none"), 0}, {QVariant(), 0},              {QVariant(1), 0}};
  for (const auto& [mode, number] : modes) {
    ASSERT_TRUE(call(QStringLiteral("setEffect"), args(QStringLiteral("cam-1"), mode.isValid() ? mode : QVariant::fromValue(nullptr))).isSuccess());
    EXPECT_EQ(first->mode(), number) << mode.toString().toStdString();
  }
  ASSERT_TRUE(call(QStringLiteral("setEffect"), args(QStringLiteral("cam-1"), QStringLiteral("blur"))).isSuccess());
  // An id with no track leaves the attached processor alone.
  EXPECT_EQ(call(QStringLiteral("attach"), args(QStringLiteral("gone"))).errorCode, QStringLiteral("no_track"));
  ASSERT_TRUE(call(QStringLiteral("attach"), args(QStringLiteral("cam-1"))).isSuccess());
  const auto second = plugin_->processor(QStringLiteral("cam-1"));
  EXPECT_NE(second, first);
  EXPECT_TRUE(first->isShutDown());
  EXPECT_EQ(second->mode(), 0);
  EXPECT_EQ(track_->processorCount(), 1);

  // Detach takes it off the track and shuts it down; a track the media engine dropped meanwhile
  // still gets its processor shut down.
  ASSERT_TRUE(call(QStringLiteral("detach"), args(QStringLiteral("cam-1"))).isSuccess());
  EXPECT_TRUE(second->isShutDown());
  EXPECT_EQ(track_->processorCount(), 0);
  ASSERT_TRUE(call(QStringLiteral("attach"), args(QStringLiteral("cam-2"))).isSuccess());
  const auto third = plugin_->processor(QStringLiteral("cam-2"));
  platform::LocalMediaTracks::instance().remove(QStringLiteral("cam-2"));
  ASSERT_TRUE(call(QStringLiteral("detach"), args(QStringLiteral("cam-2"))).isSuccess());
  EXPECT_TRUE(third->isShutDown());
  EXPECT_EQ(plugin_->processorCount(), 0);
}

TEST_F(VideoEffectsChannel, EachEngineHasItsOwnProcessorsAndUnsupportedRefusesAttach) {
  ASSERT_TRUE(modelPresent());
  std::unique_ptr<platform::Engine> other(platform::Engine::create(QStringLiteral("effects-channel-2")));
  auto* otherPlugin = TesmoVideoEffectsPlugin::registerOn(*other);
  ASSERT_TRUE(call(QStringLiteral("attach"), args(QStringLiteral("cam-1"))).isSuccess());
  // The second engine's channel cannot reach the first engine's processor.
  EXPECT_EQ(call(QStringLiteral("setEffect"), args(QStringLiteral("cam-1"), QStringLiteral("blur")), other.get()).errorCode,
            QStringLiteral("not_attached"));
  EXPECT_EQ(otherPlugin->processorCount(), 0);
  EXPECT_EQ(plugin_->processorCount(), 1);

  TesmoVideoEffectsPlugin::setSupportedOverride(false);
  EXPECT_EQ(call(QStringLiteral("supported")).value, QVariant(false));
  const auto refused = call(QStringLiteral("attach"), args(QStringLiteral("cam-1")));
  EXPECT_EQ(refused.errorCode, QStringLiteral("unsupported"));
  EXPECT_EQ(refused.errorMessage, TesmoVideoEffectsPlugin::kUnsupportedMessage);
  EXPECT_FALSE(refused.errorMessage.contains(QLatin1String("macOS")));
  EXPECT_EQ(plugin_->processorCount(), 1);  // nothing changed
}

}  // namespace
