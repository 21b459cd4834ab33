/*
 * Plays a video file through a GStreamer playbin and turns its decoded pictures into images for a
 * view. Starting builds the pipeline and hooks up the bus messages and, with the built-in sink,
 * the frames. Both callbacks run on GStreamer's threads and pass their results on as queued calls,
 * so the frame, the loop count and the reported state change on the object's own thread. The end
 * of the stream comes back the same way as a seek to the beginning, which makes the loop.
 */
#include "tesmo_desktop/features/tutorial/widgets/tutorial_video.h"

#include <QDebug>
#include <QUrl>
#include <gst/gst.h>

#include "platform/gstreamer_start.h"

namespace tesmo {
namespace {

constexpr int kPlayFlagVideo = 0x1;  // GST_PLAY_FLAG_VIDEO: no audio, no subtitles

// GStreamer starts on a worker thread (a first launch builds its plug-in registry there); a
// pipeline made before that start has finished finds no demuxer for the file.
bool ensureGstreamer() { return platform::GstreamerStart::instance().waitReady(); }

}  // namespace

TutorialVideo::TutorialVideo(QObject* parent) : QObject(parent) {}

TutorialVideo::~TutorialVideo() {
  if (!pipeline_) return;
  // NULL joins the streaming threads: no sample or bus message arrives afterwards.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(pipeline_);
  // The handler carries this object as its user data, so it is taken off before the object goes.
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pipeline_);
}

// Setting the same state again emits nothing, so a failure noticed both in start and through a bus
// message is announced once.
void TutorialVideo::setState(State state) {
  if (state_ == state) return;
  state_ = state;
  Q_EMIT stateChanged(state);
}

// A true result means only that the pipeline accepted the state change. The playing state follows
// later from the bus, and a file that cannot be decoded may still fail after this has returned.
bool TutorialVideo::start(const QString& file) {
  setState(State::preparing);
  if (!ensureGstreamer()) {
    setState(State::failed);
    return false;
  }
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (!playbin) {
    qWarning() << "TutorialVideo: no playbin";
    setState(State::failed);
    return false;
  }
  GstElement* sink = nullptr;
  const QByteArray forced = qgetenv("TESMO_VIDEO_SINK");
  GError* error = nullptr;
  if (!forced.isEmpty()) {
    sinkDescription_ = QString::fromUtf8(forced);
    // TRUE exposes the bin's unlinked pad to the outside, which lets playbin link the whole
    // description as if it were one sink.
    sink = gst_parse_bin_from_description(forced.constData(), TRUE, &error);
  } else {
    sinkDescription_ = QStringLiteral("appsink");
    // BGRx has the four-byte layout of Format_RGB32 on little-endian machines, so onNewSample
    // needs no conversion. A slow reader loses old frames instead of blocking the pipeline,
    // because at most two wait and the rest are dropped; sync keeps the frames to the clock.
    sink = gst_parse_bin_from_description(
        "videoconvert ! video/x-raw,format=BGRx ! appsink name=frames emit-signals=true max-buffers=2 drop=true sync=true",
        TRUE, &error);
    if (sink) {
      GstElement* frames = gst_bin_get_by_name(GST_BIN(sink), "frames");
      g_signal_connect(frames, "new-sample", G_CALLBACK(+[](GstElement* s, gpointer self) -> GstFlowReturn {
                         return GstFlowReturn(onNewSample(s, self));
                       }),
                       this);
      // The lookup returned a reference of its own; the bin still holds the appsink and its signal
      // connection.
      gst_object_unref(frames);
    }
  }
  if (!sink) {
    qWarning().noquote() << "TutorialVideo: video sink not usable:" << (error ? error->message : "");
    if (error) g_error_free(error);
    gst_object_unref(playbin);
    setState(State::failed);
    return false;
  }
  // playbin takes a URI, not a path, and the encoding escapes special characters: a space in a
  // file name becomes %20.
  const QByteArray uri = QUrl::fromLocalFile(file).toEncoded();
  g_object_set(playbin, "uri", uri.constData(), "flags", kPlayFlagVideo, "mute", TRUE, "volume", 0.0, "video-sink", sink,
               nullptr);
  pipeline_ = playbin;
  GstBus* bus = gst_element_get_bus(pipeline_);
  // Set before the pipeline leaves its initial state, so that an early error is not missed.
  gst_bus_set_sync_handler(
      bus,
      [](GstBus* b, GstMessage* m, gpointer self) -> GstBusSyncReply { return GstBusSyncReply(onBusMessage(b, m, self)); },
      this, nullptr);
  gst_object_unref(bus);
  // A pause asked for before the start is honoured here: the pipeline gets ready but holds, and
  // the state stays preparing until it first plays.
  if (gst_element_set_state(pipeline_, paused_ ? GST_STATE_PAUSED : GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    qWarning() << "TutorialVideo: cannot play" << file;
    setState(State::failed);
    return false;
  }
  return true;
}

// The wish is stored even without a pipeline, and start picks it up.
void TutorialVideo::setPaused(bool paused) {
  paused_ = paused;
  if (!pipeline_ || state_ == State::failed) return;
  gst_element_set_state(pipeline_, paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

qint64 TutorialVideo::positionMs() const {
  gint64 position = -1;
  if (!pipeline_ || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) return -1;
  // GStreamer counts in nanoseconds: 2,500,000,000 gives 2500 ms.
  return position / GST_MSECOND;
}

void TutorialVideo::restart() {
  if (!pipeline_ || state_ == State::failed) return;
  ++loops_;
  // The flush clears the end-of-stream condition, so data flows again without rebuilding the
  // pipeline.
  gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
}

// Runs on GStreamer's threads: everything that touches the object goes through the event
// loop, where a call for an object already gone is dropped.
int TutorialVideo::onBusMessage(void*, void* rawMessage, void* rawSelf) {
  auto* message = static_cast<GstMessage*>(rawMessage);
  auto* self = static_cast<TutorialVideo*>(rawSelf);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      QMetaObject::invokeMethod(self, [self] { self->restart(); }, Qt::QueuedConnection);
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      const QString text = QString::fromUtf8(error ? error->message : "");
      if (error) g_error_free(error);
      QMetaObject::invokeMethod(
          self,
          [self, text] {
            qWarning().noquote() << "TutorialVideo: playback failed:" << text;
            self->setState(State::failed);
          },
          Qt::QueuedConnection);
      break;
    }
    case GST_MESSAGE_STATE_CHANGED:
      // The elements inside the playbin report their own state changes on the same bus; only the
      // pipeline's own counts.
      if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->pipeline_)) {
        GstState next = GST_STATE_NULL;
        gst_message_parse_state_changed(message, nullptr, &next, nullptr);
        if (next == GST_STATE_PLAYING) {
          // The state is checked when the queued call runs, not here, so an error queued earlier
          // is not overwritten by playing.
          QMetaObject::invokeMethod(
              self, [self] { if (self->state_ == State::preparing) self->setState(State::playing); },
              Qt::QueuedConnection);
        }
      }
      break;
    default:
      break;
  }
  return GST_BUS_DROP;
}

int TutorialVideo::onNewSample(void* rawSink, void* rawSelf) {
  auto* self = static_cast<TutorialVideo*>(rawSelf);
  GstSample* sample = nullptr;
  g_signal_emit_by_name(rawSink, "pull-sample", &sample);
  // No sample comes at the end of the stream or while the sink is stopping; that is no error.
  if (!sample) return GST_FLOW_OK;
  int width = 0, height = 0;
  if (GstCaps* caps = gst_sample_get_caps(sample)) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
  }
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (width > 0 && height > 0 && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const qsizetype stride = qsizetype(width) * 4;
    // A 640 by 360 frame has a stride of 2560 bytes and needs 921,600 in all; a shorter buffer is
    // skipped, since the image would read past its end.
    if (map.size >= gsize(stride * height)) {
      QImage image(map.data, width, height, stride, QImage::Format_RGB32);
      // The first image only borrows the mapped memory, which is gone after the unmap, so the
      // queued call takes a deep copy.
      QImage copy = image.copy();
      QMetaObject::invokeMethod(
          self,
          [self, copy] {
            self->frame_ = copy;
            Q_EMIT self->frameReady();
          },
          Qt::QueuedConnection);
    }
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

}  // namespace tesmo
