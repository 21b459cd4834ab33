#pragma once
// A camera picture of a person for the background-effect tests: the top 512 x 288 of
// scikit-image's astronaut (her face, the flag and the shuttle model behind her) shown at the
// camera's 640 x 360, regions of it, and a measure of how much fine detail a region holds.
#include <QString>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace testenv::person_picture {

inline const QString kFile = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");
// What of the file the camera shows (x, y, width, height in the file's pixels).
inline const cv::Rect kShown(0, 0, 512, 288);
// Regions of the 640 x 360 frame: her face, and two busy parts of the background.
inline const cv::Rect kFace(218, 37, 144, 188);
inline const cv::Rect kFlag(0, 0, 87, 225);
inline const cv::Rect kShuttle(462, 25, 113, 287);

// The mean local standard deviation of the luma in 5 x 5 windows.
inline double detail(const cv::Mat& luma, const cv::Rect& region) {
  cv::Mat f;
  luma(region).convertTo(f, CV_32F);
  cv::Mat mean, sq;
  cv::blur(f, mean, cv::Size(5, 5));
  cv::blur(f.mul(f), sq, cv::Size(5, 5));
  cv::Mat var = sq - mean.mul(mean);
  cv::max(var, 0, var);
  cv::sqrt(var, var);
  return cv::mean(var)[0];
}

}  // namespace testenv::person_picture
