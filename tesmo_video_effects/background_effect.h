#pragma once
// What the channel plug-in needs of a background processor, and the entry points of the library
// that makes them (libtesmo_video_effects_cv.so, with OpenCV and the segmentation model). The
// plug-in loads that library only when effects are first asked about, so a program that never
// uses them neither loads nor relocates OpenCV.
#include <QString>

#include "platform/local_video_tracks.h"

namespace tesmo::video_effects {

class BackgroundEffect : public platform::VideoFrameProcessor {
 public:
  // Main thread: 0 no effect, 1 blur, 2 the picture at imagePath.
  virtual void setMode(int mode, const QString& imagePath) = 0;
  // Main thread. Final: frames pass untouched from now on.
  virtual void shutdown() = 0;
};

}  // namespace tesmo::video_effects

// The processing library's C entry points.
extern "C" {
// Whether effects work here (the segmentation model loads).
bool tesmo_video_effects_supported();
// A new background processor, owned by the caller.
tesmo::video_effects::BackgroundEffect* tesmo_video_effects_new_processor();
}
