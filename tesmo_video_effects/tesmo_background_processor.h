#pragma once
// The background processor of one camera track: finds the person in every frame, keeps them,
// and lays them over a blurred copy of the frame or over a chosen picture. The channel plug-in
// switches its mode on the main thread; the media engine runs every frame of the track through
// onFrame on its frame thread.
//
// Buffers: the frame path owns everything it renders with (the segmenter, the output buffers,
// the scaled picture). shutdown only sets a flag, so a frame that is being rendered at that
// moment finishes with its buffers intact; they are freed with the processor, after it has left
// the track and the last frame that held it is done.
#include <QString>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/local_video_tracks.h"
#include "tesmo_video_effects/background_effect.h"

namespace tesmo::video_effects {

class PersonSegmenter;

class TesmoBackgroundProcessor : public BackgroundEffect {
 public:
  enum Mode : int { none = 0, blur = 1, image = 2 };
  static constexpr double kBlurSigma = 18.0;
  // The blur runs on a copy this many times smaller (then scaled up again).
  static constexpr int kBlurReduction = 4;
  // Pictures larger than this are refused (a picture is decoded at most this large).
  static constexpr qint64 kMaxPicturePixels = 40'000'000;
  static constexpr int kMaxPictureSide = 16384;
  // A picture is kept no larger than this on its longer side (the camera is 640 x 360).
  static constexpr int kPictureKeepSide = 1920;

  // Whether background effects work here: the segmentation model loads.
  static bool isSupported();
  // A picture file as RGB (8-bit, 3 channels), decoded with the size limits above and made
  // upright; empty when the file is no readable picture or too large.
  static cv::Mat decodePicture(const QString& path);

  // A picture scaled to cover `size` with its aspect ratio kept, centred, what overhangs on one
  // axis cut equally on both sides (RGB in, RGB out).
  static cv::Mat aspectFilled(const cv::Mat& picture, cv::Size size);

  TesmoBackgroundProcessor();
  ~TesmoBackgroundProcessor() override;

  // Main thread. Mode 2 with a path opens the picture (before the lock); a picture that cannot
  // be opened makes it blur. Mode 2 without a path renders blur too.
  void setMode(int mode, const QString& imagePath) override;
  // Main thread. Final: frames pass untouched from now on, also after a later setMode.
  void shutdown() override;

  int mode() const;
  bool hasPicture() const;
  bool isShutDown() const;

  // Frame thread.
  const platform::VideoFrame* onFrame(const platform::VideoFrame& frame) override;

  // The size of the output buffers now held (0 x 0 before the first composed frame).
  cv::Size poolSize() const { return poolSize_; }

 private:
  struct Output {
    std::vector<uint8_t> bytes;
    platform::VideoFrame frame;
  };
  bool render(const platform::VideoFrame& in, int mode, const std::shared_ptr<const cv::Mat>& picture, Output& out);
  Output* outputFor(int width, int height);
  void fillPicture(const std::shared_ptr<const cv::Mat>& picture, int width, int height);
  void blurPlane(const cv::Mat& plane, double sigma, cv::Mat& out, cv::Mat& reduced);

  mutable std::mutex stateLock_;  // guards mode_, background_, shutdown_
  int mode_ = none;
  std::shared_ptr<const cv::Mat> background_;
  bool shutdown_ = false;

  // The frame path's own state.
  std::unique_ptr<PersonSegmenter> segmenter_;
  std::vector<Output> pool_;
  size_t nextOutput_ = 0;
  cv::Size poolSize_;
  cv::Mat maskY_, maskUV_;
  cv::Mat backY_, backU_, backV_;
  cv::Mat reduced_;
  // The picture scaled to the frame (as I420 planes) and what it was made from.
  std::weak_ptr<const cv::Mat> filledFrom_;
  cv::Size filledSize_;
  cv::Mat filledI420_;
};

}  // namespace tesmo::video_effects
