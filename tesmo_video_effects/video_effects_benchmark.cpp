// The background effect's cost per camera frame (Google Benchmark, run by hand):
//
//   build/bin/video_effects_benchmark [PICTURE]
//
// A 640 x 360 I420 frame made from a picture of a person (scikit-image's astronaut by default)
// goes through the processor as the media engine's frame thread hands it over, segmentation
// included; OpenCV runs on the calling thread only, as in the program. The segmentation alone
// is measured too.
#include <QCoreApplication>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "tesmo_video_effects/person_segmenter.h"
#include "tesmo_video_effects/tesmo_background_processor.h"

using tesmo::video_effects::PersonSegmenter;
using tesmo::video_effects::TesmoBackgroundProcessor;

namespace {

QString gPicture = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");

// The picture cut to 16:9 and scaled to 640 x 360, as I420 in one block.
cv::Mat cameraFrame() {
  cv::Mat rgb = TesmoBackgroundProcessor::decodePicture(gPicture);
  if (rgb.empty()) return {};
  const int h = std::min(rgb.rows, rgb.cols * 9 / 16);
  cv::Mat cut = rgb(cv::Rect(0, (rgb.rows - h) / 2, rgb.cols, h));
  cv::Mat scaled;
  cv::resize(cut, scaled, cv::Size(640, 360), 0, 0, cv::INTER_AREA);
  cv::Mat i420;
  cv::cvtColor(scaled, i420, cv::COLOR_RGB2YUV_I420);
  return i420;
}

platform::VideoFrame frameOf(cv::Mat& i420, int width, int height) {
  platform::VideoFrame f;
  f.format = platform::VideoFrame::Format::i420;
  f.width = width;
  f.height = height;
  f.data[0] = i420.data;
  f.data[1] = i420.data + width * height;
  f.data[2] = f.data[1] + (width / 2) * (height / 2);
  f.stride[0] = width;
  f.stride[1] = f.stride[2] = width / 2;
  return f;
}

void runEffect(benchmark::State& state, int mode) {
  cv::Mat i420 = cameraFrame();
  if (i420.empty()) {
    state.SkipWithError("the picture cannot be read");
    return;
  }
  if (!TesmoBackgroundProcessor::isSupported()) {
    state.SkipWithError("the segmentation model is missing");
    return;
  }
  TesmoBackgroundProcessor processor;
  processor.setMode(mode, mode == TesmoBackgroundProcessor::image ? gPicture : QString());
  platform::VideoFrame frame = frameOf(i420, 640, 360);
  for (auto _ : state) {
    const platform::VideoFrame* out = processor.onFrame(frame);
    benchmark::DoNotOptimize(out);
    if (out == &frame) {
      state.SkipWithError("the frame was not composed");
      break;
    }
  }
}

void BM_Blur640x360(benchmark::State& state) { runEffect(state, TesmoBackgroundProcessor::blur); }
void BM_Picture640x360(benchmark::State& state) { runEffect(state, TesmoBackgroundProcessor::image); }

void BM_SegmentationOnly(benchmark::State& state) {
  cv::Mat i420 = cameraFrame();
  PersonSegmenter segmenter;
  if (i420.empty() || !segmenter.ready()) {
    state.SkipWithError("the picture or the model is missing");
    return;
  }
  const cv::Mat y(360, 640, CV_8UC1, i420.data);
  const cv::Mat u(180, 320, CV_8UC1, i420.data + 640 * 360);
  const cv::Mat v(180, 320, CV_8UC1, i420.data + 640 * 360 + 320 * 180);
  for (auto _ : state) benchmark::DoNotOptimize(segmenter.maskOfI420(y, u, v));
}

BENCHMARK(BM_Blur640x360)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Picture640x360)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SegmentationOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (argc > 1 && QFileInfo(QString::fromLocal8Bit(argv[1])).isFile()) gPicture = QString::fromLocal8Bit(argv[1]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
