#include "tesmo_meet/src/livekit/livekit_video_frames.h"

namespace tesmo::meet::livekit {

QSize frameSizeOf(GstPad* pad) {
  int width = 0, height = 0;
  if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    gst_caps_unref(caps);
  }
  return {width, height};
}

QImage imageOf(GstBuffer* buffer, QSize size) {
  GstMapInfo map;
  if (size.isEmpty() || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
  QImage frame = QImage(map.data, size.width(), size.height(), int(map.size) / size.height(), QImage::Format_RGB32).copy();
  gst_buffer_unmap(buffer, &map);
  return frame;
}

}  // namespace tesmo::meet::livekit
