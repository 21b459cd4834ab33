/*
 * Moves raw video between GStreamer buffers and the application: local I420 frames are handed to a
 * track's processors in place, and decoded frames become QImages. For decoded video,
 * DecodedFrames::follow() must see the pad's caps before imageOf() is called, since it fills the
 * formats that imageOf() relies on. The converter is created by the first frame that needs it and
 * reused until the caps change.
 */
#include "tesmo_meet/src/livekit/livekit_video_frames.h"

#include "platform/local_video_tracks.h"

namespace tesmo::meet::livekit {

// Gives 0 by 0 before caps are negotiated; a missing field leaves its 0 untouched.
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

void processLocalVideoFrame(GstPad* pad, GstPadProbeInfo* info, const std::shared_ptr<platform::LocalVideoTrack>& track) {
  if (!track || !track->hasProcessors()) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  GstVideoInfo video;
  const bool known = caps && gst_video_info_from_caps(&video, caps);
  if (caps) gst_caps_unref(caps);
  if (!known || GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_I420) return;
  // This may copy the buffer and give up the old reference, so the probe must get the new pointer
  // at once, even if mapping fails below.
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstVideoFrame mapped;
  if (!gst_video_frame_map(&mapped, &video, buffer, GST_MAP_READWRITE)) return;
  platform::VideoFrame frame;
  frame.format = platform::VideoFrame::Format::i420;
  frame.width = GST_VIDEO_FRAME_WIDTH(&mapped);
  frame.height = GST_VIDEO_FRAME_HEIGHT(&mapped);
  // I420 has three planes, each with its own stride.
  for (int p = 0; p < 3; ++p) {
    frame.data[p] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, p));
    frame.stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, p);
  }
  frame.timestampNs = GST_BUFFER_PTS_IS_VALID(buffer) ? qint64(GST_BUFFER_PTS(buffer)) : 0;
  // The frame points into the mapped buffer, so changes land there directly and the pointers are
  // valid only until the unmap.
  track->process(frame);
  gst_video_frame_unmap(&mapped);
}

QImage imageOf(GstBuffer* buffer, QSize size) {
  GstMapInfo map;
  if (size.isEmpty() || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
  // The stride is derived from the buffer: 1228800 bytes at 640 by 480 give 2560 per line. The
  // copy is needed because the image would otherwise refer to unmapped memory.
  QImage frame = QImage(map.data, size.width(), size.height(), int(map.size) / size.height(), QImage::Format_RGB32).copy();
  gst_buffer_unmap(buffer, &map);
  return frame;
}

DecodedFrames::~DecodedFrames() {
  if (converter_) gst_video_converter_free(converter_);
  if (caps_) gst_caps_unref(caps_);
}

QSize DecodedFrames::follow(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // caps_ holds a reference of its own, so in the unchanged case the one just obtained is
  // released.
  if (caps == caps_ || (caps && caps_ && gst_caps_is_equal(caps, caps_))) {
    if (caps) gst_caps_unref(caps);
    return valid_ ? QSize(GST_VIDEO_INFO_WIDTH(&in_), GST_VIDEO_INFO_HEIGHT(&in_)) : QSize();
  }
  if (caps_) gst_caps_unref(caps_);
  // Takes over the reference. Unusable caps are kept too, so seeing them again returns an empty
  // size without parsing.
  caps_ = caps;
  // The converter was built for the old formats.
  if (converter_) gst_video_converter_free(converter_);
  converter_ = nullptr;
  valid_ = caps && gst_video_info_from_caps(&in_, caps) && GST_VIDEO_INFO_WIDTH(&in_) > 0 &&
           GST_VIDEO_INFO_HEIGHT(&in_) > 0;
  if (!valid_) return {};
  // QImage::Format_RGB32 is BGRx in memory on a little-endian machine and xRGB on a big-endian one.
  const GstVideoFormat format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? GST_VIDEO_FORMAT_BGRx : GST_VIDEO_FORMAT_xRGB;
  // Default colorimetry for 32-bit pixels (sRGB), as videoconvert gives when converting to them.
  gst_video_info_set_format(&out_, format, GST_VIDEO_INFO_WIDTH(&in_), GST_VIDEO_INFO_HEIGHT(&in_));
  // Only the pixel layout changes: rate, aspect and interlacing stay the input's.
  GST_VIDEO_INFO_FPS_N(&out_) = GST_VIDEO_INFO_FPS_N(&in_);
  GST_VIDEO_INFO_FPS_D(&out_) = GST_VIDEO_INFO_FPS_D(&in_);
  GST_VIDEO_INFO_PAR_N(&out_) = GST_VIDEO_INFO_PAR_N(&in_);
  GST_VIDEO_INFO_PAR_D(&out_) = GST_VIDEO_INFO_PAR_D(&in_);
  GST_VIDEO_INFO_INTERLACE_MODE(&out_) = GST_VIDEO_INFO_INTERLACE_MODE(&in_);
  return {GST_VIDEO_INFO_WIDTH(&in_), GST_VIDEO_INFO_HEIGHT(&in_)};
}

QImage DecodedFrames::imageOf(GstBuffer* buffer) {
  if (!valid_) return {};
  const QSize size(GST_VIDEO_INFO_WIDTH(&in_), GST_VIDEO_INFO_HEIGHT(&in_));
  // Already in the image's layout, so a plain copy is enough.
  if (GST_VIDEO_INFO_FORMAT(&in_) == GST_VIDEO_INFO_FORMAT(&out_)) return livekit::imageOf(buffer, size);
  QImage image(size, QImage::Format_RGB32);
  if (image.isNull()) return {};
  GstVideoFrame in;
  if (!gst_video_frame_map(&in, &in_, buffer, GST_MAP_READ)) return {};
  // The image's own memory is the converter's output.
  GstVideoInfo out = out_;
  // The converter must write lines at the image's own stride, which may differ from the one
  // computed for out_.
  GST_VIDEO_INFO_PLANE_STRIDE(&out, 0) = int(image.bytesPerLine());
  GST_VIDEO_INFO_SIZE(&out) = gsize(image.sizeInBytes());
  // Wraps the pixels without copying or owning them, so image must outlive this buffer.
  GstBuffer* target = gst_buffer_new_wrapped_full(GstMemoryFlags(0), image.bits(), gsize(image.sizeInBytes()), 0,
                                                  gsize(image.sizeInBytes()), nullptr, nullptr);
  GstVideoFrame dst;
  const bool mapped = gst_video_frame_map(&dst, &out, target, GST_MAP_WRITE);
  if (mapped) {
    if (!converter_) converter_ = gst_video_converter_new(&in_, &out_, nullptr);
    if (converter_) gst_video_converter_frame(converter_, &in, &dst);
    gst_video_frame_unmap(&dst);
  }
  gst_buffer_unref(target);
  gst_video_frame_unmap(&in);
  // Without a conversion the pixels are uninitialized, so a null image is returned instead.
  return mapped && converter_ ? image : QImage();
}

}  // namespace tesmo::meet::livekit
