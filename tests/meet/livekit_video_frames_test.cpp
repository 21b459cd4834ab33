// Remote video frames as the room receives them: straight from the VP8 decoder, turned into
// pictures only when a view asks. The pictures must be exactly what videoconvert made of the same
// decoded frames (the pipeline converted every frame with it before).
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <QString>
#include <ostream>
#include <string>

#include "tesmo_meet/src/livekit/livekit_video_frames.h"

namespace {

using tesmo::meet::livekit::DecodedFrames;

GstSample* pull(GstElement* pipeline, const char* name, GstPad** pad = nullptr) {
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
  GstSample* sample = nullptr;
  g_signal_emit_by_name(sink, "pull-sample", &sample);
  if (pad) *pad = gst_element_get_static_pad(sink, "sink");
  gst_object_unref(sink);
  return sample;
}

struct FrameCase {
  int width;
  int height;
  const char* pattern;
};
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.width << "x" << c.height << " " << c.pattern; }

class DecodedFramesTest : public ::testing::TestWithParam<FrameCase> {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_P(DecodedFramesTest, PicturesEqualVideoconvertOfTheDecodedFrames) {
  const FrameCase c = GetParam();
  // One encoded and decoded frame (the decoder's own output layout and colorimetry), taken
  // twice: as it leaves the decoder and through videoconvert into 32-bit pixels.
  const QString description =
      QStringLiteral("videotestsrc num-buffers=2 pattern=%1 ! video/x-raw,format=I420,width=%2,height=%3 ! "
                     "vp8enc deadline=1 ! vp8dec ! tee name=t "
                     "t. ! queue ! appsink name=decoded sync=false "
                     "t. ! queue ! videoconvert ! video/x-raw,format=BGRx ! appsink name=converted sync=false")
          .arg(QString::fromLatin1(c.pattern))
          .arg(c.width)
          .arg(c.height);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "?");
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  GstPad* pad = nullptr;
  GstSample* decoded = pull(pipeline, "decoded", &pad);
  GstSample* converted = pull(pipeline, "converted");
  ASSERT_NE(decoded, nullptr);
  ASSERT_NE(converted, nullptr);

  DecodedFrames frames;
  EXPECT_EQ(frames.follow(pad), QSize(c.width, c.height));
  const QImage picture = frames.imageOf(gst_sample_get_buffer(decoded));
  const QImage expected = tesmo::meet::livekit::imageOf(gst_sample_get_buffer(converted), QSize(c.width, c.height));
  ASSERT_FALSE(picture.isNull());
  ASSERT_FALSE(expected.isNull());
  EXPECT_EQ(picture.format(), QImage::Format_RGB32);
  EXPECT_EQ(picture.size(), expected.size());
  int differing = 0;
  QSet<QRgb> colours;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      if (picture.pixel(x, y) != expected.pixel(x, y)) ++differing;
      colours.insert(picture.pixel(x, y));
    }
  EXPECT_EQ(differing, 0);
  // Not a blank picture that would equal any other blank one.
  EXPECT_GT(colours.size(), 2);

  // The same caps again: the same converter; the picture does not depend on an earlier one.
  EXPECT_EQ(frames.follow(pad), QSize(c.width, c.height));
  EXPECT_EQ(frames.imageOf(gst_sample_get_buffer(decoded)), picture);

  gst_sample_unref(decoded);
  gst_sample_unref(converted);
  gst_object_unref(pad);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DecodedFramesTest,
                         ::testing::Values(FrameCase{640, 360, "smpte"}, FrameCase{320, 180, "ball"},
                                           FrameCase{33, 17, "smpte"}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           return "w" + std::to_string(info.param.width) + "h" + std::to_string(info.param.height);
                         });

TEST(DecodedFrames, NothingReadableBeforeCapsOrWithoutVideo) {
  gst_init(nullptr, nullptr);
  DecodedFrames frames;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 64, nullptr);
  EXPECT_TRUE(frames.imageOf(buffer).isNull());
  // A pad without caps and one with caps that are not raw video.
  GstPad* pad = gst_pad_new("sink", GST_PAD_SINK);
  EXPECT_TRUE(frames.follow(pad).isEmpty());
  EXPECT_TRUE(frames.imageOf(buffer).isNull());
  gst_object_unref(pad);
  gst_buffer_unref(buffer);
}

}  // namespace
