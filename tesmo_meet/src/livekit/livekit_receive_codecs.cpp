#include "tesmo_meet/src/livekit/livekit_receive_codecs.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video-event.h>

#include <QHash>
#include <QSet>
#include <atomic>
#include <memory>

namespace tesmo::meet::livekit {

namespace {

bool has(const char* element) {
  GstElementFactory* factory = gst_element_factory_find(element);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

}  // namespace

QString livekitDecodeChain(const QString& encodingName) {
  const QString name = encodingName.toUpper();
  // One decoding thread per stream: left to themselves the decoders start one per processor for
  // every stream, which call-sized pictures do not need. After a lost packet the depayloader
  // passes nothing on until the next key frame (what depends on the lost picture would show as
  // block noise until then), and a frame the decoder finds corrupt is not shown.
  if (name == QLatin1String("VP8"))
    return has("rtpvp8depay") && has("vp8dec")
               ? QStringLiteral("rtpvp8depay wait-for-keyframe=true ! vp8dec threads=1 discard-corrupted-frames=true")
               : QString();
  if (name == QLatin1String("VP9"))
    return has("rtpvp9depay") && has("vp9dec")
               ? QStringLiteral("rtpvp9depay wait-for-keyframe=true ! vp9dec threads=1 discard-corrupted-frames=true")
               : QString();
  if (name == QLatin1String("H264")) {
    if (!has("rtph264depay") || !has("h264parse")) return {};
    // Whole access units: the depayloader can wait for a key frame only on those.
    const QString depay = QStringLiteral("rtph264depay wait-for-keyframe=true ! video/x-h264,alignment=au ! h264parse ! ");
    if (has("avdec_h264")) return depay + QStringLiteral("avdec_h264 max-threads=1 discard-corrupted-frames=true");
    if (has("openh264dec")) return depay + QStringLiteral("openh264dec discard-corrupted-frames=true");
    return {};
  }
  if (name == QLatin1String("OPUS"))
    return has("rtpopusdepay") && has("opusdec") ? QStringLiteral("rtpopusdepay ! opusdec") : QString();
  return {};
}

bool livekitCanDecode(const QString& encodingName) { return !livekitDecodeChain(encodingName).isEmpty(); }

QString livekitReceivableOffer(const QString& sdp, QList<LkUndecodableTrack>* undecodable) {
  const QString eol = sdp.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  const QStringList lines = sdp.split(eol);
  // Sections: the session part, then one per "m=" line.
  QList<QStringList> sections{{}};
  for (const QString& line : lines) {
    if (line.startsWith(QLatin1String("m="))) sections << QStringList{};
    sections.last() << line;
  }
  for (int s = 1; s < sections.size(); ++s) {
    QStringList& section = sections[s];
    QStringList m = section.first().split(QLatin1Char(' '));
    const QString media = m.value(0).mid(2);
    if ((media != QLatin1String("audio") && media != QLatin1String("video")) || m.size() < 4 || m.value(1) == QLatin1String("0"))
      continue;
    QHash<QString, QString> names;  // payload type -> encoding name
    QHash<QString, QString> apt;    // retransmission payload type -> the payload type it repeats
    QString mid, stream, track;
    for (const QString& line : section) {
      if (line.startsWith(QLatin1String("a=rtpmap:"))) {
        const QString rest = line.mid(9);
        names.insert(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1).section(QLatin1Char('/'), 0, 0));
      } else if (line.startsWith(QLatin1String("a=fmtp:"))) {
        const QString rest = line.mid(7);
        for (const QString& kv : rest.section(QLatin1Char(' '), 1).split(QLatin1Char(';')))
          if (kv.trimmed().startsWith(QLatin1String("apt="))) apt.insert(rest.section(QLatin1Char(' '), 0, 0), kv.trimmed().mid(4));
      } else if (line.startsWith(QLatin1String("a=mid:"))) {
        mid = line.mid(6).trimmed();
      } else if (line.startsWith(QLatin1String("a=msid:"))) {
        stream = line.mid(7).section(QLatin1Char(' '), 0, 0).trimmed();
        track = line.mid(7).section(QLatin1Char(' '), 1, 1).trimmed();
      }
    }
    const QStringList formats = m.mid(3);
    QSet<QString> keep;
    QStringList offered;
    for (const QString& pt : formats) {
      const QString name = names.value(pt);
      if (name.compare(QLatin1String("rtx"), Qt::CaseInsensitive) == 0) continue;
      if (!name.isEmpty()) offered << name;
      if (livekitCanDecode(name)) keep.insert(pt);
    }
    if (keep.isEmpty()) {
      if (undecodable && !stream.isEmpty()) undecodable->append({mid, stream, track, offered});
      continue;
    }
    for (const QString& pt : formats)
      if (apt.contains(pt) && keep.contains(apt.value(pt))) keep.insert(pt);
    QStringList kept;
    for (const QString& pt : formats)
      if (keep.contains(pt)) kept << pt;
    m = m.mid(0, 3) + kept;
    QStringList out{m.join(QLatin1Char(' '))};
    for (int i = 1; i < section.size(); ++i) {
      const QString& line = section[i];
      QString pt;
      for (const char* prefix : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"})
        if (line.startsWith(QLatin1String(prefix))) pt = line.mid(int(qstrlen(prefix))).section(QLatin1Char(' '), 0, 0);
      if (!pt.isEmpty() && pt != QLatin1String("*") && !keep.contains(pt)) continue;
      out << line;
    }
    section = out;
  }
  QStringList joined;
  for (const QStringList& section : sections) joined << section;
  return joined.join(eol);
}

namespace {

// What one received video's key frame watch knows (shared by its two probes).
struct KeyFrameWatch {
  LkKeyFrameFeedback feedback;
  // Waiting for a key frame: from the start and after a loss, until the decoder gives a frame.
  std::atomic<bool> waiting{true};
  std::atomic<gint64> lastRequestUs{0};
  int lastSeq = -1;  // the depayloader's streaming thread only
};

void releaseWatch(gpointer data) { delete static_cast<std::shared_ptr<KeyFrameWatch>*>(data); }

// An RTP packet on its way to the depayloader: a gap in the sequence numbers (or a packet marked
// as following a gap) means that what comes next cannot be decoded until a key frame; while the
// chain waits for one it asks the sender, at most once per kKeyFrameRequestIntervalMs.
void onRtpIn(GstPad* pad, GstBuffer* buffer, KeyFrameWatch& w) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
  const int seq = gst_rtp_buffer_get_seq(&rtp);
  gst_rtp_buffer_unmap(&rtp);
  if (w.lastSeq >= 0) {
    const int step = (seq - w.lastSeq) & 0xffff;
    // A packet older than the last one (reordered or repeated) is no gap.
    if ((step > 1 && step < 0x8000) || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) w.waiting = true;
    if (step == 0 || step >= 0x8000) return;
  }
  w.lastSeq = seq;
  if (!w.waiting || !w.feedback.canAsk()) return;
  const gint64 now = g_get_monotonic_time();
  if (now - w.lastRequestUs < gint64(kKeyFrameRequestIntervalMs) * 1000) return;
  w.lastRequestUs = now;
  // Upstream to the RTP session, which sends it as RTCP: a full intra request only where the
  // sender takes no picture loss indication.
  gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, !w.feedback.pli, 0));
}

GstPadProbeReturn onDepayloaderInput(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  KeyFrameWatch& w = **static_cast<std::shared_ptr<KeyFrameWatch>*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    onRtpIn(pad, GST_PAD_PROBE_INFO_BUFFER(info), w);
  } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) onRtpIn(pad, gst_buffer_list_get(list, i), w);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onDecodedFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
  (*static_cast<std::shared_ptr<KeyFrameWatch>*>(data))->waiting = false;
  return GST_PAD_PROBE_OK;
}

}  // namespace

LkKeyFrameFeedback LkKeyFrameFeedback::of(const QString& section, int payloadType) {
  LkKeyFrameFeedback out;
  const QString pt = QString::number(payloadType);
  for (const QString& raw : section.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (!line.startsWith(QLatin1String("a=rtcp-fb:"))) continue;
    const QString format = line.mid(10).section(QLatin1Char(' '), 0, 0);
    if (format != pt && format != QLatin1String("*")) continue;
    const QString kind = line.mid(10).section(QLatin1Char(' '), 1).simplified().toLower();
    if (kind == QLatin1String("nack pli")) out.pli = true;
    if (kind == QLatin1String("ccm fir")) out.fir = true;
  }
  return out;
}

bool livekitWatchKeyFrames(GstElement* decodeBin, LkKeyFrameFeedback feedback) {
  GstPad* ghost = gst_element_get_static_pad(decodeBin, "sink");
  GstPad* depayIn = ghost ? gst_ghost_pad_get_target(GST_GHOST_PAD(ghost)) : nullptr;
  if (ghost) gst_object_unref(ghost);
  // The decoder is the element the bin's last one (the frames' sink) takes its frames from.
  GstPad* decodedOut = nullptr;
  GstIterator* it = gst_bin_iterate_sinks(GST_BIN(decodeBin));
  GValue item = G_VALUE_INIT;
  if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstPad* in = gst_element_get_static_pad(GST_ELEMENT(g_value_get_object(&item)), "sink");
    if (in) {
      decodedOut = gst_pad_get_peer(in);
      gst_object_unref(in);
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  const bool ok = depayIn && decodedOut;
  if (ok) {
    auto watch = std::make_shared<KeyFrameWatch>();
    watch->feedback = feedback;
    gst_pad_add_probe(depayIn, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onDepayloaderInput,
                      new std::shared_ptr<KeyFrameWatch>(watch), releaseWatch);
    gst_pad_add_probe(decodedOut, GST_PAD_PROBE_TYPE_BUFFER, onDecodedFrame, new std::shared_ptr<KeyFrameWatch>(watch),
                      releaseWatch);
  }
  if (depayIn) gst_object_unref(depayIn);
  if (decodedOut) gst_object_unref(decodedOut);
  return ok;
}

}  // namespace tesmo::meet::livekit
