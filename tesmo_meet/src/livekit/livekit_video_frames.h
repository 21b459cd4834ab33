#pragma once
// Frames that leave a GStreamer pipeline for the screen: the size a pad's caps name and a 32-bit
// frame copied into an image of its own.
#include <gst/gst.h>

#include <QImage>
#include <QSize>

namespace tesmo::meet::livekit {

// The frame size a pad's caps name (empty when none).
QSize frameSizeOf(GstPad* pad);
// A frame of 32-bit pixels as an image of its own (null when it cannot be read).
QImage imageOf(GstBuffer* buffer, QSize size);

}  // namespace tesmo::meet::livekit
