#pragma once
// Person segmentation of camera frames: MediaPipe's landscape selfie-segmentation model
// (converted to ONNX at build time) on OpenCV's dnn module. The mask is computed at the model's
// size (256 x 144) and scaled up by the caller.
#include <QString>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace tesmo::video_effects {

class PersonSegmenter {
 public:
  static constexpr int kInputWidth = 256;
  static constexpr int kInputHeight = 144;

  // The model file beside this library (video_effects/selfie_segmentation_landscape.onnx).
  static QString defaultModelPath();
  // Whether the model can be loaded here (checked once per process).
  static bool modelUsable();

  // Loads the model; check ready() before use.
  explicit PersonSegmenter(const QString& modelPath = defaultModelPath());
  bool ready() const { return ready_; }

  // The person mask of an RGB picture (8-bit, 3 channels, any size; it is scaled to the model's
  // input): kInputHeight x kInputWidth, 8-bit, 255 where a person is. Empty on failure.
  cv::Mat maskOfRgb(const cv::Mat& rgb);
  // The same for the three planes of an I420 frame (Y at full size, U and V at half size).
  cv::Mat maskOfI420(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v);
  // The model's raw output (probabilities, 32-bit float) for an input that already has the
  // model's size: 1 x 3 x H x W, RGB in [0, 1].
  cv::Mat forward(const cv::Mat& blob);

 private:
  cv::Mat maskOfModelSizedRgb(const cv::Mat& rgb);

  cv::dnn::Net net_;
  bool ready_ = false;
  cv::Mat smallI420_;
  cv::Mat smallRgb_;
  cv::Mat blob_;
};

// OpenCV runs on the calling thread only: the frame thread is the one core the effect gets.
void useOneOpenCvThread();

}  // namespace tesmo::video_effects
