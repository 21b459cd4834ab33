#include "tesmo_meet/src/livekit/livekit_peer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <gst/rtp/gstrtphdrext.h>
#include <gst/video/video.h>

#include <QImage>
#include <QJsonDocument>
#include <QSize>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "media/gst_support.h"
#include "media/media_engine.h"
#include "media/webrtc_ice.h"
#include "platform/local_video_tracks.h"
#include "platform/log.h"
#include "tesmo_meet/src/livekit/livekit_nice.h"
#include "tesmo_meet/src/livekit/livekit_peer_objects.h"
#include "tesmo_meet/src/livekit/livekit_receive_shortcut.h"
#include "tesmo_meet/src/livekit/livekit_video_frames.h"

namespace tesmo::meet::livekit {

namespace gst = media::gst;

namespace {
const QString kLog = QStringLiteral("LiveKitPeer");
// The RTP stream id header extension of simulcast layers (its id in our offers).
constexpr guint kRidExtensionId = 4;
// Packets in a row that let a received stream's jitter buffer start before its latency is over.
constexpr guint kFastStartPackets = 2;
// How often a measured remote audio reports its level, and after how much sound it first does.
constexpr guint64 kLevelNs = 100000000;
constexpr guint64 kFirstLevelNs = 10000000;
const char* const kRidExtensionUri = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";
// A camera asked for without a device (read as a missing device, meetMediaFaultOf).
const char* const kNoCamera = "no capture device: no camera";

// The echo probes of the playback chains that live now (the voice processing of a microphone
// cancels what the newest one plays).
std::mutex probeMu;
QStringList liveProbes;
int probeCounter = 0;
QString newestProbe() {
  std::lock_guard lock(probeMu);
  return liveProbes.isEmpty() ? QString() : liveProbes.last();
}

// The outgoing frames of a published camera pass the processors of its current local video
// track (background effects) between the capture and the encoders. A new capture track gets a
// new local track; the frame thread reads which one is current under the lock.
struct VideoFrameHook {
  std::mutex mu;
  std::shared_ptr<platform::LocalVideoTrack> track;
};

GstPadProbeReturn onOutgoingVideoFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* hook = static_cast<std::shared_ptr<VideoFrameHook>*>(data)->get();
  std::shared_ptr<platform::LocalVideoTrack> track;
  {
    std::lock_guard lock(hook->mu);
    track = hook->track;
  }
  processLocalVideoFrame(pad, info, track);
  return GST_PAD_PROBE_OK;
}

// The pipelines and webrtcbins of peer connections not freed yet (a weak reference on each
// counts it out when GStreamer frees it).
std::atomic<int> liveObjects{0};
void countUntilFreed(gpointer object) {
  liveObjects.fetch_add(1);
  g_object_weak_ref(G_OBJECT(object), [](gpointer, GObject*) { liveObjects.fetch_sub(1); }, nullptr);
}

quint32 newSsrc() { return QRandomGenerator::global()->bounded(1u, 0x7fffffffu); }

// The m-lines of a description: (mid, msid stream, msid track) in order, each with its lines.
struct MLine {
  QString mid;
  QString stream;
  QString track;
  QString section;
};
// A media section's id as it stands in the names of the elements made for it (letters and digits).
QString elementTagOf(const QString& mid) {
  static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9]"));
  return QString(mid).replace(other, QStringLiteral("_"));
}
QList<MLine> mlinesOf(const QString& sdp) {
  QList<MLine> out;
  for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1String("m="))) out << MLine{};
    if (out.isEmpty()) continue;
    out.last().section += line + QLatin1Char('\n');
    if (line.startsWith(QLatin1String("a=mid:"))) out.last().mid = line.mid(6);
    if (line.startsWith(QLatin1String("a=msid:"))) {
      const QStringList parts = line.mid(7).split(QLatin1Char(' '));
      out.last().stream = parts.value(0);
      out.last().track = parts.value(1);
    }
  }
  return out;
}

// ICE credentials as RFC 8445 wants them: ice-chars, 4 and 24 of them.
QString randomIceString(int length) {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  QString out;
  for (int i = 0; i < length; ++i) out += QLatin1Char(chars[QRandomGenerator::system()->bounded(64)]);
  return out;
}

// Splits a description into its session part and its media sections (each from its "m=" line).
QList<QStringList> sectionsOf(const QString& sdp) {
  QList<QStringList> out{{}};
  for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(QLatin1String("m="))) out << QStringList{};
    out.last() << line;
  }
  return out;
}
QString joinSections(const QList<QStringList>& sections) {
  QStringList lines;
  for (const QStringList& s : sections) lines << s;
  return lines.join(QStringLiteral("\r\n"));
}

// ----- published tracks: what their bins are made of -----
QString captureChain(const LkSendTrackOptions& o, const QString& source, const QString& probe) {
  if (o.video) {
    return source + QStringLiteral(" ! queue ! videoconvert ! videoscale ! videorate ! "
                          "capsfilter caps=\"video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1,pixel-aspect-ratio=1/1\"")
               .arg(o.captureWidth)
               .arg(o.captureHeight)
               .arg(o.captureFramerate);
  }
  QString chain = (source.isEmpty() ? QStringLiteral("autoaudiosrc") : source) +
                  QStringLiteral(" ! queue ! audioconvert ! audioresample ! capsfilter caps=\"audio/x-raw,format=S16LE,rate=48000,channels=1\"");
  if (o.noiseSuppression || o.echoCancellation || o.autoGainControl) {
    // Echo cancellation needs what the speakers play: without playback there is nothing to cancel.
    const bool ec = o.echoCancellation && !probe.isEmpty();
    chain += QStringLiteral(" ! webrtcdsp name=dsp noise-suppression=%1 echo-cancel=%2 gain-control=%3 "
                            "high-pass-filter=false extended-filter=true delay-agnostic=true%4 ! audioconvert")
                 .arg(o.noiseSuppression ? "true" : "false", ec ? "true" : "false", o.autoGainControl ? "true" : "false",
                      ec ? QStringLiteral(" probe=") + probe : QString());
  }
  return chain;
}
void addRid(GstElement* pay, const QString& rid) {
  GstElement* ext = gst_element_factory_make("rtphdrextstreamid", nullptr);
  if (!ext) return;
  gst_rtp_header_extension_set_id(GST_RTP_HEADER_EXTENSION(ext), kRidExtensionId);
  g_object_set(ext, "rid", rid.toUtf8().constData(), nullptr);
  g_signal_emit_by_name(pay, "add-extension", ext);
  gst_object_unref(ext);
}
// What a new track's encoder bin is made of: its description, the codec preferences of its
// transceiver (simulcast) and its layers' payloaders with their stream ids.
struct EncoderPlan {
  QString description;
  QString rtpCaps;
  QList<std::pair<QString, QString>> rids;  // payloader name, rid
};
EncoderPlan encoderPlan(const LkSendTrackOptions& o) {
  EncoderPlan plan;
  QString& encoder = plan.description;
  if (!o.video) {
    const quint32 ssrc = newSsrc();
    encoder = QStringLiteral("input-selector name=sel sync-streams=false ! volume name=mute ! audioconvert ! audioresample ! "
                             "opusenc dtx=%2 ! rtpopuspay pt=111 ssrc=%1 ! "
                             "capsfilter name=encoded caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111,"
                             "clock-rate=48000,encoding-params=(string)2,ssrc=(uint)%1\"")
                  .arg(ssrc)
                  .arg(o.dtx ? "true" : "false");
  } else if (o.encodings.size() <= 1) {
    const LkVideoEncoding e = o.encodings.value(0, LkVideoEncoding{QString(), o.captureWidth, o.captureHeight, o.captureFramerate, 450000});
    const quint32 ssrc = newSsrc();
    encoder = QStringLiteral("input-selector name=sel sync-streams=false ! valve name=mute drop=false ! tee name=self ! queue ! videoscale ! videorate ! "
                             "video/x-raw,width=%2,height=%3,framerate=%4/1 ! "
                             "vp8enc deadline=1 cpu-used=8 target-bitrate=%5 keyframe-max-dist=40 end-usage=cbr ! "
                             "rtpvp8pay pt=96 picture-id-mode=15-bit ssrc=%1 ! "
                             "capsfilter name=encoded caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96,"
                             "clock-rate=90000,ssrc=(uint)%1\" ")
                  .arg(ssrc)
                  .arg(e.width)
                  .arg(e.height)
                  .arg(e.framerate)
                  .arg(e.bitrate);
  } else {
    // Simulcast: one encoder per layer, each with its own SSRC and stream id, into one m-line.
    encoder = QStringLiteral("input-selector name=sel sync-streams=false ! valve name=mute drop=false ! tee name=self ! queue ! tee name=split ");
    int i = 0;
    for (const LkVideoEncoding& e : o.encodings) {
      const QString pay = QStringLiteral("pay_%1").arg(e.rid);
      encoder += QStringLiteral("split. ! queue ! videoscale ! videorate ! video/x-raw,width=%1,height=%2,framerate=%3/1 ! "
                                "vp8enc deadline=1 cpu-used=8 target-bitrate=%4 keyframe-max-dist=40 end-usage=cbr ! "
                                "rtpvp8pay name=%5 pt=96 picture-id-mode=15-bit ssrc=%6 ! funnel.sink_%7 ")
                     .arg(e.width)
                     .arg(e.height)
                     .arg(e.framerate)
                     .arg(e.bitrate)
                     .arg(pay)
                     .arg(newSsrc())
                     .arg(i++);
      plan.rids << std::make_pair(pay, e.rid);
    }
    encoder += QStringLiteral("rtpfunnel name=funnel ! capsfilter name=encoded caps=\"application/x-rtp,media=video,"
                              "encoding-name=VP8,payload=96,clock-rate=90000\" ");
    QStringList ridNames;
    plan.rtpCaps = QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,extmap-%1=%2")
                       .arg(kRidExtensionId)
                       .arg(QString::fromLatin1(kRidExtensionUri));
    for (const auto& r : plan.rids) {
      plan.rtpCaps += QStringLiteral(",rid-%1=send").arg(r.second);
      ridNames << r.second;
    }
    plan.rtpCaps += QStringLiteral(",a-simulcast=\"send %1\"").arg(ridNames.join(QLatin1Char(';')));
  }
  // Video: what the track sends, also as frames for the self view (only while one is shown).
  if (o.video)
    encoder += QStringLiteral(" self. ! queue leaky=downstream max-size-buffers=2 ! valve name=selfgate drop=true ! "
                              "videoconvert ! video/x-raw,format=BGRx ! fakesink name=selfsink sync=false async=false "
                              "signal-handoffs=true");
  return plan;
}
// The encoder bin with its stream ids and its output as the bin's "src" pad (a floating
// reference), or none.
GstElement* buildEncoder(const EncoderPlan& plan, QString* error) {
  const gst::Parsed parsed = gst::parseBin(plan.description, false, "cannot build the encoder");
  if (!parsed.bin) {
    *error = parsed.error;
    return nullptr;
  }
  GstElement* bin = parsed.bin;
  for (const auto& r : plan.rids) {
    if (const gst::Ref<GstElement> pay = gst::child(bin, r.first.toUtf8().constData())) {
      g_object_set(pay.get(), "auto-header-extension", FALSE, nullptr);
      addRid(pay.get(), r.second);
    }
  }
  const gst::Ref<GstPad> encoded = gst::staticPad(gst::child(bin, "encoded").get(), "src");
  if (!encoded) {
    gst_object_unref(gst_object_ref_sink(bin));
    *error = QStringLiteral("the encoder has no output");
    return nullptr;
  }
  gst_element_add_pad(bin, gst_ghost_pad_new("src", encoded.get()));
  return bin;
}
// A camera is a device the user has: without one there is no picture (GStreamer's automatic
// source would make up a test picture and send it to everybody).
bool captureAvailable(const LkSendTrackOptions& o, const QString& source, QString* error) {
  if (o.video && source.isEmpty()) {
    *error = QString::fromLatin1(kNoCamera);
    return false;
  }
  return true;
}
}  // namespace


struct LiveKitPeer::Private : std::enable_shared_from_this<LiveKitPeer::Private> {
  QPointer<LiveKitPeer> q;
  LkPeerRole role;
  LkPeerOptions opt;
  std::mutex mu;
  bool closed = false;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  QList<gulong> handlers;
  GstWebRTCDataChannel* reliable = nullptr;
  GstWebRTCDataChannel* lossy = nullptr;
  QList<GstWebRTCDataChannel*> remoteChannels;
  QList<MLine> localLines;   // guarded by mu (read on ICE threads)
  QList<MLine> remoteLines;  // guarded by mu
  bool negotiating = false;
  bool renegotiate = false;
  int openChannels = 0;

  // Published tracks: a bin per track holding its capture sources, a selector between them,
  // the mute switch and the encoders. The selector's inputs are live captures: what an input no
  // longer chosen makes is dropped, not held back in step with the chosen one (a held streaming
  // thread would keep its capture from stopping).
  struct Slot {
    LkSendTrackOptions options;
    GstElement* bin = nullptr;
    GstElement* selector = nullptr;
    GstElement* mute = nullptr;
    GstElement* source = nullptr;   // the current capture bin (inside `bin`)
    GstPad* selectorPad = nullptr;  // its selector pad
    GstElement* dsp = nullptr;      // voice processing of the current capture, if any
    GstElement* selfGate = nullptr;  // video: the valve in front of the self view's frames
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    std::shared_ptr<VideoFrameHook> frames;  // video: the outgoing frames' processors
  };
  // The m-lines of unpublished tracks: offered inactive from then on (webrtcbin cannot remove a
  // transceiver or change its direction once negotiated).
  QSet<QString> retiredMids;  // guarded by mu
  QSet<QString> viewedStreams;  // remote video streams whose frames a view shows (guarded by mu)
  // The newest decoded frame per viewed stream not yet handed to the Qt thread, and the streams
  // with a hand-over under way (guarded by mu): a frame that arrives before the Qt thread took
  // the last one replaces it, so a busy screen skips frames instead of queueing them.
  QHash<QString, QImage> newestFrames;
  QSet<QString> framesPosted;
  // Our track ids by the name of their transceiver (the track part of webrtcbin's msid), by the
  // mid of their m-line once known, and those of simulcast tracks not placed yet (webrtcbin writes
  // no SSRC lines, so no msid, for them).
  QHash<QString, QString> msidTracks;  // guarded by mu
  QHash<QString, QString> midTracks;   // guarded by mu
  QStringList simulcastTracks;         // guarded by mu
  // ICE credentials of our own since the last ICE restart (empty: webrtcbin's), and whether the
  // next description of ours restarts ICE.
  QString iceUfrag;  // guarded by mu
  QString icePwd;    // guarded by mu
  bool restartInDescription = false;  // guarded by mu
  // An ICE restart whose offer and answer have not both been applied yet (guarded by mu), and
  // whether our offer under way carries it.
  bool restartPending = false;
  bool restartOffered = false;
  QStringList localCandidates;        // every candidate we gathered, as sent (guarded by mu)
  QString lastLocalSdp;               // guarded by mu
  QString lastRemoteUfrag;            // of the server's last description (Qt thread)
  QHash<int, Slot> sendTracks;
  int nextSlot = 1;
  // Playback (subscriber): every remote audio goes through one mixer, an echo probe and the sink.
  GstElement* mixer = nullptr;
  GstElement* playbackSink = nullptr;  // guarded by mu once playing
  QString probeName;
  gst::QtPoster poster;  // closed with the peer

  ~Private() { releaseGStreamer(); }

  using Data = gst::CallbackRef<Private>;
  static gpointer ref(Private* p) { return Data::make(p->shared_from_this()); }
  static void unref(gpointer data) { Data::drop(data); }
  static void unrefClosure(gpointer data, GClosure* closure) { Data::dropClosure(data, closure); }
  static Private* self(gpointer data) { return Data::of(data); }

  // Runs f on the Qt thread unless the peer has been closed by then.
  void post(std::function<void(LiveKitPeer*)> f) {
    poster.post([keep = shared_from_this(), f = std::move(f)] {
      if (keep->q) f(keep->q.data());
    });
  }
  bool isClosed() {
    std::lock_guard lock(mu);
    return closed;
  }
  // webrtcbin for a step taken on a GStreamer thread (a new reference); none once closed.
  GstElement* liveWebrtc() {
    std::lock_guard lock(mu);
    return closed || !webrtc ? nullptr : GST_ELEMENT(gst_object_ref(webrtc));
  }
  void fail(const QString& error) {
    post([error](LiveKitPeer* peer) { Q_EMIT peer->failedWith(error); });
  }

  bool start(QString* error) {
    if (!media::MediaEngine::initialize(error)) return false;
    pipeline = gst_pipeline_new(nullptr);
    webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (pipeline) countUntilFreed(pipeline);
    if (webrtc) countUntilFreed(webrtc);
    if (!pipeline || !webrtc) {
      *error = QStringLiteral("webrtcbin is not available");
      return false;
    }
    // Bundled, but every m-line carries its own port and ICE details (not "bundle-only" with
    // port 0, which media servers may read as a rejected m-line).
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_COMPAT, "latency", 100u, nullptr);
    if (opt.relayOnly) g_object_set(webrtc, "ice-transport-policy", GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY, nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    gst_object_ref(webrtc);
    addIceServers(opt.iceServers);
    // The jitter buffers of received streams start playing as soon as a few packets in a row are
    // in, instead of holding the first packet for the whole latency (100 ms more before anybody
    // is heard or seen); the latency still absorbs jitter from then on.
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin")) {
      g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
      gst_object_unref(rtpbin);
    }

    for (const QString& a : media::restrictWebrtcIce(webrtc, opt.iceAddresses))
      platform::logLine(kLog, QStringLiteral("cannot restrict ICE to ") + a);
    // Keepalives that want an answer: a path that died is noticed (the connection fails).
    if (const auto agent = gst::Ref<GObject>::adopt(media::webrtcNiceAgent(webrtc))) {
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent.get()), "keepalive-conncheck"))
        g_object_set(agent.get(), "keepalive-conncheck", TRUE, nullptr);
    }
    auto connect = [this](const char* signal, GCallback cb) {
      handlers << g_signal_connect_data(webrtc, signal, cb, ref(this), unrefClosure, GConnectFlags(0));
    };
    connect("on-ice-candidate", G_CALLBACK(onIceCandidate));
    connect("notify::connection-state", G_CALLBACK(onConnectionState));
    connect("pad-added", G_CALLBACK(onPadAdded));
    connect("on-data-channel", G_CALLBACK(onDataChannel));

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, onBusMessage, ref(this), unref);
    gst_object_unref(bus);
    if (role == LkPeerRole::subscriber && !startPlayback(error)) return false;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      *error = QStringLiteral("cannot start the media pipeline");
      return false;
    }
    return true;
  }

  void addIceServers(const QList<LkIceServer>& servers) {
    const LkWebrtcIceServers forms = webrtcIceServers(servers);
    gchar* current = nullptr;
    g_object_get(webrtc, "stun-server", &current, nullptr);
    if (!forms.stun.isEmpty() && !current) g_object_set(webrtc, "stun-server", forms.stun.toUtf8().constData(), nullptr);
    g_free(current);
    for (const QString& turn : forms.turn) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &ok);
      // Never the credentials in the log.
      const QUrl url(turn);
      if (!ok) platform::logLine(kLog, QStringLiteral("TURN server %1:%2 refused").arg(url.host()).arg(url.port()));
    }
  }
  // Restarts ICE on every stream: new credentials of ours, the checks start over (the pair in
  // use carries media until a new one is chosen). The next description of ours carries them.
  void restartIce() {
    if (const auto agent = gst::Ref<GObject>::adopt(media::webrtcNiceAgent(webrtc))) restartNiceAgent(agent.get());
    std::lock_guard lock(mu);
    iceUfrag = randomIceString(8);
    icePwd = randomIceString(24);
    restartInDescription = true;
    restartPending = true;
  }
  // Both sides have the restart's new credentials: the checks run on the new session.
  void restartDone() {
    {
      std::lock_guard lock(mu);
      if (!restartPending) return;
      restartPending = false;
      restartOffered = false;
    }
    post([](LiveKitPeer* peer) { Q_EMIT peer->iceRestarted(); });
  }

  void shutdown() {
    {
      std::lock_guard lock(mu);
      if (closed) return;
      closed = true;
    }
    poster.close();
    if (!probeName.isEmpty()) {
      std::lock_guard lock(probeMu);
      liveProbes.removeAll(probeName);
    }
    for (Slot& slot : sendTracks) {
      if (slot.selectorPad) gst_object_unref(slot.selectorPad);
      slot.selectorPad = nullptr;
      if (slot.transceiver) gst_object_unref(slot.transceiver);
      slot.transceiver = nullptr;
    }
    if (!pipeline) return;
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    for (gulong id : handlers) g_signal_handler_disconnect(webrtc, id);
    handlers.clear();
    releaseGStreamer();
  }
  // Everything GStreamer holds for this connection goes now, not when this object goes: the
  // handlers on the data channels hold this object, which holds the channels and webrtcbin (its
  // ICE agent keeps a thread and its sockets until webrtcbin is freed), and a posted step or a
  // promise under way may keep this object a while longer. Steps on GStreamer threads take
  // webrtcbin by liveWebrtc(), steps on the Qt thread stop at `closed`.
  void releaseGStreamer() {
    QList<GstWebRTCDataChannel*> channels;
    GstElement* held[2] = {nullptr, nullptr};
    {
      std::lock_guard lock(mu);
      channels = std::exchange(remoteChannels, {});
      for (GstWebRTCDataChannel** c : {&reliable, &lossy})
        if (*c) channels << std::exchange(*c, nullptr);
      held[0] = std::exchange(webrtc, nullptr);
      held[1] = std::exchange(pipeline, nullptr);
      mixer = nullptr;
      playbackSink = nullptr;
    }
    for (GstWebRTCDataChannel* c : channels) {
      g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(onChannelData), nullptr);
      g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(onChannelOpen), nullptr);
      g_object_unref(c);
    }
    // The tracks' elements were the pipeline's.
    sendTracks.clear();
    for (GstElement* e : held)
      if (e) gst_object_unref(e);
  }

  static LkPeerHeld held(const LiveKitPeer& peer) {
    const Private* d = peer.d_.get();
    LkPeerHeld out;
    if (!d->pipeline || !d->webrtc) return out;
    out.pipelineElements = int(GST_BIN_NUMCHILDREN(d->pipeline));
    out.webrtcSinkPads = int(d->webrtc->numsinkpads);
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(d->webrtc, "get-transceivers", &transceivers);
    if (transceivers) {
      out.transceivers = int(transceivers->len);
      g_array_unref(transceivers);
    }
    return out;
  }

  // ----- data channels -----
  static void onChannelOpen(GstWebRTCDataChannel*, gpointer data) {
    Private* p = self(data);
    p->post([](LiveKitPeer* peer) {
      if (++peer->d_->openChannels == 2) Q_EMIT peer->dataChannelsOpen();
    });
  }
  static void onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    if (!bytes) return;
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    QByteArray copy(raw, qsizetype(size));
    self(data)->post([copy](LiveKitPeer* peer) { Q_EMIT peer->dataReceived(copy); });
  }
  void watchChannel(GstWebRTCDataChannel* c, bool countOpen) {
    g_signal_connect_data(c, "on-message-data", G_CALLBACK(onChannelData), ref(this), unrefClosure, GConnectFlags(0));
    if (countOpen)
      g_signal_connect_data(c, "on-open", G_CALLBACK(onChannelOpen), ref(this), unrefClosure, GConnectFlags(0));
  }
  static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    Private* p = self(data);
    std::lock_guard lock(p->mu);
    if (p->closed) return;
    g_object_ref(channel);
    p->remoteChannels << channel;
    p->watchChannel(channel, false);
  }

  // ----- negotiation -----
  static void onOfferCreated(GstPromise* promise, gpointer data) {
    Private* p = self(data);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* offer = nullptr;
    if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    if (!offer) {
      const QString error = gst::replyError(reply);
      gst_promise_unref(promise);
      p->fail(QStringLiteral("cannot create an offer: ") + error);
      return;
    }
    gst_promise_unref(promise);
    p->applyLocal(offer, QStringLiteral("offer"));
  }
  static void onAnswerCreated(GstPromise* promise, gpointer data) {
    Private* p = self(data);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* answer = nullptr;
    if (reply) gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    if (!answer) {
      const QString error = gst::replyError(reply);
      gst_promise_unref(promise);
      p->fail(QStringLiteral("cannot create an answer: ") + error);
      return;
    }
    gst_promise_unref(promise);
    p->applyLocal(answer, QStringLiteral("answer"));
  }
  // The description as sent and set: the m-lines of unpublished tracks are inactive, the msid of
  // each track of ours names our id of it, and our ICE credentials are those of the last restart.
  // Called under mu.
  QString rewritten(const QString& sdp, const QSet<QString>& retired, const QString& ufrag, const QString& pwd) {
    QList<QStringList> sections = sectionsOf(sdp);
    for (int n = 0; n < sections.size(); ++n) {
      QStringList& lines = sections[n];
      QString mid;
      QString trackId;
      int midLine = -1;
      bool mediaMsid = false;
      bool simulcast = false;
      for (int i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        if (line.startsWith(QLatin1String("a=mid:"))) {
          mid = line.mid(6);
          midLine = i;
        }
        if (line.startsWith(QLatin1String("a=msid:"))) mediaMsid = true;
        if (line.startsWith(QLatin1String("a=simulcast:send"))) simulcast = true;
        if (!ufrag.isEmpty() && line.startsWith(QLatin1String("a=ice-ufrag:"))) line = QStringLiteral("a=ice-ufrag:") + ufrag;
        if (!pwd.isEmpty() && line.startsWith(QLatin1String("a=ice-pwd:"))) line = QStringLiteral("a=ice-pwd:") + pwd;
        // "a=ssrc:<ssrc> msid:<stream> <transceiver>"
        if (line.startsWith(QLatin1String("a=ssrc:")) && line.contains(QLatin1String(" msid:"))) {
          const QString transceiver = line.section(QLatin1Char(' '), -1);
          const QString id = msidTracks.value(transceiver);
          if (!id.isEmpty()) {
            trackId = id;
            line = line.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" msid:%1 %1").arg(id);
          }
        }
      }
      if (n > 0 && trackId.isEmpty() && !mid.isEmpty()) {
        trackId = midTracks.value(mid);
        if (trackId.isEmpty() && simulcast && !simulcastTracks.isEmpty()) trackId = simulcastTracks.takeFirst();
      }
      if (!trackId.isEmpty() && !mid.isEmpty()) midTracks.insert(mid, trackId);
      if (n > 0 && !trackId.isEmpty() && !mediaMsid && midLine >= 0)
        lines.insert(midLine + 1, QStringLiteral("a=msid:%1 %1").arg(trackId));
      if (n > 0 && retired.contains(mid)) {
        for (QString& line : lines)
          if (line == QLatin1String("a=sendonly") || line == QLatin1String("a=sendrecv")) line = QStringLiteral("a=inactive");
      }
    }
    return joinSections(sections);
  }
  static void onLocalSet(GstPromise* promise, gpointer data) {
    Private* p = self(data);
    const QString error = gst::replyError(gst_promise_get_reply(promise));
    gst_promise_unref(promise);
    if (!error.isEmpty()) p->fail(QStringLiteral("our own description was refused: ") + error);
  }
  // Our answer that restarts ICE is set: the restart is on both sides.
  static void onRestartingAnswerSet(GstPromise* promise, gpointer data) {
    Private* p = self(data);
    const QString error = gst::replyError(gst_promise_get_reply(promise));
    gst_promise_unref(promise);
    if (!error.isEmpty()) p->fail(QStringLiteral("our own description was refused: ") + error);
    else p->restartDone();
  }
  void applyLocal(GstWebRTCSessionDescription* desc, const QString& type) {
    gchar* text = gst_sdp_message_as_text(desc->sdp);
    QString sdp = QString::fromUtf8(text);
    g_free(text);
    bool restarted = false;
    QStringList candidates;
    {
      std::lock_guard lock(mu);
      if (closed) {
        gst_webrtc_session_description_free(desc);
        return;
      }
      sdp = rewritten(sdp, retiredMids, iceUfrag, icePwd);
      localLines = mlinesOf(sdp);
      lastLocalSdp = sdp;
      restarted = std::exchange(restartInDescription, false);
      if (restarted) candidates = localCandidates;
      if (restarted && type == QLatin1String("offer")) restartOffered = true;
    }
    GstSDPMessage* msg = nullptr;
    gst_sdp_message_new(&msg);
    const QByteArray bytes = sdp.toUtf8();
    gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()), guint(bytes.size()), msg);
    GstWebRTCSessionDescription* mine = gst_webrtc_session_description_new(desc->type, msg);
    gst_webrtc_session_description_free(desc);
    const bool restartingAnswer = restarted && type == QLatin1String("answer");
    if (GstElement* live = liveWebrtc()) {
      GstPromise* promise = gst_promise_new_with_change_func(restartingAnswer ? onRestartingAnswerSet : onLocalSet, ref(this), unref);
      g_signal_emit_by_name(live, "set-local-description", mine, promise);
      gst_object_unref(live);
    }
    gst_webrtc_session_description_free(mine);
    post([type, sdp](LiveKitPeer* peer) { Q_EMIT peer->localDescription(type, sdp); });
    // After a restart the other side forgot our candidates: they go out again (after the
    // description that carries the new credentials).
    for (const QString& c : candidates) post([c](LiveKitPeer* peer) { Q_EMIT peer->localCandidate(c); });
  }
  static void onRemoteOfferSet(GstPromise* promise, gpointer data) {
    Private* p = self(data);
    const QString error = gst::replyError(gst_promise_get_reply(promise));
    gst_promise_unref(promise);
    if (!error.isEmpty()) {
      p->fail(QStringLiteral("the server's offer was refused: ") + error);
      return;
    }
    GstElement* webrtc = p->liveWebrtc();
    if (!webrtc) return;
    GstPromise* next = gst_promise_new_with_change_func(onAnswerCreated, ref(p), unref);
    g_signal_emit_by_name(webrtc, "create-answer", nullptr, next);
    gst_object_unref(webrtc);
  }
  static void onRemoteAnswerSet(GstPromise* promise, gpointer data) {
    Private* p = self(data);
    const QString error = gst::replyError(gst_promise_get_reply(promise));
    gst_promise_unref(promise);
    if (!error.isEmpty()) p->fail(QStringLiteral("the server's answer was refused: ") + error);
    bool restartAnswered = false;
    {
      std::lock_guard lock(p->mu);
      restartAnswered = error.isEmpty() && p->restartOffered;
    }
    if (restartAnswered) p->restartDone();
    p->post([](LiveKitPeer* peer) {
      auto* d = peer->d_.get();
      d->negotiating = false;
      if (d->renegotiate) {
        d->renegotiate = false;
        peer->negotiate();
      }
    });
  }
  bool setRemote(const QString& sdp, GstWebRTCSDPType type, GstPromiseChangeFunc done) {
    GstSDPMessage* msg = nullptr;
    gst_sdp_message_new(&msg);
    const QByteArray bytes = sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()), guint(bytes.size()), msg) !=
        GST_SDP_OK) {
      gst_sdp_message_free(msg);
      return false;
    }
    {
      std::lock_guard lock(mu);
      remoteLines = mlinesOf(sdp);
    }
    GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, msg);
    GstPromise* promise = gst_promise_new_with_change_func(done, ref(this), unref);
    g_signal_emit_by_name(webrtc, "set-remote-description", desc, promise);
    gst_webrtc_session_description_free(desc);
    return true;
  }

  // ----- ICE and state -----
  static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    Private* p = self(data);
    QString mid;
    {
      std::lock_guard lock(p->mu);
      mid = p->localLines.value(int(mline)).mid;
    }
    QJsonObject init{{QStringLiteral("candidate"), QString::fromUtf8(candidate)},
                     {QStringLiteral("sdpMLineIndex"), int(mline)}};
    if (!mid.isEmpty()) init.insert(QStringLiteral("sdpMid"), mid);
    const QString text = QString::fromUtf8(QJsonDocument(init).toJson(QJsonDocument::Compact));
    {
      std::lock_guard lock(p->mu);
      p->localCandidates << text;
    }
    p->post([text](LiveKitPeer* peer) { Q_EMIT peer->localCandidate(text); });
  }
  static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState s;
    g_object_get(webrtc, "connection-state", &s, nullptr);
    LkPeerState state = LkPeerState::connecting;
    if (s == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) {
      state = LkPeerState::connected;
      // Received packets skip webrtcbin's receive queue (and its thread) from now on.
      shortcutReceiveQueues(webrtc);
    } else if (s == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || s == GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED)
      state = LkPeerState::failed;
    else if (s == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED) state = LkPeerState::closed;
    self(data)->post([state](LiveKitPeer* peer) {
      if (peer->state_ == state) return;
      peer->state_ = state;
      Q_EMIT peer->stateChanged(state);
    });
  }

  // ----- remote media -----
  static void onNewJitterBuffer(GstElement*, GstElement* buffer, guint, guint, gpointer) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(buffer), "faststart-min-packets"))
      g_object_set(buffer, "faststart-min-packets", kFastStartPackets, nullptr);
  }
  static void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
    Private* p = self(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(pad, "transceiver", &trans, nullptr);
    QString mid;
    if (trans) {
      gchar* m = nullptr;
      g_object_get(trans, "mid", &m, nullptr);
      mid = QString::fromUtf8(m);
      g_free(m);
      gst_object_unref(trans);
    }
    MLine line;
    GstElement* pipeline = nullptr;
    GstElement* mixer = nullptr;
    {
      std::lock_guard lock(p->mu);
      if (p->closed || !p->pipeline) return;
      pipeline = GST_ELEMENT(gst_object_ref(p->pipeline));
      mixer = p->mixer;  // the pipeline's, which we hold
      for (const MLine& l : p->remoteLines)
        if (l.mid == mid) line = l;
    }
    // Ours until the branch is in it.
    std::unique_ptr<GstElement, decltype(&gst_object_unref)> heldPipeline(pipeline, gst_object_unref);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const QString media = QString::fromUtf8(gst_structure_get_string(s, "media"));
    const QString encoding = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
    int payloadType = -1;
    gst_structure_get_int(s, "payload", &payloadType);
    gst_caps_unref(caps);
    const QString tag = elementTagOf(mid);
    QString description;
    bool video = false;
    const bool played = !p->opt.measureRemoteMedia || p->opt.measureThroughPlayback;
    const bool toMixer = encoding == QLatin1String("OPUS") && played && mixer;
    if (encoding == QLatin1String("OPUS")) {
      // No queue of its own either (as for video below): the pad is pushed from its jitter
      // buffer's thread, the mixer's pad holds what waits to be mixed, and a queue would only add
      // a thread and a thread switch per packet.
      // The first level comes after 10 ms of sound (when it is first heard), the others every
      // 100 ms.
      const QString level = QStringLiteral("level name=lklevel_%1 interval=%2 post-messages=true ! ").arg(tag).arg(kFirstLevelNs);
      description = QStringLiteral("rtpopusdepay ! opusdec ! audioconvert ! ") + (p->opt.measureRemoteMedia ? level : QString()) +
                    (played ? QStringLiteral("audioresample ! capsfilter caps=audio/x-raw,rate=48000,channels=2")
                            : QStringLiteral("fakesink sync=false"));
    } else if (const QString chain = livekitDecodeChain(encoding); media == QLatin1String("video") && !chain.isEmpty()) {
      // VP8, H.264 or VP9 (livekit_receive_codecs.h). No queue of its own: the pad is pushed
      // from its jitter buffer's thread already, and a queue would only add a thread switch per
      // packet. The decoded frames are turned into pictures in the hand-off, and only for
      // streams a view shows.
      video = true;
      description = chain + QStringLiteral(" ! fakesink name=lkvideo_%1 sync=false signal-handoffs=true").arg(tag);
    } else {
      // Nothing here decodes it: the packets end here, and the track is reported as such (the
      // screen shows that it cannot be shown).
      description = QStringLiteral("fakesink sync=false");
      const LkUndecodableTrack undecodable{mid, line.stream, line.track, {encoding}};
      p->post([undecodable](LiveKitPeer* peer) { Q_EMIT peer->remoteTrackUndecodable(undecodable); });
    }
    const gst::Parsed parsed = gst::parseBin(description, true, "?");
    GstElement* bin = parsed.bin;
    if (!bin) {
      p->fail(QStringLiteral("cannot receive %1: %2").arg(encoding, parsed.error));
      return;
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    // After a loss the video waits for a key frame and asks the sender for one.
    if (video && !livekitWatchKeyFrames(bin, LkKeyFrameFeedback::of(line.section, payloadType)))
      platform::logLine(kLog, QStringLiteral("cannot watch the key frames of %1").arg(line.stream));
    if (video) {
      GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), QStringLiteral("lkvideo_%1").arg(tag).toUtf8().constData());
      if (sink) {
        g_signal_connect_data(sink, "handoff", G_CALLBACK(onVideoHandoff), new RemoteVideo{ref(p), line.stream, {}},
                              [](gpointer d, GClosure*) {
                                auto* video = static_cast<RemoteVideo*>(d);
                                unref(video->peer);
                                delete video;
                              },
                              GConnectFlags(0));
        gst_object_unref(sink);
      }
    }
    if (toMixer) {
      GstPad* out = gst_element_get_static_pad(bin, "src");
      GstPad* in = gst_element_request_pad_simple(mixer, "sink_%u");
      // The mixer sits inside the playback's bin: a plain pad link across the bins' boundary is
      // refused, and an unlinked audio branch stops the whole receiving transport (video too), so
      // nothing of the others is heard or seen. The link goes through a ghost pad of that bin.
      if (out && in && !gst_pad_link_maybe_ghosting(out, in))
        platform::logLine(kLog, QStringLiteral("cannot play the audio of %1").arg(line.stream));
      if (out) gst_object_unref(out);
      if (in) gst_object_unref(in);
    }
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    (void)webrtc;
    const QString kind = media.isEmpty() ? (encoding == QLatin1String("OPUS") ? QStringLiteral("audio") : QStringLiteral("video")) : media;
    if (video) p->post([line, encoding](LiveKitPeer* peer) { Q_EMIT peer->remoteVideoCodec(line.stream, encoding); });
    p->post([kind, line](LiveKitPeer* peer) { Q_EMIT peer->remoteTrack(kind, line.stream, line.track); });
  }
  // A remote video's hand-off: the peer, its stream and its decoded frames (used by the stream's
  // streaming thread only).
  struct RemoteVideo {
    gpointer peer;
    QString stream;
    DecodedFrames frames;
  };
  static void onVideoHandoff(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data) {
    auto* video = static_cast<RemoteVideo*>(data);
    Private* p = self(video->peer);
    const QSize size = video->frames.follow(pad);
    const QString& stream = video->stream;
    bool wanted = false;
    {
      std::lock_guard lock(p->mu);
      wanted = p->viewedStreams.contains(stream);
    }
    if (wanted) {
      const QImage frame = video->frames.imageOf(buffer);
      bool handOver = false;
      if (!frame.isNull()) {
        std::lock_guard lock(p->mu);
        p->newestFrames.insert(stream, frame);
        handOver = !p->framesPosted.contains(stream);
        if (handOver) p->framesPosted.insert(stream);
      }
      if (handOver) {
        std::weak_ptr<Private> weak = p->weak_from_this();
        p->post([stream, weak](LiveKitPeer* peer) {
          const auto d = weak.lock();
          if (!d) return;
          QImage newest;
          {
            std::lock_guard lock(d->mu);
            newest = d->newestFrames.take(stream);
            d->framesPosted.remove(stream);
          }
          if (!newest.isNull()) Q_EMIT peer->remoteFrame(stream, newest);
        });
      }
    }
    if (p->opt.measureRemoteMedia)
      p->post([stream, size](LiveKitPeer* peer) { Q_EMIT peer->remoteVideoFrame(stream, size.width(), size.height()); });
  }
  static void onLocalHandoff(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data) {
    auto* pair = static_cast<std::pair<gpointer, int>*>(data);
    Private* p = self(pair->first);
    const int slot = pair->second;
    const QImage frame = imageOf(buffer, frameSizeOf(pad));
    if (!frame.isNull()) p->post([slot, frame](LiveKitPeer* peer) { Q_EMIT peer->localFrame(slot, frame); });
  }
  static GstBusSyncReply onBusMessage(GstBus*, GstMessage* msg, gpointer data) {
    Private* p = self(data);
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ELEMENT) {
      const GstStructure* s = gst_message_get_structure(msg);
      if (s && gst_structure_has_name(s, "level")) {
        GstObject* meter = GST_MESSAGE_SRC(msg);
        guint64 interval = 0;
        g_object_get(meter, "interval", &interval, nullptr);
        if (interval != kLevelNs) g_object_set(meter, "interval", kLevelNs, nullptr);
        const QString name = QString::fromUtf8(GST_OBJECT_NAME(meter));
        const QString tag = name.mid(QStringLiteral("lklevel_").size());
        double rms = -200;
        // "rms" holds one value per channel: a GValueArray (a GstValueArray in newer versions).
        const GValue* list = gst_structure_get_value(s, "rms");
        if (list && GST_VALUE_HOLDS_ARRAY(list) && gst_value_array_get_size(list) > 0) {
          rms = g_value_get_double(gst_value_array_get_value(list, 0));
        } else if (list) {
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          if (G_VALUE_HOLDS(list, g_value_array_get_type())) {
            auto* array = static_cast<GValueArray*>(g_value_get_boxed(list));
            if (array && array->n_values > 0) rms = g_value_get_double(g_value_array_get_nth(array, 0));
          }
          G_GNUC_END_IGNORE_DEPRECATIONS
        }
        QString stream;
        {
          std::lock_guard lock(p->mu);
          for (const MLine& l : p->remoteLines)
            if (elementTagOf(l.mid) == tag)
              stream = l.stream;
        }
        p->post([stream, rms](LiveKitPeer* peer) { Q_EMIT peer->remoteAudio(stream, rms); });
      }
    } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
      platform::logLine(kLog, QStringLiteral("pipeline error: ") + gst::messageError(msg, "?"));
    }
    // A sync handler that drops a message frees it: the message holds the element that posted
    // it, and so the whole pipeline (webrtcbin's ICE thread and sockets among it).
    gst_message_unref(msg);
    return GST_BUS_DROP;
  }

  // ----- playback -----
  // Measuring: a null output unless one is named (TESMO_AUDIO_SINK) for measuring through the
  // playback.
  static QString defaultSink(const LkPeerOptions& o) {
    const QByteArray env = qgetenv("TESMO_AUDIO_SINK");
    if (o.measureRemoteMedia && (!o.measureThroughPlayback || env.isEmpty())) return QStringLiteral("fakesink sync=true");
    return env.isEmpty() ? QStringLiteral("autoaudiosink") : QString::fromUtf8(env);
  }
  bool startPlayback(QString* error) {
    {
      std::lock_guard lock(probeMu);
      probeName = QStringLiteral("tesmo-echo-probe-%1").arg(++probeCounter);
    }
    // A silent live input keeps the mixer (and so the echo probe) running before anybody talks.
    const QString description =
        QStringLiteral("audiotestsrc wave=silence is-live=true ! audio/x-raw,rate=48000,channels=2 ! "
                       "audiomixer name=mix ! audioconvert ! webrtcechoprobe name=%1 ! audioconvert ! audioresample ! "
                       "queue name=playout")
            .arg(probeName);
    const gst::Parsed parsed = gst::parseBin(description, false, "cannot build the playback");
    GstElement* bin = parsed.bin;
    if (!bin) {
      *error = parsed.error;
      return false;
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    mixer = gst_bin_get_by_name(GST_BIN(bin), "mix");
    gst_object_unref(mixer);  // owned by the bin, which lives as long as the pipeline
    if (!setSink(bin, defaultSink(opt), error)) return false;
    gst_element_sync_state_with_parent(bin);
    std::lock_guard lock(probeMu);
    liveProbes << probeName;
    return true;
  }
  // Puts a new audio sink behind the playback (the speaker the user chose). While the others'
  // audio plays, the old sink is taken out only between two buffers (the playout queue's output
  // idle): a push into a sink pulled out from under it fails, and that failure travels back up
  // through the mixer into the receiving transport, which then stops (the others' video too).
  bool setSink(GstElement* bin, const QString& description, QString* error) {
    const gst::Parsed parsed = gst::parseBin(description, true, "cannot build the audio output");
    GstElement* sink = parsed.bin;
    if (!sink) {
      *error = parsed.error;
      return false;
    }
    const gst::Ref<GstElement> playout = gst::child(bin, "playout");
    if (!playbackSink) {
      gst_bin_add(GST_BIN(bin), sink);
      const bool linked = gst_element_link(playout.get(), sink);
      playbackSink = sink;
      gst_element_sync_state_with_parent(sink);
      if (!linked) *error = QStringLiteral("cannot link the audio output");
      return linked;
    }
    gst::swapSinkWhenIdle(
        bin, playout.get(), sink,
        [keep = shared_from_this()](GstElement* fresh) -> std::optional<GstElement*> {
          std::lock_guard lock(keep->mu);
          return std::exchange(keep->playbackSink, fresh);
        },
        [] { platform::logLine(kLog, QStringLiteral("cannot link the audio output")); });
    return true;
  }

  // ----- published tracks -----
  // The slot of a track's encoder bin: its named parts, the outgoing frames' processors (video)
  // and the self view's frames (as slot `id`).
  Slot slotOf(const LkSendTrackOptions& o, GstElement* bin, int id) {
    Slot slot;
    slot.options = o;
    slot.bin = bin;
    // Owned by the bin.
    slot.selector = gst::child(bin, "sel").get();
    slot.mute = gst::child(bin, "mute").get();
    slot.selfGate = gst::child(bin, "selfgate").get();
    if (o.video) {
      slot.frames = std::make_shared<VideoFrameHook>();
      // After the mute switch: a camera switched off costs no processing.
      if (const gst::Ref<GstPad> out = gst::staticPad(slot.mute, "src")) {
        gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, onOutgoingVideoFrame,
                          new std::shared_ptr<VideoFrameHook>(slot.frames),
                          [](gpointer data) { delete static_cast<std::shared_ptr<VideoFrameHook>*>(data); });
      }
    }
    if (const gst::Ref<GstElement> frames = gst::child(bin, "selfsink")) {
      g_signal_connect_data(frames.get(), "handoff", G_CALLBACK(onLocalHandoff), new std::pair<gpointer, int>(ref(this), id),
                            [](gpointer d, GClosure*) {
                              auto* pair = static_cast<std::pair<gpointer, int>*>(d);
                              unref(pair->first);
                              delete pair;
                            },
                            GConnectFlags(0));
    }
    return slot;
  }
  // A new m-line for the slot: a pad of webrtcbin (with its transceiver) that the encoder's output
  // feeds, and our track id for its msid.
  bool linkToPeer(Slot& slot, const QString& rtpCaps, gst::Rollback& rollback, QString* error) {
    const LkSendTrackOptions& o = slot.options;
    const gst::Ref<GstPad> sink = gst::Ref<GstPad>::adopt(gst_element_request_pad_simple(webrtc, "sink_%u"));
    if (!sink) {
      *error = QStringLiteral("cannot link the track to the peer connection");
      return false;
    }
    rollback.requestedFromWebrtc(webrtc, sink.get());
    // The stream part of the msid; the track part is rewritten in our descriptions.
    if (!o.trackId.isEmpty() && g_object_class_find_property(G_OBJECT_GET_CLASS(sink.get()), "msid"))
      g_object_set(sink.get(), "msid", o.trackId.toUtf8().constData(), nullptr);
    GstWebRTCRTPTransceiver* trans = nullptr;
    g_object_get(sink.get(), "transceiver", &trans, nullptr);
    if (trans) {
      slot.transceiver = trans;  // our reference
      rollback.undo([&slot] { gst_object_unref(std::exchange(slot.transceiver, nullptr)); });
      if (!o.trackId.isEmpty()) recordTrack(QString::fromUtf8(GST_OBJECT_NAME(trans)), o, rollback);
      g_object_set(trans, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
      if (!rtpCaps.isEmpty()) {
        GstCaps* prefs = gst_caps_from_string(rtpCaps.toUtf8().constData());
        g_object_set(trans, "codec-preferences", prefs, nullptr);
        gst_caps_unref(prefs);
      }
    }
    const gst::Ref<GstPad> src = gst::staticPad(slot.bin, "src");
    if (gst_pad_link(src.get(), sink.get()) != GST_PAD_LINK_OK) {
      *error = QStringLiteral("cannot link the track to the peer connection");
      return false;
    }
    rollback.linked(src.get(), sink.get());
    return true;
  }
  // Our track id by its transceiver's name (and among the simulcast tracks not placed yet).
  void recordTrack(const QString& transceiver, const LkSendTrackOptions& o, gst::Rollback& rollback) {
    const bool simulcast = o.encodings.size() > 1;
    {
      std::lock_guard lock(mu);
      msidTracks.insert(transceiver, o.trackId);
      if (simulcast) simulcastTracks << o.trackId;
    }
    rollback.undo([this, transceiver, simulcast, id = o.trackId] {
      std::lock_guard lock(mu);
      msidTracks.remove(transceiver);
      if (simulcast) simulcastTracks.removeOne(id);
    });
  }
  // A track: its encoder bin in the pipeline, linked to a new pad of webrtcbin, capturing from its
  // source. A step that fails takes out what the steps before it added.
  int addSendTrack(const LkSendTrackOptions& o, QString* error) {
    if (!captureAvailable(o, o.source, error)) return 0;
    const EncoderPlan plan = encoderPlan(o);
    GstElement* bin = buildEncoder(plan, error);
    if (!bin) return 0;
    Slot slot;
    gst::Rollback rollback;  // after the slot: its steps refer to the slot, so it goes first
    gst_bin_add(GST_BIN(pipeline), bin);
    rollback.added(pipeline, bin);
    const int id = nextSlot++;
    slot = slotOf(o, bin, id);
    if (!linkToPeer(slot, plan.rtpCaps, rollback, error)) return 0;
    if (!attachSource(slot, o.source, error)) return 0;
    rollback.commit();
    sendTracks.insert(id, slot);
    gst_element_sync_state_with_parent(bin);
    return id;
  }
  // Builds a capture for the slot, makes it the selector's active input and drops the old one.
  bool attachSource(Slot& slot, const QString& source, QString* error) {
    const QString probe = newestProbe();
    if (attachSourceWith(slot, source, probe, error)) return true;
    // The echo canceller refuses to start when it cannot find the playback's probe: the
    // capture then runs without echo cancellation (read back as not applied).
    if (probe.isEmpty() || slot.options.video || !slot.options.echoCancellation) return false;
    platform::logLine(kLog, QStringLiteral("echo cancellation unavailable (") + *error + QLatin1Char(')'));
    return attachSourceWith(slot, source, QString(), error);
  }
  bool attachSourceWith(Slot& slot, const QString& source, const QString& probe, QString* error) {
    if (!captureAvailable(slot.options, source, error)) return false;
    const gst::Parsed parsed = gst::parseBin(captureChain(slot.options, source, probe), true, "cannot build the capture");
    GstElement* capture = parsed.bin;
    if (!capture) {
      *error = parsed.error;
      return false;
    }
    gst_bin_add(GST_BIN(slot.bin), capture);
    GstPad* out = gst_element_get_static_pad(capture, "src");
    GstPad* in = gst_element_request_pad_simple(slot.selector, "sink_%u");
    const bool linked = out && in && gst_pad_link(out, in) == GST_PAD_LINK_OK;
    if (out) gst_object_unref(out);
    if (!linked) {
      if (in) {
        gst_element_release_request_pad(slot.selector, in);
        gst_object_unref(in);
      }
      gst_bin_remove(GST_BIN(slot.bin), capture);
      *error = QStringLiteral("cannot link the capture");
      return false;
    }
    if (gst_element_set_state(capture, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      gst_element_set_state(capture, GST_STATE_NULL);
      gst_element_release_request_pad(slot.selector, in);
      gst_object_unref(in);
      gst_bin_remove(GST_BIN(slot.bin), capture);
      *error = QStringLiteral("the capture device would not start");
      return false;
    }
    g_object_set(slot.selector, "active-pad", in, nullptr);
    GstElement* oldCapture = std::exchange(slot.source, capture);
    GstPad* oldPad = std::exchange(slot.selectorPad, in);
    slot.dsp = gst_bin_get_by_name(GST_BIN(capture), "dsp");
    if (slot.dsp) gst_object_unref(slot.dsp);  // owned by the capture bin
    removeCapture(slot, oldCapture, oldPad);
    return true;
  }
  // Stops a capture bin of the slot and takes it and its selector pad away, on a GStreamer
  // thread: stopping a capture (or releasing its selector pad) waits until its streaming thread
  // leaves the track's elements, and that thread can be held downstream for as long as the track
  // is not negotiated yet (webrtcbin keeps a new track's data back until its transport is set up,
  // which the answer handled on this thread does). Waiting for it here would never end. From now
  // on nothing the capture makes goes on to the selector.
  struct CaptureRemoval {
    GstElement* bin;
    GstElement* selector;
    GstElement* capture;
    GstPad* pad;
  };
  static void removeCapture(Slot& slot, GstElement* capture, GstPad* pad) {
    if (!capture) {
      if (pad) gst_object_unref(pad);  // never the case: a pad is made for a capture
      return;
    }
    if (GstPad* out = gst_element_get_static_pad(capture, "src")) {
      gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM,
                        [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
      gst_object_unref(out);
    }
    auto* removal = new CaptureRemoval{GST_ELEMENT(gst_object_ref(slot.bin)), GST_ELEMENT(gst_object_ref(slot.selector)),
                                       GST_ELEMENT(gst_object_ref(capture)), pad};
    gst_element_call_async(
        capture,
        [](GstElement*, gpointer data) {
          auto* r = static_cast<CaptureRemoval*>(data);
          gst_element_set_state(r->capture, GST_STATE_NULL);
          GstPad* out = gst_element_get_static_pad(r->capture, "src");
          if (out && r->pad) gst_pad_unlink(out, r->pad);
          if (out) gst_object_unref(out);
          gst_bin_remove(GST_BIN(r->bin), r->capture);
          if (r->pad) gst_element_release_request_pad(r->selector, r->pad);
        },
        removal,
        [](gpointer data) {
          auto* r = static_cast<CaptureRemoval*>(data);
          if (r->pad) gst_object_unref(r->pad);
          gst_object_unref(r->capture);
          gst_object_unref(r->selector);
          gst_object_unref(r->bin);
          delete r;
        });
  }

  bool addSource(const QString& chain, QString* error) {
    const gst::Parsed parsed = gst::parseBin(chain, true, "cannot build the source");
    GstElement* bin = parsed.bin;
    if (!bin) {
      *error = parsed.error;
      return false;
    }
    gst::Rollback rollback;
    gst_bin_add(GST_BIN(pipeline), bin);
    rollback.added(pipeline, bin);
    const gst::Ref<GstPad> sink = gst::Ref<GstPad>::adopt(gst_element_request_pad_simple(webrtc, "sink_%u"));
    if (sink) {
      rollback.requestedFromWebrtc(webrtc, sink.get());
      GstWebRTCRTPTransceiver* trans = nullptr;
      g_object_get(sink.get(), "transceiver", &trans, nullptr);
      if (trans) {
        g_object_set(trans, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        gst_object_unref(trans);
      }
    }
    const gst::Ref<GstPad> src = gst::staticPad(bin, "src");
    if (!sink || gst_pad_link(src.get(), sink.get()) != GST_PAD_LINK_OK) {
      *error = QStringLiteral("cannot link the source to the peer connection");
      return false;
    }
    rollback.commit();
    gst_element_sync_state_with_parent(bin);
    return true;
  }
};

LiveKitPeer::LiveKitPeer(LkPeerRole role, LkPeerOptions options, QObject* parent)
    : QObject(parent), role_(role), options_(std::move(options)), d_(std::make_shared<Private>()) {
  d_->q = this;
  d_->poster = media::gst::QtPoster(this);
  d_->role = role;
  d_->opt = options_;
}

LiveKitPeer::~LiveKitPeer() { close(); }

int liveKitPeerMediaObjects() { return liveObjects.load(); }

LkPeerHeld liveKitPeerHeld(const LiveKitPeer& peer) { return LiveKitPeer::Private::held(peer); }

bool LiveKitPeer::start(QString* error) {
  if (!d_->start(error)) {
    d_->shutdown();
    return false;
  }
  state_ = LkPeerState::connecting;
  return true;
}

void LiveKitPeer::close() {
  d_->shutdown();
  state_ = LkPeerState::closed;
}

void LiveKitPeer::createDataChannels() {
  if (!d_->webrtc || d_->reliable) return;
  GstStructure* lossyOptions = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, FALSE, "max-retransmits", G_TYPE_INT, 0, nullptr);
  g_signal_emit_by_name(d_->webrtc, "create-data-channel", "_reliable", nullptr, &d_->reliable);
  g_signal_emit_by_name(d_->webrtc, "create-data-channel", "_lossy", lossyOptions, &d_->lossy);
  gst_structure_free(lossyOptions);
  if (d_->reliable) d_->watchChannel(d_->reliable, true);
  if (d_->lossy) d_->watchChannel(d_->lossy, true);
  if (!d_->reliable || !d_->lossy) platform::logLine(kLog, QStringLiteral("cannot create the data channels"));
}

bool LiveKitPeer::addAudioSource(const QString& source, QString* error) {
  // The SSRC is named in the caps so that the offer announces it: servers route bundled RTP by it.
  const quint32 ssrc = QRandomGenerator::global()->bounded(1u, 0x7fffffffu);
  const QString chain = (source.isEmpty() ? QStringLiteral("autoaudiosrc") : source) +
                        QStringLiteral(" ! queue ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111 ssrc=%1 ! "
                                       "capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111,"
                                       "clock-rate=48000,encoding-params=(string)2,ssrc=(uint)%1\"")
                            .arg(ssrc);
  return d_->addSource(chain, error);
}

bool LiveKitPeer::addVideoSource(const QString& source, QString* error) {
  if (source.isEmpty()) {
    *error = QString::fromLatin1(kNoCamera);
    return false;
  }
  // The room's camera setting: 640 x 360, at most 20 frames per second and 450 kbit/s, VP8.
  const quint32 ssrc = QRandomGenerator::global()->bounded(1u, 0x7fffffffu);
  const QString chain = source +
                        QStringLiteral(" ! queue ! videoconvert ! videoscale ! videorate ! "
                                       "video/x-raw,width=640,height=360,framerate=20/1 ! "
                                       "vp8enc deadline=1 cpu-used=8 target-bitrate=450000 keyframe-max-dist=40 ! "
                                       "rtpvp8pay pt=96 picture-id-mode=15-bit ssrc=%1 ! "
                                       "capsfilter caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96,"
                                       "clock-rate=90000,ssrc=(uint)%1\"")
                            .arg(ssrc);
  return d_->addSource(chain, error);
}

int LiveKitPeer::addSendTrack(const LkSendTrackOptions& options, QString* error) {
  if (!d_->webrtc || d_->isClosed()) {
    *error = QStringLiteral("the peer connection is closed");
    return 0;
  }
  return d_->addSendTrack(options, error);
}

bool LiveKitPeer::replaceSource(int slot, const QString& source, QString* error) {
  if (!d_->sendTracks.contains(slot) || d_->isClosed()) {
    *error = QStringLiteral("no such track");
    return false;
  }
  auto& s = d_->sendTracks[slot];
  if (!d_->attachSource(s, source, error)) return false;
  s.options.source = source;
  return true;
}

bool LiveKitPeer::restartAudio(int slot, const LkSendTrackOptions& options, QString* error) {
  if (!d_->sendTracks.contains(slot) || d_->isClosed()) {
    *error = QStringLiteral("no such track");
    return false;
  }
  auto& s = d_->sendTracks[slot];
  const LkSendTrackOptions old = s.options;
  s.options.noiseSuppression = options.noiseSuppression;
  s.options.echoCancellation = options.echoCancellation;
  s.options.autoGainControl = options.autoGainControl;
  if (!d_->attachSource(s, s.options.source, error)) {
    s.options = old;
    return false;
  }
  return true;
}

std::shared_ptr<platform::LocalVideoTrack> LiveKitPeer::newLocalVideoTrack(int slot) {
  if (!d_->sendTracks.contains(slot) || d_->isClosed()) return nullptr;
  const auto& hook = d_->sendTracks[slot].frames;
  if (!hook) return nullptr;
  auto track = std::make_shared<platform::LocalVideoTrack>();
  std::lock_guard lock(hook->mu);
  hook->track = track;
  return track;
}

void LiveKitPeer::setStreamViewed(const QString& streamId, bool viewed) {
  std::lock_guard lock(d_->mu);
  if (viewed) {
    d_->viewedStreams.insert(streamId);
  } else {
    d_->viewedStreams.remove(streamId);
    d_->newestFrames.remove(streamId);
  }
}

void LiveKitPeer::retireTrack(int slot) {
  if (!d_->sendTracks.contains(slot) || d_->isClosed()) return;
  setMuted(slot, true);
  auto& s = d_->sendTracks[slot];
  QString mid;
  if (s.transceiver) {
    gchar* m = nullptr;
    g_object_get(s.transceiver, "mid", &m, nullptr);
    mid = QString::fromUtf8(m);
    g_free(m);
  }
  // The capture stops (a screen or a camera is released at once), on a GStreamer thread: the
  // stop waits for the capture's streaming thread, which may be held until the track is negotiated.
  if (s.source)
    gst_element_call_async(
        s.source, [](GstElement* capture, gpointer) { gst_element_set_state(capture, GST_STATE_NULL); }, nullptr, nullptr);
  {
    std::lock_guard lock(d_->mu);
    if (!mid.isEmpty()) d_->retiredMids.insert(mid);
  }
  negotiate();
}

void LiveKitPeer::stopCapture(int slot) {
  if (!d_->sendTracks.contains(slot) || d_->isClosed()) return;
  auto& s = d_->sendTracks[slot];
  s.dsp = nullptr;
  Private::removeCapture(s, std::exchange(s.source, nullptr), std::exchange(s.selectorPad, nullptr));
}

bool LiveKitPeer::captureRunning(int slot) const {
  return d_->sendTracks.contains(slot) && d_->sendTracks[slot].source != nullptr;
}

void LiveKitPeer::setLocalViewed(int slot, bool viewed) {
  if (!d_->sendTracks.contains(slot) || d_->isClosed()) return;
  if (GstElement* gate = d_->sendTracks[slot].selfGate) g_object_set(gate, "drop", viewed ? FALSE : TRUE, nullptr);
}

void LiveKitPeer::setMuted(int slot, bool muted) {
  if (!d_->sendTracks.contains(slot) || d_->isClosed()) return;
  const auto& s = d_->sendTracks[slot];
  if (s.options.video) g_object_set(s.mute, "drop", muted ? TRUE : FALSE, nullptr);
  else g_object_set(s.mute, "mute", muted ? TRUE : FALSE, nullptr);
}

QVariantMap LiveKitPeer::appliedAudioProcessing(int slot) const {
  QVariantMap out;
  if (!d_->sendTracks.contains(slot)) return out;
  GstElement* dsp = d_->sendTracks[slot].dsp;
  if (!dsp) {
    // A capture without voice processing applies none of it.
    return {{QStringLiteral("noiseSuppression"), false},
            {QStringLiteral("echoCancellation"), false},
            {QStringLiteral("autoGainControl"), false}};
  }
  gboolean ns = FALSE, ec = FALSE, agc = FALSE;
  g_object_get(dsp, "noise-suppression", &ns, "echo-cancel", &ec, "gain-control", &agc, nullptr);
  out.insert(QStringLiteral("noiseSuppression"), bool(ns));
  out.insert(QStringLiteral("echoCancellation"), bool(ec));
  out.insert(QStringLiteral("autoGainControl"), bool(agc));
  return out;
}

bool LiveKitPeer::setAudioOutput(const QString& sinkDescription, QString* error) {
  if (!d_->mixer || d_->isClosed()) {
    *error = QStringLiteral("nothing is played here");
    return false;
  }
  GstObject* bin = gst_object_get_parent(GST_OBJECT(d_->mixer));
  const bool ok = d_->setSink(GST_ELEMENT(bin), sinkDescription.isEmpty() ? Private::defaultSink(LkPeerOptions{}) : sinkDescription, error);
  gst_object_unref(bin);
  return ok;
}

void LiveKitPeer::negotiate(bool iceRestart) {
  if (!d_->webrtc || d_->isClosed()) return;
  // An ICE restart does not wait for an offer under way: its answer may have been lost with the
  // signal connection the restart recovers from.
  if (d_->negotiating && !iceRestart) {
    d_->renegotiate = true;
    return;
  }
  if (iceRestart) d_->restartIce();
  d_->negotiating = true;
  GstPromise* promise = gst_promise_new_with_change_func(Private::onOfferCreated, Private::ref(d_.get()), Private::unref);
  g_signal_emit_by_name(d_->webrtc, "create-offer", nullptr, promise);
}

void LiveKitPeer::addIceServers(const QList<LkIceServer>& servers) {
  if (!d_->webrtc || d_->isClosed()) return;
  d_->addIceServers(servers);
}

bool LiveKitPeer::iceRestartPending() const {
  std::lock_guard lock(d_->mu);
  return d_->restartPending;
}

QString LiveKitPeer::localDescriptionSdp() const {
  std::lock_guard lock(d_->mu);
  return d_->lastLocalSdp;
}

QList<LkDataChannel> LiveKitPeer::dataChannels() const {
  QList<GstWebRTCDataChannel*> channels;
  if (role_ == LkPeerRole::publisher) {
    for (GstWebRTCDataChannel* c : {d_->reliable, d_->lossy})
      if (c) channels << c;
  } else {
    std::lock_guard lock(d_->mu);
    channels = d_->remoteChannels;
  }
  QList<LkDataChannel> out;
  for (GstWebRTCDataChannel* c : channels) {
    gchar* label = nullptr;
    gint id = -1;
    g_object_get(c, "label", &label, "id", &id, nullptr);
    if (id >= 0)
      out << LkDataChannel{QString::fromUtf8(label), quint32(id),
                           role_ == LkPeerRole::publisher ? LkSignalTarget::publisher : LkSignalTarget::subscriber};
    g_free(label);
  }
  return out;
}

void LiveKitPeer::setRemoteAnswer(const QString& sdp) {
  if (!d_->webrtc || d_->isClosed()) return;
  if (!d_->setRemote(sdp, GST_WEBRTC_SDP_TYPE_ANSWER, Private::onRemoteAnswerSet))
    Q_EMIT failedWith(QStringLiteral("unreadable answer"));
}

void LiveKitPeer::setRemoteOffer(const QString& offered) {
  if (!d_->webrtc || d_->isClosed()) return;
  // The answer negotiates codecs we decode; a track offered only in others is named now.
  QList<LkUndecodableTrack> undecodable;
  const QString sdp = livekitReceivableOffer(offered, &undecodable);
  for (const LkUndecodableTrack& t : undecodable) Q_EMIT remoteTrackUndecodable(t);
  // New credentials from the other side: it restarted ICE, so do we (RFC 8445 9).
  static const QRegularExpression ufragLine(QStringLiteral("a=ice-ufrag:(\\S+)"));
  const QString ufrag = ufragLine.match(sdp).captured(1);
  if (!d_->lastRemoteUfrag.isEmpty() && !ufrag.isEmpty() && ufrag != d_->lastRemoteUfrag) {
    platform::logLine(kLog, QStringLiteral("the server restarts ICE"));
    d_->restartIce();
  }
  if (!ufrag.isEmpty()) d_->lastRemoteUfrag = ufrag;
  if (!d_->setRemote(sdp, GST_WEBRTC_SDP_TYPE_OFFER, Private::onRemoteOfferSet))
    Q_EMIT failedWith(QStringLiteral("unreadable offer"));
}

void LiveKitPeer::addRemoteCandidate(const QString& candidateInit) {
  if (!d_->webrtc || d_->isClosed()) return;
  const QJsonObject init = QJsonDocument::fromJson(candidateInit.toUtf8()).object();
  QString candidate = init.value(QStringLiteral("candidate")).toString();
  if (candidate.isEmpty()) return;  // end of candidates
  if (candidate.startsWith(QLatin1String("a="))) candidate = candidate.mid(2);
  int mline = init.value(QStringLiteral("sdpMLineIndex")).toInt(-1);
  if (mline < 0) {
    const QString mid = init.value(QStringLiteral("sdpMid")).toString();
    std::lock_guard lock(d_->mu);
    for (int i = 0; i < d_->remoteLines.size(); ++i)
      if (d_->remoteLines[i].mid == mid) mline = i;
  }
  g_signal_emit_by_name(d_->webrtc, "add-ice-candidate", guint(std::max(0, mline)), candidate.toUtf8().constData());
}

LkWebrtcIceServers webrtcIceServers(const QList<LkIceServer>& servers) {
  LkWebrtcIceServers out;
  // "scheme:host[:port][?query]" (RFC 7064 and 7065); a bracketed IPv6 host stays bracketed.
  static const QRegularExpression form(QStringLiteral("^(stuns?|turns?):(\\[[^\\]]+\\]|[^:?]+)(?::(\\d+))?(?:\\?(.*))?$"),
                                       QRegularExpression::CaseInsensitiveOption);
  for (const LkIceServer& server : servers) {
    for (const QString& url : server.urls) {
      const auto m = form.match(url.trimmed());
      if (!m.hasMatch()) continue;
      const QString scheme = m.captured(1).toLower();
      const QString host = m.captured(2);
      const QString port = m.captured(3);
      if (scheme == QLatin1String("stun")) {
        if (out.stun.isEmpty()) out.stun = QStringLiteral("stun://%1:%2").arg(host, port.isEmpty() ? QStringLiteral("3478") : port);
        continue;
      }
      if (scheme != QLatin1String("turn") && scheme != QLatin1String("turns")) continue;
      if (server.username.isEmpty() || server.credential.isEmpty()) continue;
      const QString transport = m.captured(4).section(QLatin1String("transport="), 1, 1).section(QLatin1Char('&'), 0, 0).toLower();
      QString turn = QStringLiteral("%1://%2:%3@%4:%5")
                         .arg(scheme, QString::fromLatin1(QUrl::toPercentEncoding(server.username)),
                              QString::fromLatin1(QUrl::toPercentEncoding(server.credential)), host,
                              port.isEmpty() ? (scheme == QLatin1String("turns") ? QStringLiteral("5349") : QStringLiteral("3478")) : port);
      if (transport == QLatin1String("udp") || transport == QLatin1String("tcp")) turn += QStringLiteral("?transport=") + transport;
      if (!out.turn.contains(turn)) out.turn << turn;
    }
  }
  return out;
}

bool LiveKitPeer::sendData(const QByteArray& bytes, bool reliable) {
  GstWebRTCDataChannel* channel = reliable ? d_->reliable : d_->lossy;
  if (!channel || d_->isClosed()) return false;
  GstWebRTCDataChannelState s;
  g_object_get(channel, "ready-state", &s, nullptr);
  if (s != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
  GBytes* data = g_bytes_new(bytes.constData(), gsize(bytes.size()));
  g_signal_emit_by_name(channel, "send-data", data);
  g_bytes_unref(data);
  return true;
}

}  // namespace tesmo::meet::livekit
