#include "media/media_session.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>

#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "media/gst_devices.h"
#include "media/gst_support.h"
#include "media/jitter_tuner.h"
#include "media/media_engine.h"
#include "media/rfc4733.h"
#include "media/sdp_util.h"
#include "media/webrtc_ice.h"
#include "platform/log.h"

namespace tesmo::media {

namespace {

// How often the receive jitter buffer's length is reconsidered (see JitterTuner).
constexpr int kJitterCheckMs = 500;

const platform::Logger kLog(QStringLiteral("MediaSession"));

constexpr int kOpusPt = 111;
constexpr int kPcmuPt = 0;
constexpr int kTeOpusPt = 110;  // telephone-event/48000, beside Opus
constexpr int kTePt = 101;      // telephone-event/8000
constexpr int kToneMs = 100;    // length of one keypad tone
constexpr int kGapMs = 70;      // pause between tones
constexpr int kEndPackets = 3;  // an event's end is sent three times (RFC 4733 2.5.1.4)

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString errorText(const GstStructure* reply) { return gst::replyError(reply, QStringLiteral("unknown error")); }

GstCaps* formatCaps(const sdp::Format& f) {
  GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
                                      f.name.toUtf8().constData(), "clock-rate", G_TYPE_INT, f.clockRate, "payload",
                                      G_TYPE_INT, f.payloadType, nullptr);
  if (f.name == QLatin1String("OPUS")) {
    gst_caps_set_simple(caps, "encoding-params", G_TYPE_STRING, "2", "minptime", G_TYPE_STRING, "10", "useinbandfec",
                        G_TYPE_STRING, "1", nullptr);
  }
  return caps;
}

sdp::Format opusFormat(int pt = kOpusPt) { return {pt, QStringLiteral("OPUS"), 48000, 2}; }
sdp::Format pcmuFormat() { return {kPcmuPt, QStringLiteral("PCMU"), 8000, 1}; }
sdp::Format teFormat(int pt, int rate) { return {pt, QStringLiteral("TELEPHONE-EVENT"), rate, 1}; }

const char* formatNameOf(AudioCodec c) { return c == AudioCodec::opus ? "OPUS" : "PCMU"; }

}  // namespace

struct MediaSession::Private : std::enable_shared_from_this<Private> {
  MediaSession* q = nullptr;
  MediaSessionOptions opt;

  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;  // set on this thread; GStreamer threads take it by liveWebrtc()
  QList<gulong> handlers;  // our signal handlers on webrtc
  GstPad* sinkPad = nullptr;                 // webrtcbin's sink_0, the audio we send
  GstWebRTCRTPTransceiver* trans = nullptr;  // of sink_0
  GstElement* sendBin = nullptr;
  GstElement* source = nullptr;
  GstElement* muteVolume = nullptr;
  GstElement* sendValve = nullptr;

  // Qt thread only.
  enum class Step { none, offer, answer, applyAnswer, rollback };
  Step step = Step::none;
  State state = State::idle;
  bool offerPending = false;
  bool hold = false;
  bool holdBeforeOffer = false;  // restored when our offer fails or is refused
  bool holdChanging = false;     // createOffer called by setHold
  bool muted = false;
  bool negotiated = false;
  bool localSet = false;
  bool gatherTimedOut = false;
  QTimer* gatherTimer = nullptr;
  MediaDirection dir = MediaDirection::sendrecv;
  std::optional<AudioCodec> codec;
  sdp::Info pendingRemote;  // the far end's description while it is being applied
  QString pendingRemoteText;
  QString lastRemoteText;  // the far end's last description that took effect
  bool remoteOfferHadMids = true;
  // Every format of the session, the negotiated codec first: what each of our re-offers lists
  // (webrtcbin would offer only the codec in use).
  QList<sdp::Format> sessionFormats;
  // Our DTLS role once the first exchange settled it ("active" or "passive"). It stays for the
  // life of the call: webrtcbin keeps its DTLS association, so our re-offers and our answers to
  // a re-offer with actpass say this role again (see localSetup).
  QString dtlsRole;
  QString lastError;
  QString localSdp;
  QString activeInput;
  quint64 sdpSessionId = 0;
  quint64 sdpVersion = 0;

  // Shared with GStreamer threads.
  std::mutex mu;
  bool closed = false;
  // The DTLS role the description being made must say (empty: webrtcbin's choice). webrtcbin
  // takes the role of its last local description for the next one, and would otherwise answer a
  // re-offer's actpass with active and re-offer with that, whatever role the call has.
  QString localSetup;
  QStringList candidates;
  QSet<int> recvTeTypes;
  GstElement* recvValve = nullptr;
  GstElement* recvBin = nullptr;   // the audio receive chain and its sink (under mu)
  GstElement* recvSink = nullptr;
  QString activeOutput;            // under mu
  std::atomic<bool> recvOpen{true};
  std::atomic<quint64> framesSent{0}, framesReceived{0}, dtmfSent{0};
  std::atomic<double> sentDb{-INFINITY}, recvDb{-INFINITY};
  std::atomic<int64_t> sentDbAt{0}, recvDbAt{0};  // when the levels were measured
  std::atomic<int64_t> t0{0}, firstAudioNs{-1};
  GstElement* jitterBuffer = nullptr;  // the receive jitter buffer, once there is one (under mu)
  JitterTuner jitterTuner;               // Qt thread
  QTimer* jitterTimer = nullptr;
  std::atomic<int> jitterBufferMs{JitterTuner::kStartMs};
  bool rtpbinProbed = false;
  GstPad* rtpbinPad = nullptr;
  gulong rtpbinProbe = 0;

  // Outgoing keypad tones (under mu): replaced audio packets carry the events.
  struct Dtmf {
    QString queue;
    int pt = -1;
    int teRate = 8000;
    int audioRate = 48000;
    enum class Phase { idle, playing, ending } phase = Phase::idle;
    int event = 0;
    guint32 startTs = 0;
    guint32 lastTs = 0;
    bool haveLastTs = false;
    guint32 frameTicks = 960;
    uint16_t duration = 0;
    int endLeft = 0;
    int gapLeftMs = 0;
  } dtmf;

  // ----- helpers for GStreamer callbacks -----
  using Data = gst::CallbackRef<Private>;
  static gpointer ref(Private* p) { return Data::make(p->shared_from_this()); }
  static void unref(gpointer data) { Data::drop(data); }
  static void unrefClosure(gpointer data, GClosure* closure) { Data::dropClosure(data, closure); }
  static Private* self(gpointer data) { return Data::of(data); }

  // Runs f on the Qt thread (dropped once the session is closed).
  gst::QtPoster poster;
  void post(std::function<void(Private*)> f) {
    poster.post([keep = shared_from_this(), f = std::move(f)] { f(keep.get()); });
  }
  bool isClosed() {
    std::lock_guard lock(mu);
    return closed;
  }

  // ----- set-up -----
  bool start(QString* error) {
    if (!MediaEngine::initialize(error)) return false;
    pipeline = gst_pipeline_new(nullptr);
    webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    if (!pipeline || !webrtc) {
      *error = QStringLiteral("webrtcbin is not available");
      return false;
    }
    // The receive jitter buffer starts short (webrtcbin's default is 200 ms) and follows the
    // network's jitter during the call (see JitterTuner, onDeepElementAdded).
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", guint(JitterTuner::kStartMs),
                 nullptr);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    gst_object_ref(webrtc);  // ours until shutdown()

    for (const QString& a : restrictWebrtcIce(webrtc, opt.iceAddresses)) kLog(QStringLiteral("cannot restrict ICE to ") + a);

    auto connect = [this](const char* signal, GCallback cb) {
      handlers << g_signal_connect_data(webrtc, signal, cb, ref(this), unrefClosure, GConnectFlags(0));
    };
    connect("on-ice-candidate", G_CALLBACK(onIceCandidate));
    connect("notify::ice-gathering-state", G_CALLBACK(onGatheringState));
    connect("notify::connection-state", G_CALLBACK(onConnectionState));
    connect("pad-added", G_CALLBACK(onPadAdded));
    connect("deep-element-added", G_CALLBACK(onDeepElementAdded));

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, onBusMessage, ref(this), unref);
    gst_object_unref(bus);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      *error = QStringLiteral("cannot start the media pipeline");
      return false;
    }
    sdpSessionId = QRandomGenerator::global()->bounded(Q_UINT64_C(1) << 52) + 1;
    return true;
  }

  void shutdown() {
    {
      std::lock_guard lock(mu);
      if (closed) return;
      closed = true;
    }
    poster.close();
    if (pipeline) {
      GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
      gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_bus_set_flushing(bus, TRUE);  // messages of the shutdown would hold the pipeline
      gst_object_unref(bus);
      gst_element_set_state(pipeline, GST_STATE_NULL);
      // The handlers hold this object.
      for (gulong id : handlers) g_signal_handler_disconnect(webrtc, id);
      handlers.clear();
      if (jitterTimer) jitterTimer->stop();
      {
        std::lock_guard lock(mu);
        if (jitterBuffer) gst_object_unref(jitterBuffer);
        jitterBuffer = nullptr;
      }
      if (rtpbinPad) {
        gst_pad_remove_probe(rtpbinPad, rtpbinProbe);
        gst_object_unref(rtpbinPad);
        rtpbinPad = nullptr;
      }
      if (trans) gst_object_unref(trans);
      trans = nullptr;
      if (sinkPad) gst_object_unref(sinkPad);
      sinkPad = nullptr;
      gst_object_unref(pipeline);
      pipeline = nullptr;
    }
    // Everything GStreamer holds for the call goes now, not when this object goes (which may be
    // much later: its owner may be deleted from the event loop): webrtcbin's ICE agent keeps a
    // thread and its sockets until webrtcbin is freed. Steps on GStreamer threads take webrtcbin
    // by liveWebrtc(), steps on this thread stop at `closed`.
    GstElement* held[] = {muteVolume, sendValve, nullptr, nullptr};
    muteVolume = sendValve = nullptr;
    sendBin = source = nullptr;  // owned by the pipeline
    {
      std::lock_guard lock(mu);
      held[2] = webrtc;
      held[3] = recvValve;
      webrtc = recvValve = recvBin = recvSink = nullptr;
    }
    for (GstElement* e : held)
      if (e) gst_object_unref(e);
  }

  // The transceiver of our audio: webrtcbin's sink_0 with the codecs we offer or answer with.
  bool ensureTransceiver(const QList<sdp::Format>& formats) {
    if (!sinkPad) {
      sinkPad = gst_element_request_pad_simple(webrtc, "sink_%u");
      if (!sinkPad) return false;
      g_object_get(sinkPad, "transceiver", &trans, nullptr);
      if (!trans) return false;
    }
    GstCaps* caps = gst_caps_new_empty();
    for (const sdp::Format& f : formats) gst_caps_append(caps, formatCaps(f));
    g_object_set(trans, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
    return true;
  }

  // The direction we want: sendonly while we hold the call.
  MediaDirection wanted() const { return hold ? MediaDirection::sendonly : MediaDirection::sendrecv; }

  QList<sdp::Format> offerFormats() const {
    QList<sdp::Format> out;
    for (AudioCodec c : opt.codecs) out << (c == AudioCodec::opus ? opusFormat() : pcmuFormat());
    if (opt.codecs.contains(AudioCodec::opus)) out << teFormat(kTeOpusPt, 48000);
    out << teFormat(kTePt, 8000);
    return out;
  }

  // ----- steps (Qt thread) -----
  void fail(const QString& reason) {
    if (step == Step::offer && hold != holdBeforeOffer) {
      hold = holdBeforeOffer;
      updateGates();
    }
    step = Step::none;
    localSet = false;
    if (gatherTimer) gatherTimer->stop();
    lastError = reason;
    kLog(QStringLiteral("negotiation failed: ") + reason);
    gst::later(q, [reason](MediaSession* session) { Q_EMIT session->negotiationFailed(reason); });
  }

  bool refuseWhenBusy() {
    if (isClosed()) {
      fail(QStringLiteral("the media session is closed"));
      return true;
    }
    if (step != Step::none) {
      fail(QStringLiteral("another negotiation is in progress"));
      return true;
    }
    return false;
  }

  void setState(State s) {
    if (state == s) return;
    state = s;
    Q_EMIT q->stateChanged(s);
  }

  void markStart() {
    int64_t expected = 0;
    t0.compare_exchange_strong(expected, nowNs());
  }

  void createOffer() {
    if (refuseWhenBusy()) return;
    if (offerPending) {
      fail(QStringLiteral("an offer of ours is waiting for its answer"));
      return;
    }
    if (!negotiated) {
      sessionFormats = offerFormats();
      if (!ensureTransceiver(sessionFormats)) {
        fail(QStringLiteral("cannot set up the audio transceiver"));
        return;
      }
    }
    markStart();
    {
      // A re-offer keeps the call's DTLS association: it says the role we have.
      std::lock_guard lock(mu);
      localSetup = negotiated ? dtlsRole : QString();
    }
    step = Step::offer;
    if (!holdChanging) holdBeforeOffer = hold;
    holdChanging = false;
    if (!negotiated) setState(State::negotiating);
    GstPromise* promise = gst_promise_new_with_change_func(onOfferCreated, ref(this), unref);
    g_signal_emit_by_name(webrtc, "create-offer", nullptr, promise);
  }

  void acceptOffer(const QString& text) {
    if (refuseWhenBusy()) return;
    if (offerPending) {
      fail(QStringLiteral("an offer of ours is waiting for its answer"));
      return;
    }
    sdp::Info info = sdp::parse(text);
    if (!info.ok()) {
      fail(QStringLiteral("invalid remote offer: ") + info.error);
      return;
    }
    if (!negotiated) {
      // Answer with the far end's first codec that we take, under its payload type.
      const sdp::Format* chosen = nullptr;
      for (const sdp::Format& f : info.formats) {
        for (AudioCodec c : opt.codecs) {
          if (f.name == QLatin1String(formatNameOf(c)) && !chosen) chosen = &f;
        }
      }
      if (!chosen) {
        QStringList names;
        for (const sdp::Format& f : info.formats) names << f.name;
        fail(QStringLiteral("no common audio codec (offered: ") + names.join(QStringLiteral(", ")) + QLatin1Char(')'));
        return;
      }
      QList<sdp::Format> formats{*chosen};
      for (const sdp::Format& f : info.formats) {
        if (f.name == QLatin1String("TELEPHONE-EVENT")) formats << f;
      }
      if (!ensureTransceiver(formats)) {
        fail(QStringLiteral("cannot set up the audio transceiver"));
        return;
      }
      codec = chosen->name == QLatin1String("OPUS") ? AudioCodec::opus : AudioCodec::pcmu;
      // The session's formats: the codec we answer with, the far end's other codecs that we
      // take (its first format of each), its telephone events; all under its payload types.
      sessionFormats = {*chosen};
      QSet<QString> names{chosen->name};
      for (const sdp::Format& f : info.formats) {
        const bool takes = std::any_of(opt.codecs.begin(), opt.codecs.end(),
                                       [&](AudioCodec c) { return f.name == QLatin1String(formatNameOf(c)); });
        if (takes && !names.contains(f.name)) {
          names.insert(f.name);
          sessionFormats << f;
        }
      }
      for (const sdp::Format& f : info.formats) {
        if (f.name == QLatin1String("TELEPHONE-EVENT")) sessionFormats << f;
      }
    }
    // webrtcbin keeps the stream sendrecv (it cannot change directions once negotiated); the
    // direction is negotiated in the SDP text and enforced by this session.
    remoteOfferHadMids = !sdp::mids(text).contains(QString());
    GstWebRTCSessionDescription* desc = makeDescription(
        GST_WEBRTC_SDP_TYPE_OFFER, sdp::ensureMids(sdp::withDirection(text, MediaDirection::sendrecv)));
    if (!desc) {
      fail(QStringLiteral("invalid remote offer: the SDP does not parse"));
      return;
    }
    markStart();
    {
      // An actpass re-offer leaves the role to us: we keep the one the call has.
      std::lock_guard lock(mu);
      localSetup = info.setup == QLatin1String("actpass") ? dtlsRole : QString();
    }
    pendingRemote = info;
    pendingRemoteText = text;
    step = Step::answer;
    if (!negotiated) setState(State::negotiating);
    GstPromise* promise = gst_promise_new_with_change_func(onRemoteOfferSet, ref(this), unref);
    g_signal_emit_by_name(webrtc, "set-remote-description", desc, promise);
    gst_webrtc_session_description_free(desc);
  }

  void acceptAnswer(const QString& text) {
    if (refuseWhenBusy()) return;
    if (!offerPending) {
      fail(QStringLiteral("there is no offer of ours to answer"));
      return;
    }
    sdp::Info info = sdp::parse(text);
    if (!info.ok()) {
      fail(QStringLiteral("invalid remote answer: ") + info.error);
      return;
    }
    std::optional<AudioCodec> chosen;
    for (const sdp::Format& f : info.formats) {
      for (AudioCodec c : opt.codecs) {
        if (!chosen && f.name == QLatin1String(formatNameOf(c))) chosen = c;
      }
    }
    if (!chosen) {
      fail(QStringLiteral("invalid remote answer: no audio codec of our offer"));
      return;
    }
    GstWebRTCSessionDescription* desc = makeDescription(
        GST_WEBRTC_SDP_TYPE_ANSWER,
        receivingEveryOfferedFormat(sdp::ensureMids(sdp::withDirection(text, MediaDirection::sendrecv), sdp::mids(localSdp))));
    if (!desc) {
      fail(QStringLiteral("invalid remote answer: the SDP does not parse"));
      return;
    }
    if (!negotiated) codec = chosen;
    pendingRemote = info;  // kept for the step's completion
    pendingRemoteText = text;
    step = Step::applyAnswer;
    GstPromise* promise = gst_promise_new_with_change_func(onRemoteAnswerSet, ref(this), unref);
    g_signal_emit_by_name(webrtc, "set-remote-description", desc, promise);
    gst_webrtc_session_description_free(desc);
  }

  // The far end's answer as webrtcbin is given it: with every format of our offer that the answer
  // leaves out. webrtcbin takes only the answer's formats for what it receives, yet peers send
  // other types of our offer (a browser that answers PCMU alone keeps sending Opus): every type we
  // offered is decoded. What we send is still the answer's choice (acceptAnswer), and the
  // signalling never sees this text.
  QString receivingEveryOfferedFormat(const QString& answer) const {
    const sdp::Info offered = sdp::parse(localSdp);
    const sdp::Info answered = sdp::parse(answer);
    QList<sdp::Format> missing;
    for (const sdp::Format& f : offered.formats) {
      const bool listed = std::any_of(answered.formats.begin(), answered.formats.end(),
                                      [&](const sdp::Format& a) { return a.payloadType == f.payloadType; });
      if (!listed) missing << f;
    }
    return missing.isEmpty() ? answer : sdp::addFormats(answer, missing);
  }

  static GstWebRTCSessionDescription* makeDescription(GstWebRTCSDPType type, const QString& text) {
    GstSDPMessage* msg = nullptr;
    if (gst_sdp_message_new_from_text(text.toUtf8().constData(), &msg) != GST_SDP_OK || !msg) return nullptr;
    return gst_webrtc_session_description_new(type, msg);
  }

  void localDescriptionSet() {
    localSet = true;
    gatherTimedOut = false;
    if (!gatherTimer) {
      gatherTimer = new QTimer(q);
      gatherTimer->setSingleShot(true);
      QObject::connect(gatherTimer, &QTimer::timeout, q, [this] {
        gatherTimedOut = true;
        maybeFinishLocal();
      });
    }
    gatherTimer->start(opt.iceGatheringTimeoutMs);
    maybeFinishLocal();
  }

  // Hands out our description once candidate gathering is complete (or timed out).
  void maybeFinishLocal() {
    if (!localSet || isClosed()) return;
    GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &gathering, nullptr);
    if (gathering != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE && !gatherTimedOut) return;
    localSet = false;
    gatherTimer->stop();

    GstWebRTCSessionDescription* desc = nullptr;
    g_object_get(webrtc, "local-description", &desc, nullptr);
    if (!desc) {
      fail(QStringLiteral("no local description"));
      return;
    }
    gchar* raw = gst_sdp_message_as_text(desc->sdp);
    const QString text = QString::fromUtf8(raw);
    g_free(raw);
    gst_webrtc_session_description_free(desc);

    sdp::FinishOptions fo;
    fo.sessionId = sdpSessionId;
    fo.version = sdpVersion++;
    {
      std::lock_guard lock(mu);
      fo.candidates = candidates;
    }
    QString base = text;
    if (step == Step::offer && negotiated) base = sdp::withFormats(base, sessionFormats);
    if (step == Step::answer) {
      // webrtcbin answers with one format; keypad tones of the offer are accepted as well.
      QList<sdp::Format> events;
      for (const sdp::Format& f : pendingRemote.formats) {
        if (f.name == QLatin1String("TELEPHONE-EVENT")) events << f;
      }
      base = sdp::addFormats(base, events);
    }
    const MediaDirection ours =
        step == Step::offer ? wanted() : sdp::answerDirection(pendingRemote.direction, wanted());
    QString finished = sdp::withDirection(sdp::finish(base, fo), ours);
    if (step == Step::answer) finished = sdp::refuseOtherStreams(finished);
    if (step == Step::answer && !remoteOfferHadMids) finished = sdp::withoutMids(finished);
    const sdp::Info mine = sdp::parse(finished);
    if (mine.candidates.isEmpty()) {
      fail(QStringLiteral("no ICE candidates could be gathered"));
      return;
    }
    localSdp = finished;
    const Step done = step;
    step = Step::none;
    {
      std::lock_guard lock(mu);
      for (int pt : mine.telephoneEventTypes()) recvTeTypes.insert(pt);
    }
    if (done == Step::offer) {
      offerPending = true;
      Q_EMIT q->localDescriptionReady(SdpType::offer, finished);
    } else {
      // We answered: our answer's direction is ours; the far end's offer chose the codecs.
      const sdp::Info offer = pendingRemote;
      lastRemoteText = pendingRemoteText;
      if (mine.setup == QLatin1String("active") || mine.setup == QLatin1String("passive")) dtlsRole = mine.setup;
      applyNegotiated(mine.direction, offer);
      Q_EMIT q->localDescriptionReady(SdpType::answer, finished);
    }
  }

  void remoteAnswerApplied() {
    if (step == Step::rollback) {
      step = Step::none;
      return;
    }
    step = Step::none;
    offerPending = false;
    lastRemoteText = pendingRemoteText;
    const sdp::Info answer = pendingRemote;
    if (answer.setup == QLatin1String("active")) dtlsRole = QStringLiteral("passive");
    else if (answer.setup == QLatin1String("passive")) dtlsRole = QStringLiteral("active");
    applyNegotiated(reversed(answer.direction), answer);
    Q_EMIT q->remoteDescriptionApplied();
  }

  // Our offer was refused: back to the state before it. webrtcbin has no rollback, so once a
  // call is up it is given the far end's last description again as the answer to our offer,
  // fitted to the offer webrtcbin holds: the DTLS role opposite that offer's (webrtcbin refuses
  // an answer that takes the same role) and the direction webrtcbin's offers always say.
  void rollbackOffer() {
    if (!offerPending || step != Step::none || isClosed()) return;
    offerPending = false;
    if (hold != holdBeforeOffer) {
      hold = holdBeforeOffer;
      updateGates();
    }
    if (!negotiated || lastRemoteText.isEmpty()) return;
    QString ours = dtlsRole;
    GstWebRTCSessionDescription* pending = nullptr;
    g_object_get(webrtc, "pending-local-description", &pending, nullptr);
    if (pending) {
      gchar* raw = gst_sdp_message_as_text(pending->sdp);
      const QString offered = sdp::parse(QString::fromUtf8(raw)).setup;
      g_free(raw);
      gst_webrtc_session_description_free(pending);
      if (offered == QLatin1String("active") || offered == QLatin1String("passive")) ours = offered;
    }
    QString text = receivingEveryOfferedFormat(
        sdp::ensureMids(sdp::withDirection(lastRemoteText, MediaDirection::sendrecv), sdp::mids(localSdp)));
    if (ours == QLatin1String("active") || ours == QLatin1String("passive"))
      text = sdp::withSetup(text, ours == QLatin1String("active") ? QStringLiteral("passive") : QStringLiteral("active"));
    GstWebRTCSessionDescription* desc = makeDescription(GST_WEBRTC_SDP_TYPE_ANSWER, text);
    if (!desc) return;
    step = Step::rollback;
    GstPromise* promise = gst_promise_new_with_change_func(onRemoteAnswerSet, ref(this), unref);
    g_signal_emit_by_name(webrtc, "set-remote-description", desc, promise);
    gst_webrtc_session_description_free(desc);
  }

  // After an offer/answer exchange: codec and tones of the sending side, gates, direction.
  void applyNegotiated(MediaDirection newDir, const sdp::Info& remote) {
    {
      std::lock_guard lock(mu);
      for (int pt : remote.telephoneEventTypes()) recvTeTypes.insert(pt);
    }
    // Keypad tones go as the telephone events of this exchange (the rate of our audio when
    // there is a choice); an exchange without them leaves us without keypad tones.
    const int audioRate = codec == AudioCodec::opus ? 48000 : 8000;
    int tePt = -1, teRate = 8000;
    for (const sdp::Format& f : remote.formats) {
      if (f.name != QLatin1String("TELEPHONE-EVENT")) continue;
      if (tePt < 0 || f.clockRate == audioRate) {
        tePt = f.payloadType;
        teRate = f.clockRate;
      }
    }
    {
      std::lock_guard lock(mu);
      if (tePt < 0) dtmf.queue.clear();
      dtmf.pt = tePt;
      dtmf.teRate = teRate;
    }
    if (!negotiated) {
      negotiated = true;
      int pt = codec == AudioCodec::opus ? kOpusPt : kPcmuPt;
      if (const sdp::Format* f = remote.find(QLatin1String(formatNameOf(*codec)))) pt = f->payloadType;
      {
        std::lock_guard lock(mu);
        dtmf.audioRate = audioRate;
        dtmf.frameTicks = static_cast<guint32>(audioRate / 50);
      }
      // Re-offers list the codec in use first, under the payload type it runs with.
      const QString name = QLatin1String(formatNameOf(*codec));
      sessionFormats.removeIf([&](const sdp::Format& f) { return f.name == name; });
      sdp::Format used = name == QLatin1String("OPUS") ? opusFormat(pt) : pcmuFormat();
      used.payloadType = pt;
      sessionFormats.prepend(used);
      if (!buildSendBranch(pt)) return;
      setState(State::connecting);
    }
    installReceiveProbe();
    if (newDir != dir) {
      dir = newDir;
      updateGates();
      Q_EMIT q->directionChanged(dir);
    } else {
      updateGates();
    }
  }

  void updateGates() {
    const bool sendOpen = directionSends(dir) && !hold;
    if (sendValve) g_object_set(sendValve, "drop", sendOpen ? FALSE : TRUE, nullptr);
    const bool recvOk = directionReceives(dir);
    recvOpen = recvOk;
    std::lock_guard lock(mu);
    if (recvValve) g_object_set(recvValve, "drop", recvOk ? FALSE : TRUE, nullptr);
  }

  // ----- media branches -----
  GstElement* makeSource() {
    GstElement* src = nullptr;
    if (opt.source == MediaSessionOptions::Source::tone) {
      src = gst_element_factory_make("audiotestsrc", nullptr);
      g_object_set(src, "is-live", TRUE, "freq", opt.toneFrequency, "volume", opt.toneVolume, nullptr);
      activeInput.clear();
      return src;
    }
    if (opt.source == MediaSessionOptions::Source::microphone) {
      if (!opt.inputDeviceId.isEmpty()) {
        src = devices::createElement(opt.inputDeviceId, true);
        if (src && gst_element_set_state(src, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
          activeInput = opt.inputDeviceId;
          return src;
        }
        if (src) {
          gst_element_set_state(src, GST_STATE_NULL);
          gst_object_unref(src);
        }
        src = nullptr;
        emitDeviceProblem(QStringLiteral("the chosen microphone is not available; using the default microphone"));
      }
      src = devices::createDefaultElement(true);
      if (src && gst_element_set_state(src, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        activeInput = QStringLiteral("default");
        return src;
      }
      if (src) {
        gst_element_set_state(src, GST_STATE_NULL);
        gst_object_unref(src);
      }
      emitDeviceProblem(QStringLiteral("no microphone can be opened; sending silence"));
    }
    activeInput.clear();
    src = gst_element_factory_make("audiotestsrc", nullptr);
    g_object_set(src, "is-live", TRUE, "wave", 4 /* silence */, nullptr);
    return src;
  }

  void emitDeviceProblem(const QString& text) {
    kLog(text);
    gst::later(q, [text](MediaSession* session) { Q_EMIT session->deviceProblem(text); });
  }

  bool buildSendBranch(int pt) {
    const QString encoder =
        codec == AudioCodec::opus
            ? QStringLiteral("audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=32000 frame-size=20 "
                             "! rtpopuspay name=pay pt=%1 mtu=1200")
                  .arg(pt)
            : QStringLiteral("audioresample ! audio/x-raw,rate=8000,channels=1 ! mulawenc "
                             "! rtppcmupay name=pay pt=%1 min-ptime=20000000 max-ptime=20000000")
                  .arg(pt);
    const QString desc = QStringLiteral(
                             "audioconvert ! audioresample ! volume name=mute ! audioconvert "
                             "! level name=sentlevel interval=100000000 post-messages=true "
                             "! valve name=sendgate drop=false ! queue max-size-time=200000000 leaky=downstream "
                             "! audioconvert ! ") +
                         encoder;
    const gst::Parsed parsed = gst::parseBin(desc, true, "?");
    sendBin = parsed.bin;
    if (!sendBin) {
      fail(QStringLiteral("cannot build the sending chain: ") + parsed.error);
      return false;
    }
    muteVolume = gst_bin_get_by_name(GST_BIN(sendBin), "mute");
    sendValve = gst_bin_get_by_name(GST_BIN(sendBin), "sendgate");
    g_object_set(muteVolume, "mute", muted ? TRUE : FALSE, nullptr);
    GstElement* pay = gst_bin_get_by_name(GST_BIN(sendBin), "pay");
    GstPad* payOut = gst_element_get_static_pad(pay, "src");
    gst_pad_add_probe(payOut, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onPacketOut,
                      ref(this), unref);
    gst_object_unref(payOut);
    gst_object_unref(pay);

    source = makeSource();
    gst::Rollback rollback;
    gst_bin_add_many(GST_BIN(pipeline), source, sendBin, nullptr);
    rollback.added(pipeline, sendBin);
    rollback.added(pipeline, source);
    const gst::Ref<GstPad> binOut = gst::staticPad(sendBin, "src");
    const bool linked = gst_element_link(source, sendBin) && gst_pad_link(binOut.get(), sinkPad) == GST_PAD_LINK_OK;
    if (!linked) {
      // Taken out again (and freed): nothing is sent.
      source = sendBin = nullptr;
      fail(QStringLiteral("cannot link the sending chain"));
      return false;
    }
    rollback.commit();
    updateGates();
    gst_element_sync_state_with_parent(sendBin);
    gst_element_sync_state_with_parent(source);
    return true;
  }

  // Telephone events arrive on the same RTP stream as the audio; they are read (and taken out)
  // before webrtcbin's RTP session, which does not pass them on.
  void installReceiveProbe() {
    if (rtpbinProbed) return;
    GstElement* rtpbin = nullptr;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(webrtc));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
      GstElement* e = GST_ELEMENT(g_value_get_object(&item));
      GstElementFactory* f = gst_element_get_factory(e);
      if (f && g_strcmp0(GST_OBJECT_NAME(f), "rtpbin") == 0) rtpbin = GST_ELEMENT(gst_object_ref(e));
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    if (!rtpbin) return;
    GstPad* pad = gst_element_get_static_pad(rtpbin, "recv_rtp_sink_0");
    if (pad) {
      rtpbinProbe = gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                                      onPacketIn, ref(this), unref);
      rtpbinPad = pad;  // our reference; the probe goes in shutdown()
      rtpbinProbed = true;
    }
    gst_object_unref(rtpbin);
  }

  void buildReceiveBranch(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const QString name = QString::fromUtf8(gst_structure_get_string(s, "encoding-name")).toUpper();
    gst_caps_unref(caps);

    QString chain;
    if (name == QLatin1String("OPUS")) chain = QStringLiteral("rtpopusdepay ! opusdec name=dec plc=true");
    else if (name == QLatin1String("PCMU")) chain = QStringLiteral("rtppcmudepay ! mulawdec name=dec");
    GstElement* bin = nullptr;
    GstElement* sink = nullptr;
    if (chain.isEmpty()) {
      bin = gst_element_factory_make("fakesink", nullptr);
      g_object_set(bin, "async", FALSE, "sync", FALSE, nullptr);
    } else {
      const QString desc = QStringLiteral("queue ! ") + chain +
                           QStringLiteral(" ! audioconvert ! audioresample "
                                          "! level name=recvlevel interval=100000000 post-messages=true "
                                          "! valve name=recvgate ! audioconvert ! audioresample");
      const gst::Parsed parsed = gst::parseBin(desc, true, "?");
      bin = parsed.bin;
      if (!bin) {
        kLog(QStringLiteral("cannot build the receiving chain: ") + parsed.error);
        return;
      }
      sink = makeSink();
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    if (sink) gst_bin_add(GST_BIN(pipeline), sink);
    GstPad* in = gst_element_get_static_pad(bin, "sink");
    // webrtcbin makes each offer from what its pads take, the receiving pad's as much as the
    // sending one's: a chain for one codec while we send another (a far end that sends a type of
    // our offer its answer left out) would leave no codec to offer, and a hold could not be asked.
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, onReceiveCapsQuery, nullptr, nullptr);
    gst_pad_link(pad, in);
    gst_object_unref(in);
    if (sink) {
      gst_element_link(bin, sink);
      GstElement* dec = gst_bin_get_by_name(GST_BIN(bin), "dec");
      GstPad* decOut = gst_element_get_static_pad(dec, "src");
      gst_pad_add_probe(decOut, GST_PAD_PROBE_TYPE_BUFFER, onDecoded, ref(this), unref);
      gst_object_unref(decOut);
      gst_object_unref(dec);
      GstElement* valve = gst_bin_get_by_name(GST_BIN(bin), "recvgate");
      g_object_set(valve, "drop", recvOpen.load() ? FALSE : TRUE, nullptr);
      std::lock_guard lock(mu);
      if (recvValve) gst_object_unref(recvValve);
      recvValve = valve;
      recvBin = bin;
      recvSink = sink;
    }
    if (sink) gst_element_sync_state_with_parent(sink);
    gst_element_sync_state_with_parent(bin);
  }

  GstElement* makeSink() {
    auto discard = [] {
      GstElement* s = gst_element_factory_make("fakesink", nullptr);
      g_object_set(s, "async", FALSE, "sync", FALSE, nullptr);
      return s;
    };
    if (opt.sink == MediaSessionOptions::Sink::discard) {
      std::lock_guard lock(mu);
      activeOutput.clear();
      return discard();
    }
    if (GstElement* forced = forcedSink()) return forced;
    QString outputId;
    {
      std::lock_guard lock(mu);
      outputId = opt.outputDeviceId;
    }
    GstElement* sink = nullptr;
    auto using_ = [this](const QString& id) {
      std::lock_guard lock(mu);
      activeOutput = id;
    };
    if (!outputId.isEmpty()) {
      sink = devices::createElement(outputId, false);
      if (sink && gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        using_(outputId);
        return sink;
      }
      if (sink) {
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
      }
      postDeviceProblem(QStringLiteral("the chosen speaker is not available; using the default output"));
    }
    sink = devices::createDefaultElement(false);
    if (sink && gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
      using_(QStringLiteral("default"));
      return sink;
    }
    if (sink) {
      gst_element_set_state(sink, GST_STATE_NULL);
      gst_object_unref(sink);
    }
    postDeviceProblem(QStringLiteral("no audio output can be opened; incoming audio is not played"));
    using_(QString());
    return discard();
  }

  // The sink TESMO_AUDIO_SINK names (a gst-launch description, as for the program's sounds)
  // takes the place of every speaker: on machines without sound devices the far end's audio
  // still plays in real time ("fakesink sync=true") or goes where a test can measure it.
  GstElement* forcedSink() {
    const QByteArray description = qgetenv("TESMO_AUDIO_SINK");
    if (description.isEmpty()) return nullptr;
    const gst::Parsed parsed = gst::parseBin(QString::fromUtf8(description), true, "?");
    GstElement* sink = parsed.bin;
    if (!sink || !parsed.error.isEmpty()) {
      kLog(QStringLiteral("TESMO_AUDIO_SINK is not usable: ") + parsed.error);
      if (sink) gst_object_unref(gst_object_ref_sink(sink));
      return nullptr;
    }
    std::lock_guard lock(mu);
    activeOutput = QString::fromUtf8(description);
    return sink;
  }

  static bool sinkIsForced() { return !qEnvironmentVariableIsEmpty("TESMO_AUDIO_SINK"); }

  void postDeviceProblem(const QString& text) {
    post([text](Private* p) { p->emitDeviceProblem(text); });
  }

  // ----- device changes during a call -----
  void switchInput(const QString& id) {
    opt.inputDeviceId = id;
    if (!source || opt.source != MediaSessionOptions::Source::microphone || isClosed()) return;
    GstElement* fresh = makeSource();
    // The old source's streaming thread ends with its NULL state; the new one feeds the same chain.
    gst_element_set_state(source, GST_STATE_NULL);
    gst_element_unlink(source, sendBin);
    gst_bin_remove(GST_BIN(pipeline), source);
    gst_bin_add(GST_BIN(pipeline), fresh);
    if (!gst_element_link(fresh, sendBin)) kLog(QStringLiteral("cannot link the new microphone"));
    gst_element_sync_state_with_parent(fresh);
    source = fresh;
  }

  void switchOutput(const QString& id) {
    GstElement* bin = nullptr;
    {
      std::lock_guard lock(mu);
      opt.outputDeviceId = id;
      if (closed || opt.sink != MediaSessionOptions::Sink::speaker || !recvBin || !recvSink || sinkIsForced()) return;
      bin = GST_ELEMENT(gst_object_ref(recvBin));
    }
    const gst::Ref<GstElement> held = gst::Ref<GstElement>::adopt(bin);
    // Once the receive chain is between two buffers, the old sink goes and the new one takes over.
    gst::swapSinkWhenIdle(pipeline, bin, makeSink(), [keep = shared_from_this()](GstElement* fresh) -> std::optional<GstElement*> {
      // Not held across the swap's state changes: their bus messages reach onBusMessage.
      std::lock_guard lock(keep->mu);
      if (keep->closed || !keep->recvSink) return std::nullopt;
      return std::exchange(keep->recvSink, fresh);
    });
  }

  // ----- GStreamer callbacks (GStreamer threads) -----
  // A description webrtcbin created ("offer" or "answer") becomes our local one.
  static void applyCreated(GstPromise* promise, gpointer data, const char* kind) {
    Private* p = self(data);
    if (p->isClosed()) {
      gst_promise_unref(promise);
      return;
    }
    const GstStructure* reply = gst_promise_get_reply(promise);
    const QString error = errorText(reply);
    GstWebRTCSessionDescription* description = nullptr;
    if (error.isEmpty() && reply) gst_structure_get(reply, kind, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    gst_promise_unref(promise);
    if (!description) {
      const QString what = QString::fromLatin1(kind);
      p->post([error, what](Private* p) { p->fail(QStringLiteral("cannot create an %1: ").arg(what) + error); });
      return;
    }
    QString setup;
    {
      std::lock_guard lock(p->mu);
      setup = p->localSetup;
    }
    if (!setup.isEmpty()) {
      // webrtcbin is told the role that goes out, so that it keeps it from now on.
      gchar* raw = gst_sdp_message_as_text(description->sdp);
      const QString text = sdp::withSetup(QString::fromUtf8(raw), setup);
      g_free(raw);
      if (GstWebRTCSessionDescription* corrected = makeDescription(description->type, text)) {
        gst_webrtc_session_description_free(description);
        description = corrected;
      }
    }
    if (GstElement* webrtc = p->liveWebrtc()) {
      GstPromise* set = gst_promise_new_with_change_func(onLocalSet, ref(p), unref);
      g_signal_emit_by_name(webrtc, "set-local-description", description, set);
      gst_object_unref(webrtc);
    }
    gst_webrtc_session_description_free(description);
  }

  // webrtcbin for a step taken on a GStreamer thread; none once the session is closed.
  GstElement* liveWebrtc() {
    std::lock_guard lock(mu);
    return closed || !webrtc ? nullptr : GST_ELEMENT(gst_object_ref(webrtc));
  }

  static void onOfferCreated(GstPromise* promise, gpointer data) { applyCreated(promise, data, "offer"); }

  static void onRemoteOfferSet(GstPromise* promise, gpointer data) {
    Private* p = self(data);
    if (p->isClosed()) {
      gst_promise_unref(promise);
      return;
    }
    const QString error = errorText(gst_promise_get_reply(promise));
    gst_promise_unref(promise);
    if (!error.isEmpty()) {
      p->post([error](Private* p) { p->fail(QStringLiteral("the remote offer was refused: ") + error); });
      return;
    }
    if (GstElement* webrtc = p->liveWebrtc()) {
      GstPromise* next = gst_promise_new_with_change_func(onAnswerCreated, ref(p), unref);
      g_signal_emit_by_name(webrtc, "create-answer", nullptr, next);
      gst_object_unref(webrtc);
    }
  }

  static void onAnswerCreated(GstPromise* promise, gpointer data) { applyCreated(promise, data, "answer"); }

  static void onLocalSet(GstPromise* promise, gpointer data) {
    Private* p = self(data);
    const QString error = errorText(gst_promise_get_reply(promise));
    gst_promise_unref(promise);
    if (!error.isEmpty()) {
      p->post([error](Private* p) { p->fail(QStringLiteral("cannot apply our description: ") + error); });
      return;
    }
    p->post([](Private* p) { p->localDescriptionSet(); });
  }

  static void onRemoteAnswerSet(GstPromise* promise, gpointer data) {
    Private* p = self(data);
    const QString error = errorText(gst_promise_get_reply(promise));
    gst_promise_unref(promise);
    if (!error.isEmpty()) {
      p->post([error](Private* p) { p->fail(QStringLiteral("the remote answer was refused: ") + error); });
      return;
    }
    p->post([](Private* p) { p->remoteAnswerApplied(); });
  }

  static void onIceCandidate(GstElement*, guint, gchar* candidate, gpointer data) {
    Private* p = self(data);
    QString c = QString::fromUtf8(candidate);
    if (c.startsWith(QLatin1String("a="))) c = c.mid(2);
    std::lock_guard lock(p->mu);
    if (!c.isEmpty() && !p->candidates.contains(c)) p->candidates << c;
  }

  static void onGatheringState(GstElement*, GParamSpec*, gpointer data) {
    self(data)->post([](Private* p) { p->maybeFinishLocal(); });
  }

  static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState s = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &s, nullptr);
    self(data)->post([s](Private* p) {
      if (s == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) p->setState(State::connected);
      else if (s == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) {
        p->lastError = QStringLiteral("the media connection failed (ICE or DTLS)");
        kLog(p->lastError);
        p->setState(State::failed);
      }
    });
  }

  // The RTP session and the jitter buffer of the far end's stream, as webrtcbin's RTP bin makes
  // them.
  // The session takes the far end's first packet at once: with the default probation GStreamer
  // 1.22 holds it, starts counting at the second packet and yet counts the held one as received,
  // so every receiver report we send says one packet more arrived than was sent (a cumulative
  // loss of -1). Probation guards against stray packets; SRTP already authenticates each one.
  // The jitter buffer, made as the first packet arrives, plays that packet at once instead of
  // holding it for the buffer's length, and its length is looked after from then on.
  static void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "rtpsession") == 0) {
      if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "probation")) g_object_set(element, "probation", 0u, nullptr);
      return;
    }
    if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "rtpjitterbuffer") != 0) return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "faststart-min-packets")) {
      g_object_set(element, "faststart-min-packets", 1u, nullptr);
    }
    Private* p = self(data);
    // Not under mu: the buffer posts a latency message, whose handler takes mu.
    g_object_set(element, "latency", guint(p->jitterBufferMs.load()), nullptr);
    {
      std::lock_guard lock(p->mu);
      if (p->closed) return;
      if (p->jitterBuffer) gst_object_unref(p->jitterBuffer);
      p->jitterBuffer = GST_ELEMENT(gst_object_ref(element));
    }
    p->post([](Private* p) { p->startJitterChecks(); });
  }

  void startJitterChecks() {
    if (!jitterTimer) {
      jitterTimer = new QTimer(q);
      jitterTimer->setInterval(kJitterCheckMs);
      QObject::connect(jitterTimer, &QTimer::timeout, q, [this] { checkJitter(); });
    }
    if (!jitterTimer->isActive()) jitterTimer->start();
  }

  // Qt thread: the buffer's report, and a new length when the tuner asks for one.
  void checkJitter() {
    GstElement* jb = nullptr;
    {
      std::lock_guard lock(mu);
      if (closed || !jitterBuffer) return;
      jb = GST_ELEMENT(gst_object_ref(jitterBuffer));
    }
    GstStructure* stats = nullptr;
    g_object_get(jb, "stats", &stats, nullptr);
    JitterSample sample;
    if (stats) {
      guint64 late = 0, jitterNs = 0;
      gst_structure_get_uint64(stats, "num-late", &late);
      gst_structure_get_uint64(stats, "avg-jitter", &jitterNs);
      sample.late = late;
      sample.jitterMs = double(jitterNs) / 1e6;
      gst_structure_free(stats);
    }
    if (const auto next = jitterTuner.update(sample)) {
      kLog(QStringLiteral("jitter buffer %1 ms (jitter %2 ms, %3 late packets so far)")
               .arg(*next)
               .arg(sample.jitterMs, 0, 'f', 1)
               .arg(sample.late));
      jitterBufferMs = *next;
      // The buffer posts a latency message; the pipeline then takes up the new length.
      g_object_set(jb, "latency", guint(*next), nullptr);
    }
    gst_object_unref(jb);
  }

  static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    Private* p = self(data);
    if (p->isClosed()) return;
    p->buildReceiveBranch(pad);
  }

  static GstBusSyncReply onBusMessage(GstBus*, GstMessage* msg, gpointer data) {
    Private* p = self(data);
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_LATENCY:
        // An element's latency changed (the jitter buffer's length): the sinks take it up.
        p->post([](Private* p) {
          if (p->pipeline) gst_bin_recalculate_latency(GST_BIN(p->pipeline));
        });
        break;
      case GST_MESSAGE_ELEMENT: {
        const GstStructure* s = gst_message_get_structure(msg);
        if (s && gst_structure_has_name(s, "level")) {
          const GValue* rms = gst_structure_get_value(s, "rms");
          double db = -INFINITY;
          if (rms && G_VALUE_HOLDS_BOXED(rms)) {
            auto* arr = static_cast<GValueArray*>(g_value_get_boxed(rms));
            if (arr && arr->n_values > 0) {
              db = -INFINITY;
              for (guint i = 0; i < arr->n_values; ++i) db = std::max(db, g_value_get_double(&arr->values[i]));
            }
          }
          const gchar* name = GST_OBJECT_NAME(GST_MESSAGE_SRC(msg));
          if (g_strcmp0(name, "sentlevel") == 0) {
            p->sentDb = db;
            p->sentDbAt = nowNs();
          } else if (g_strcmp0(name, "recvlevel") == 0) {
            p->recvDb = db;
            p->recvDbAt = nowNs();
          }
        }
        break;
      }
      case GST_MESSAGE_ERROR: {
        const QString text = gst::messageError(msg, "unknown") + QStringLiteral(" (") +
                             QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(msg))) + QLatin1Char(')');
        p->post([text](Private* p) {
          p->lastError = QStringLiteral("media error: ") + text;
          kLog(p->lastError);
        });
        break;
      }
      default:
        break;
    }
    gst_message_unref(msg);  // a sync handler that drops a message frees it
    return GST_BUS_DROP;
  }

  // The receiving chain's answer to a caps query: every codec a call of ours receives.
  static GstPadProbeReturn onReceiveCapsQuery(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (!query || GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* filter = nullptr;
    gst_query_parse_caps(query, &filter);
    GstCaps* taken = gst_caps_from_string(
        "application/x-rtp, media=(string)audio, encoding-name=(string)OPUS; "
        "application/x-rtp, media=(string)audio, encoding-name=(string)PCMU");
    GstCaps* result = filter ? gst_caps_intersect_full(filter, taken, GST_CAPS_INTERSECT_FIRST) : gst_caps_ref(taken);
    gst_query_set_caps_result(query, result);
    gst_caps_unref(result);
    gst_caps_unref(taken);
    return GST_PAD_PROBE_HANDLED;
  }

  static GstPadProbeReturn onDecoded(GstPad*, GstPadProbeInfo*, gpointer data) {
    Private* p = self(data);
    if (!p->recvOpen.load()) return GST_PAD_PROBE_OK;
    p->framesReceived.fetch_add(1);
    if (p->firstAudioNs.load() < 0) {
      int64_t expected = -1;
      const int64_t now = nowNs();
      if (p->firstAudioNs.compare_exchange_strong(expected, now)) {
        const qint64 ms = (now - p->t0.load()) / 1000000;
        p->post([ms](Private* p) { Q_EMIT p->q->firstAudioReceived(ms); });
      }
    }
    return GST_PAD_PROBE_OK;
  }

  // Outgoing RTP: counts audio packets and, while a keypad tone plays, replaces them by
  // telephone-event packets (same SSRC and sequence; the event's start timestamp).
  GstBuffer* processOutgoing(GstBuffer* buf) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buf, GST_MAP_READ, &rtp)) return buf;
    const guint32 ts = gst_rtp_buffer_get_timestamp(&rtp);
    const guint16 seq = gst_rtp_buffer_get_seq(&rtp);
    const guint32 ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    gst_rtp_buffer_unmap(&rtp);

    std::unique_lock lock(mu);
    Dtmf& t = dtmf;
    // Packet length from consecutive timestamps (a gap, e.g. after hold, is not a packet length).
    if (t.haveLastTs) {
      const guint32 delta = ts - t.lastTs;
      if (delta > 0 && delta <= static_cast<guint32>(t.audioRate / 8)) t.frameTicks = delta;
    }
    t.lastTs = ts;
    t.haveLastTs = true;
    const int frameMs = std::max(1, static_cast<int>(t.frameTicks * 1000 / std::max(1, t.audioRate)));
    if (t.pt < 0) t.phase = Dtmf::Phase::idle;  // telephone events were dropped by a renegotiation
    bool marker = false;
    if (t.phase == Dtmf::Phase::idle) {
      if (t.gapLeftMs > 0) t.gapLeftMs -= frameMs;
      if (t.gapLeftMs > 0 || t.queue.isEmpty() || t.pt < 0) {
        lock.unlock();
        framesSent.fetch_add(1);
        return buf;
      }
      t.event = rfc4733::eventForDigit(t.queue.front()).value_or(0);
      t.queue.remove(0, 1);
      t.startTs = ts;
      t.phase = Dtmf::Phase::playing;
      marker = true;
    }
    const quint64 elapsedTicks = static_cast<quint64>(static_cast<guint32>(ts - t.startTs)) + t.frameTicks;
    if (t.phase == Dtmf::Phase::playing) {
      t.duration = static_cast<uint16_t>(std::min<quint64>(0xffff, elapsedTicks * t.teRate / t.audioRate));
      if (elapsedTicks * 1000 / t.audioRate >= static_cast<quint64>(kToneMs)) {
        t.phase = Dtmf::Phase::ending;
        t.endLeft = kEndPackets;
      }
    }
    rfc4733::EventPayload ev;
    ev.event = t.event;
    ev.duration = t.duration;
    ev.end = t.phase == Dtmf::Phase::ending;
    if (t.phase == Dtmf::Phase::ending && --t.endLeft <= 0) {
      t.phase = Dtmf::Phase::idle;
      t.gapLeftMs = kGapMs;
    }
    const int pt = t.pt;
    const guint32 startTs = t.startTs;
    lock.unlock();

    GstBuffer* out = gst_rtp_buffer_new_allocate(4, 0, 0);
    gst_buffer_copy_into(out, buf, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
    GstRTPBuffer w = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(out, GST_MAP_WRITE, &w);
    gst_rtp_buffer_set_ssrc(&w, ssrc);
    gst_rtp_buffer_set_seq(&w, seq);
    gst_rtp_buffer_set_timestamp(&w, startTs);
    gst_rtp_buffer_set_payload_type(&w, static_cast<guint8>(pt));
    gst_rtp_buffer_set_marker(&w, marker);
    rfc4733::writePayload(ev, static_cast<uint8_t*>(gst_rtp_buffer_get_payload(&w)));
    gst_rtp_buffer_unmap(&w);
    gst_buffer_unref(buf);
    dtmfSent.fetch_add(1);
    return out;
  }

  static GstPadProbeReturn onPacketOut(GstPad*, GstPadProbeInfo* info, gpointer data) {
    Private* p = self(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
      GST_PAD_PROBE_INFO_DATA(info) = p->processOutgoing(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
      GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
      gst_buffer_list_foreach(
          list,
          [](GstBuffer** b, guint, gpointer d) -> gboolean {
            *b = static_cast<Private*>(d)->processOutgoing(*b);
            return TRUE;
          },
          p);
      GST_PAD_PROBE_INFO_DATA(info) = list;
    }
    return GST_PAD_PROBE_OK;
  }

  // Incoming (decrypted) RTP: telephone events are reported and taken out.
  bool takeIncomingEvent(GstBuffer* buf) {
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buf, GST_MAP_READ, &rtp)) return false;
    const int pt = gst_rtp_buffer_get_payload_type(&rtp);
    bool isEvent;
    {
      std::lock_guard lock(mu);
      isEvent = recvTeTypes.contains(pt);
    }
    if (!isEvent) {
      gst_rtp_buffer_unmap(&rtp);
      return false;
    }
    const guint32 ts = gst_rtp_buffer_get_timestamp(&rtp);
    const guint32 ssrc = gst_rtp_buffer_get_ssrc(&rtp);
    auto ev = rfc4733::readPayload(static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp)),
                                   gst_rtp_buffer_get_payload_len(&rtp));
    gst_rtp_buffer_unmap(&rtp);
    if (ev && recvOpen.load()) {
      const quint64 key = (static_cast<quint64>(ssrc) << 32) | ts;
      if (key != lastEventKey) {
        lastEventKey = key;
        if (auto digit = rfc4733::digitForEvent(ev->event)) {
          const QChar c = *digit;
          post([c](Private* p) { Q_EMIT p->q->dtmfReceived(c); });
        }
      }
    }
    return true;
  }
  quint64 lastEventKey = ~Q_UINT64_C(0);

  static GstPadProbeReturn onPacketIn(GstPad*, GstPadProbeInfo* info, gpointer data) {
    Private* p = self(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
      if (p->takeIncomingEvent(GST_PAD_PROBE_INFO_BUFFER(info))) return GST_PAD_PROBE_DROP;
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
      GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
      gst_buffer_list_foreach(
          list,
          [](GstBuffer** b, guint, gpointer d) -> gboolean {
            if (static_cast<Private*>(d)->takeIncomingEvent(*b)) {
              gst_buffer_unref(*b);
              *b = nullptr;
            }
            return TRUE;
          },
          p);
      GST_PAD_PROBE_INFO_DATA(info) = list;
      if (gst_buffer_list_length(list) == 0) return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
  }
};

MediaSession::MediaSession(MediaSessionOptions options, QObject* parent) : QObject(parent), d(std::make_shared<Private>()) {
  qRegisterMetaType<MediaDirection>();
  qRegisterMetaType<SdpType>();
  d->q = this;
  d->poster = gst::QtPoster(this);
  d->opt = std::move(options);
  QString error;
  if (!d->start(&error)) {
    d->lastError = error;
    d->state = State::failed;
    d->shutdown();
    kLog(QStringLiteral("cannot start: ") + error);
  }
}

MediaSession::~MediaSession() {
  d->shutdown();
  std::lock_guard lock(d->mu);
  d->q = nullptr;
}

void MediaSession::createOffer() { d->createOffer(); }
void MediaSession::acceptOffer(const QString& sdp) { d->acceptOffer(sdp); }
void MediaSession::acceptAnswer(const QString& sdp) { d->acceptAnswer(sdp); }

void MediaSession::setHold(bool hold) {
  if (d->hold == hold) return;
  if (d->refuseWhenBusy()) return;
  if (d->offerPending) {
    d->fail(QStringLiteral("an offer of ours is waiting for its answer"));
    return;
  }
  d->holdBeforeOffer = d->hold;
  d->holdChanging = true;
  d->hold = hold;
  d->updateGates();
  d->createOffer();
}

void MediaSession::rollbackOffer() { d->rollbackOffer(); }
bool MediaSession::isOnHold() const { return d->hold; }

void MediaSession::setMuted(bool muted) {
  d->muted = muted;
  if (d->muteVolume) g_object_set(d->muteVolume, "mute", muted ? TRUE : FALSE, nullptr);
}
bool MediaSession::isMuted() const { return d->muted; }

bool MediaSession::canSendDtmf() const {
  std::lock_guard lock(d->mu);
  return d->negotiated && d->dtmf.pt >= 0 && !d->closed && directionSends(d->dir) && !d->hold;
}

bool MediaSession::sendDtmf(const QString& tones) {
  if (!rfc4733::isValidToneString(tones) || !canSendDtmf()) return false;
  std::lock_guard lock(d->mu);
  d->dtmf.queue += tones.toUpper();
  return true;
}

void MediaSession::setInputDevice(const QString& deviceId) { d->switchInput(deviceId); }
void MediaSession::setOutputDevice(const QString& deviceId) { d->switchOutput(deviceId); }

QString MediaSession::activeInputDevice() const { return d->activeInput; }
QString MediaSession::activeOutputDevice() const {
  std::lock_guard lock(d->mu);
  return d->activeOutput;
}
MediaSession::State MediaSession::state() const { return d->isClosed() && d->state != State::failed ? State::closed : d->state; }
bool MediaSession::hasPendingOffer() const { return d->offerPending; }
bool MediaSession::isNegotiating() const { return d->step != Private::Step::none || d->offerPending; }
MediaDirection MediaSession::direction() const { return d->dir; }
std::optional<AudioCodec> MediaSession::sendCodec() const { return d->negotiated ? d->codec : std::nullopt; }
QString MediaSession::lastError() const { return d->lastError; }
QString MediaSession::localDescription() const { return d->localSdp; }

MediaStats MediaSession::stats() const {
  MediaStats s;
  s.framesSent = d->framesSent.load();
  s.framesReceived = d->framesReceived.load();
  s.dtmfPacketsSent = d->dtmfSent.load();
  // A level is of the last 100 ms; when no audio has flown for a while there is none.
  const int64_t now = nowNs(), stale = 400LL * 1000000;
  s.sentLevelDb = now - d->sentDbAt.load() < stale ? d->sentDb.load() : -INFINITY;
  s.receivedLevelDb = now - d->recvDbAt.load() < stale ? d->recvDb.load() : -INFINITY;
  const int64_t first = d->firstAudioNs.load();
  s.firstAudioMs = first < 0 ? -1 : (first - d->t0.load()) / 1000000;
  s.jitterBufferMs = d->jitterBufferMs.load();
  return s;
}

void MediaSession::close() {
  if (d->isClosed()) return;
  d->shutdown();
  d->setState(State::closed);
}

}  // namespace tesmo::media
