#pragma once
// Frames that leave a GStreamer pipeline for the screen: the size a pad's caps name and a 32-bit
// frame copied into an image of its own.
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QImage>
#include <QSize>
#include <memory>

namespace platform {
class LocalVideoTrack;
}

namespace tesmo::meet::livekit {

// Runs the processors of a local video track (background effects) over an I420 frame passing a
// pad, in place; other layouts and a track without processors pass untouched. A buffer probe's
// body, on the streaming thread.
void processLocalVideoFrame(GstPad* pad, GstPadProbeInfo* info, const std::shared_ptr<platform::LocalVideoTrack>& track);

// The frame size a pad's caps name (empty when none).
QSize frameSizeOf(GstPad* pad);
// A frame of 32-bit pixels as an image of its own (null when it cannot be read).
QImage imageOf(GstBuffer* buffer, QSize size);

// Decoded frames of a stream as they leave the decoder (any raw layout, usually I420), turned
// into 32-bit images only when asked: a stream nobody views is never converted. The conversion
// is videoconvert's own (GStreamer's video converter with its default settings). One streaming
// thread uses an instance; it follows the pad's caps when they change.
class DecodedFrames {
 public:
  DecodedFrames() = default;
  ~DecodedFrames();
  DecodedFrames(const DecodedFrames&) = delete;
  DecodedFrames& operator=(const DecodedFrames&) = delete;

  // Reads the caps of the pad the frames arrive on; answers the frame size (empty when the caps
  // name no raw video).
  QSize follow(GstPad* pad);
  // The frame as an image of its own in QImage::Format_RGB32 (null when it cannot be read).
  QImage imageOf(GstBuffer* buffer);

 private:
  GstCaps* caps_ = nullptr;
  bool valid_ = false;
  GstVideoInfo in_{};
  GstVideoInfo out_{};
  GstVideoConverter* converter_ = nullptr;
};

}  // namespace tesmo::meet::livekit
