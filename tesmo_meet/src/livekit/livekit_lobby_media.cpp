/*
 * Runs the lobby's camera and microphone preview on GStreamer pipelines. Public operations go
 * through step() onto chain_; they list devices, let startCapture() build and await a Capture, and
 * keep it in camera_ or microphone_. Capture receives frames, levels and errors on GStreamer's
 * threads and posts frames and levels to the owner's thread, where they reach the views or the
 * published state. State changes by copying state_, editing the copy and handing it to publish().
 * Code that touches members after a wait rechecks its QPointer, since the lobby can be deleted
 * meanwhile.
 */
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"

#include <gst/gst.h>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <mutex>
#include <qcoro/qcorotimer.h>

#include "media/media_engine.h"
#include "platform/local_video_tracks.h"
#include "platform/log.h"
#include "tesmo_meet/src/livekit/livekit_device_monitor.h"
#include "tesmo_meet/src/livekit/livekit_video_frames.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

namespace {

// The preview camera's id in the process's table of local video tracks.
const QString kLobbyCameraTrack = QStringLiteral("lobby-camera");

const QString kLog = QStringLiteral("Tesmo Meet");
void log(const QString& line) { platform::logLine(kLog, line); }
// How long a device may take to start before the start counts as failed.
constexpr int kStartLimitMs = 10000;
}  // namespace

// ----- one capture pipeline -----
struct MeetLiveKitLobbyMedia::Capture : std::enable_shared_from_this<Capture> {
  QPointer<MeetLiveKitLobbyMedia> owner;
  // Owned reference, null before build() and again after stop(), which is how a repeated stop()
  // knows there is nothing left to do.
  GstElement* pipeline = nullptr;
  GstElement* dsp = nullptr;
  // The camera's frames as a local video track: the background effects process them here as
  // they do the room's camera (set once, before the pipeline runs).
  std::shared_ptr<platform::LocalVideoTrack> effects;
  std::mutex mu;
  QString error;  // guarded by mu
  // Set by stop() and not reset, so a Capture serves for one run; a restart makes a new one.
  bool stopped = false;

  ~Capture() { stop(); }

  // Parses the description and hooks into its elements by name. "dsp", "effects" and "frames" are
  // each optional, so the same code serves camera and microphone. The Capture must already be held
  // by a shared_ptr, because shared_from_this() is used below.
  bool build(const QString& description, QString* failure) {
    QString initError;
    if (!media::MediaEngine::initialize(&initError)) {
      *failure = initError;
      return false;
    }
    GError* err = nullptr;
    pipeline = gst_parse_launch(description.toUtf8().constData(), &err);
    // gst_parse_launch can return a pipeline together with an error. That counts as a failure too,
    // so both have to be released.
    if (!pipeline || err) {
      *failure = QString::fromUtf8(err ? err->message : "cannot build the capture");
      if (err) g_error_free(err);
      if (pipeline) gst_object_unref(pipeline);
      pipeline = nullptr;
      return false;
    }
    dsp = gst_bin_get_by_name(GST_BIN(pipeline), "dsp");
    if (dsp) gst_object_unref(dsp);  // owned by the pipeline
    if (GstElement* tap = gst_bin_get_by_name(GST_BIN(pipeline), "effects")) {
      effects = std::make_shared<platform::LocalVideoTrack>();
      if (GstPad* out = gst_element_get_static_pad(tap, "src")) {
        // The probe sees each buffer as it leaves the "effects" element, before the conversion for
        // the view. It owns its own shared_ptr to the track, so the track outlives the last probe
        // call even if the Capture lets go of it.
        gst_pad_add_probe(
            out, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
              livekit::processLocalVideoFrame(pad, info, *static_cast<std::shared_ptr<platform::LocalVideoTrack>*>(data));
              return GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<platform::LocalVideoTrack>(effects),
            [](gpointer data) { delete static_cast<std::shared_ptr<platform::LocalVideoTrack>*>(data); });
        gst_object_unref(out);
      }
      gst_object_unref(tap);
    }
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    // The handler gets a weak pointer because a strong one would close a cycle: the Capture owns
    // the pipeline, the pipeline its bus, and the bus this handler data. The Capture would then
    // never be destroyed.
    gst_bus_set_sync_handler(bus, onBus, new std::weak_ptr<Capture>(shared_from_this()),
                             [](gpointer d) { delete static_cast<std::weak_ptr<Capture>*>(d); });
    gst_object_unref(bus);
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames")) {
      // The handoff signal fires because the camera description sets signal-handoffs=true; the
      // microphone chain has no "frames" element and skips this.
      g_signal_connect_data(sink, "handoff", G_CALLBACK(onFrame), new std::weak_ptr<Capture>(shared_from_this()),
                            [](gpointer d, GClosure*) { delete static_cast<std::weak_ptr<Capture>*>(d); }, GConnectFlags(0));
      gst_object_unref(sink);
    }
    return true;
  }

  QString takeError() {
    std::lock_guard lock(mu);
    return error;
  }

  // Starts and waits until the device runs or fails; an empty text when it runs.
  QCoro::Task<QString> start() {
    // Keeps the Capture alive across the waits below, even if the caller's reference goes away.
    auto keep = shared_from_this();
    // A device can refuse at once. The bus handler may already have noted the element's own error,
    // which says more than the general text.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      const QString e = takeError();
      co_return e.isEmpty() ? QStringLiteral("the capture device would not start") : e;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      if (const QString e = takeError(); !e.isEmpty()) co_return e;
      GstState state = GST_STATE_NULL;
      // A zero timeout only asks for the current state, so the calling thread is not blocked. With
      // a 20 ms tick and the 10000 ms limit this makes at most about 500 rounds.
      gst_element_get_state(pipeline, &state, nullptr, 0);
      if (state == GST_STATE_PLAYING) co_return QString();
      if (waited.elapsed() > kStartLimitMs) co_return QStringLiteral("the capture device did not start in time");
      QTimer tick;
      tick.start(20);
      co_await tick;
      // A lobby that went (or was disposed of) meanwhile has no use for the device: give it up
      // now rather than keep it open until the limit.
      if (stopped || !owner || owner->disposed_) co_return QStringLiteral("stopped");
    }
  }

  // Can be called repeatedly, and the destructor calls it too. The flag goes up first so that
  // calls already queued by post() are dropped. The lock is released before the state change,
  // since a streaming thread may need it in onBus() while the pipeline shuts down.
  void stop() {
    if (!pipeline) return;
    {
      std::lock_guard lock(mu);
      stopped = true;
    }
    // Messages of the stop would wait on the bus, each holding the element that posted it: the
    // pipeline (its bus among it) would never be freed.
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    // GStreamer requires an element to be in the NULL state before its last reference goes, hence
    // the order of these two calls.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = nullptr;
    dsp = nullptr;
  }

  // Carries a call from a GStreamer thread to the owner's thread. The lobby and the Capture are
  // checked when the call runs, not just when it is queued, so a late frame or level of a stopped
  // device has no effect. The weak pointer keeps a queued call from prolonging the Capture's life.
  void post(std::function<void(MeetLiveKitLobbyMedia*)> f) {
    QPointer<MeetLiveKitLobbyMedia> o = owner;
    if (!o) return;
    std::weak_ptr<Capture> weak = weak_from_this();
    QMetaObject::invokeMethod(
        o.data(),
        [o, weak, f = std::move(f)] {
          const auto self = weak.lock();
          if (!o || !self || self->stopped) return;
          f(o.data());
        },
        Qt::QueuedConnection);
  }

  static GstBusSyncReply onBus(GstBus*, GstMessage* msg, gpointer data) {
    // A sync handler that drops a message frees it (the message holds the element that posted it).
    const auto self = static_cast<std::weak_ptr<Capture>*>(data)->lock();
    // The Capture is already being destroyed, so nobody is left to receive the message.
    if (!self) {
      gst_message_unref(msg);
      return GST_BUS_DROP;
    }
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
      GError* err = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(msg, &err, &debug);
      // The message with the element's details (V4L2 and ALSA put the errno text there).
      const QString text = QString::fromUtf8(err ? err->message : "?") + QStringLiteral(" (") + QString::fromUtf8(debug ? debug : "") + QLatin1Char(')');
      if (err) g_error_free(err);
      g_free(debug);
      std::lock_guard lock(self->mu);
      // Keeps the first error, as later ones may be mere consequences of it; start() picks it up
      // on its next round.
      if (self->error.isEmpty()) self->error = text;
    } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ELEMENT) {
      const GstStructure* s = gst_message_get_structure(msg);
      if (s && gst_structure_has_name(s, "level")) {
        QList<QVariant> bands;
        // Peaks arrive in decibels, one per channel, and become linear amplitudes by 10^(dB/20): 0
        // dB gives 1.0, -20 dB gives 0.1, -40 dB gives 0.01. The list may be a GStreamer array or
        // the older GValueArray, so both are read.
        const GValue* list = gst_structure_get_value(s, "peak");
        if (list && GST_VALUE_HOLDS_ARRAY(list)) {
          for (guint i = 0; i < gst_value_array_get_size(list); ++i)
            bands << std::pow(10.0, g_value_get_double(gst_value_array_get_value(list, i)) / 20.0);
        } else if (list && G_VALUE_HOLDS(list, G_TYPE_VALUE_ARRAY)) {
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          auto* array = static_cast<GValueArray*>(g_value_get_boxed(list));
          for (guint i = 0; array && i < array->n_values; ++i)
            bands << std::pow(10.0, g_value_get_double(g_value_array_get_nth(array, i)) / 20.0);
          G_GNUC_END_IGNORE_DEPRECATIONS
        }
        self->post([bands](MeetLiveKitLobbyMedia* m) { m->onLevels(bands); });
      }
    }
    gst_message_unref(msg);
    return GST_BUS_DROP;
  }

  static void onFrame(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data) {
    const auto self = static_cast<std::weak_ptr<Capture>*>(data)->lock();
    if (!self) return;
    // The buffer is turned into an image here on the streaming thread, so the owner's thread has
    // only to show it.
    const QImage frame = livekit::imageOf(buffer, livekit::frameSizeOf(pad));
    if (frame.isNull()) return;
    self->post([frame](MeetLiveKitLobbyMedia* m) { m->onFrame(frame); });
  }
};

// ----- the preview -----
MeetLiveKitLobbyMedia::MeetLiveKitLobbyMedia(MeetLobbyMediaOptions options, QObject* parent)
    : MeetLobbyMedia(parent), options_(std::move(options)), chain_(new MeetSerialChain(this)) {
  catalog_ = options_.devices ? options_.devices : std::make_shared<livekit::GstDeviceCatalog>();
}

MeetLiveKitLobbyMedia::~MeetLiveKitLobbyMedia() { dispose(); }

// Microseconds from the injected clock, or else from a timer shared by all instances that starts
// at the first call; 2,500,000 ns elapsed gives 2500.
qint64 MeetLiveKitLobbyMedia::nowUs() const {
  if (options_.clockUs) return options_.clockUs();
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.nsecsElapsed() / 1000;
}

// The one place where state_ is replaced. An equal state emits nothing, and after dispose() the
// state stays frozen, so callers needn't check either case themselves.
void MeetLiveKitLobbyMedia::publish(MeetLobbyMediaState next) {
  if (disposed_ || next == state_) return;
  state_ = std::move(next);
  Q_EMIT changed();
}

QCoro::Task<MeetStepError> MeetLiveKitLobbyMedia::step(std::function<QCoro::Task<MeetStepError>()> body) {
  QPointer<MeetLiveKitLobbyMedia> self(this);
  // The lobby is checked when the body's turn comes, so a body may use self freely until its own
  // first wait. A step whose lobby is gone or disposed counts as done without an error.
  const MeetStepError result = co_await chain_->run([self, body]() -> QCoro::Task<MeetStepError> {
    if (!self || self->disposed_) co_return std::nullopt;
    co_return co_await body();
  });
  // No member is touched from here on, because the lobby may have been deleted during the wait.
  if (result) log(QStringLiteral("lobby media step failed (") + *result + QLatin1Char(')'));
  co_return result;
}

std::optional<QString> MeetLiveKitLobbyMedia::liveIdFor(MeetDeviceKind kind) const {
  const std::optional<QString>& chosen =
      kind == MeetDeviceKind::camera ? chosenCamera_ : kind == MeetDeviceKind::microphone ? chosenMicrophone_ : chosenSpeaker_;
  const std::optional<QString>& preferred = kind == MeetDeviceKind::camera       ? options_.preferredCameraId
                                            : kind == MeetDeviceKind::microphone ? options_.preferredMicrophoneId
                                                                                 : options_.preferredSpeakerId;
  // The user's choice wins over the preference. A chosen device that is no longer listed gives
  // none; it does not fall back to the preferred one.
  const std::optional<QString> id = chosen ? chosen : preferred;
  if (!id) return std::nullopt;
  const auto& list = state_.devices.devicesOf(kind);
  if (std::any_of(list.begin(), list.end(), [&](const MeetMediaDevice& d) { return d.id == *id; })) return id;
  return std::nullopt;
}

void MeetLiveKitLobbyMedia::listDevices() {
  if (disposed_) return;
  const MeetDeviceListing listing = catalog_->enumerate();
  // A failed listing leaves the previous devices and choices in place.
  if (listing.error) {
    log(QStringLiteral("could not list lobby devices (") + *listing.error + QLatin1Char(')'));
    return;
  }
  const auto mics = meetDevicesOfKind(listing.devices, MeetDeviceKind::microphone);
  const auto speakers = meetDevicesOfKind(listing.devices, MeetDeviceKind::speaker);
  const auto cams = meetDevicesOfKind(listing.devices, MeetDeviceKind::camera);
  const MeetDeviceState resolved = MeetDeviceState::fromPlatform(
      cams, mics, chosenCamera_ ? chosenCamera_ : options_.preferredCameraId,
      chosenMicrophone_ ? chosenMicrophone_ : options_.preferredMicrophoneId, chosenSpeaker_ ? chosenSpeaker_ : options_.preferredSpeakerId,
      speakers);
  // Fills in a choice that is still open, first with the resolved selection, then with the
  // default. A choice once made is left alone, so plugging in another device does not switch the
  // selection.
  auto settle = [&resolved](std::optional<QString>& chosen, MeetDeviceKind kind) {
    if (chosen) return;
    if (const auto& id = resolved.selectedIdOf(kind)) chosen = id;
    else if (const auto d = resolved.defaultFor(kind)) chosen = d->id;
  };
  settle(chosenMicrophone_, MeetDeviceKind::microphone);
  settle(chosenSpeaker_, MeetDeviceKind::speaker);
  settle(chosenCamera_, MeetDeviceKind::camera);
  MeetLobbyMediaState next = state_;
  next.devices = resolved;
  // The stored choices replace whatever selection was resolved, so the state shows the same ids
  // that liveIdFor() looks for.
  next.devices.selectedMicrophoneId = chosenMicrophone_;
  next.devices.selectedSpeakerId = chosenSpeaker_;
  next.devices.selectedCameraId = chosenCamera_;
  publish(next);
}

// Returns a running capture, or null when it failed or the lobby went away. On success the track
// is still "starting" and busy is still set; the caller publishes the live state. On failure both
// are settled here.
QCoro::Task<std::shared_ptr<MeetLiveKitLobbyMedia::Capture>> MeetLiveKitLobbyMedia::startCapture(MeetDeviceKind kind, QString chain) {
  const bool camera = kind == MeetDeviceKind::camera;
  // A pointer to the state's member lets the rest of the function treat camera and microphone
  // alike.
  MeetTrackState MeetLobbyMediaState::*track = camera ? &MeetLobbyMediaState::camera : &MeetLobbyMediaState::microphone;
  QPointer<MeetLiveKitLobbyMedia> self(this);
  MeetLobbyMediaState s = state_;
  s.*track = {MeetTrackStatus::starting, std::nullopt};
  s.busy = true;
  publish(s);
  // The lookup searches the published device list, so listDevices() has to run before the first
  // capture.
  const std::optional<QString> id = liveIdFor(kind);
  QString source = id ? catalog_->pipelineFor(camera ? QStringLiteral("videoinput") : QStringLiteral("audioinput"), *id) : QString();
  // A camera is a device the user has: without one the preview says none was found (GStreamer's
  // automatic source would show a made-up test picture instead).
  if (source.isEmpty() && !camera) source = QStringLiteral("autoaudiosrc");
  auto capture = std::make_shared<Capture>();
  capture->owner = this;
  QString error;
  if (source.isEmpty()) error = QStringLiteral("no capture device: no camera");
  else if (capture->build(source + chain, &error)) error = co_await capture->start();
  // This capture is not yet in camera_ or microphone_, so dispose() could not have stopped it.
  // self is tested first because disposed_ can't be read from a deleted lobby.
  if (!self || disposed_) {
    capture->stop();
    co_return std::shared_ptr<Capture>();
  }
  if (error.isEmpty()) co_return capture;
  capture->stop();
  log(QStringLiteral("lobby ") + (camera ? QStringLiteral("camera") : QStringLiteral("microphone")) + QStringLiteral(" failed (") +
      error + QLatin1Char(')'));
  // Taken afresh, as other fields may have changed during the wait; publishing the earlier copy
  // would undo them.
  s = state_;
  s.*track = MeetTrackState::failedWith(meetMediaFaultOf(error));
  s.busy = false;
  publish(s);
  co_return std::shared_ptr<Capture>();
}

QCoro::Task<void> MeetLiveKitLobbyMedia::startCamera() {
  // A camera that is already running is left as it is, so switching on twice does not open the
  // device twice.
  if (disposed_ || camera_) co_return;
  QPointer<MeetLiveKitLobbyMedia> self(this);
  // 1280 x 720 at 30 fps; the view gets a quarter of it.
  const std::shared_ptr<Capture> capture = co_await startCapture(
      MeetDeviceKind::camera, QStringLiteral(" ! queue ! videoconvert ! videoscale ! videorate ! "
                                             "video/x-raw,width=1280,height=720,framerate=30/1,pixel-aspect-ratio=1/1 ! "
                                             "videoscale ! videoconvert ! video/x-raw,format=I420,width=640,height=360 ! "
                                             "identity name=effects ! videoconvert ! video/x-raw,format=BGRx ! "
                                             "fakesink name=frames signal-handoffs=true sync=false"));
  // A null capture needs nothing more: startCapture() has already published the failure.
  if (!self || !capture) co_return;
  camera_ = capture;
  // Registered under the fixed id that setBackgroundEffect() gives to the processor; stopCamera()
  // removes the same pair.
  if (capture->effects) platform::LocalMediaTracks::instance().addVideoTrack(kLobbyCameraTrack, capture->effects);
  MeetLobbyMediaState s = state_;
  s.camera = {MeetTrackStatus::live, std::nullopt};
  s.busy = false;
  publish(s);
}

QCoro::Task<void> MeetLiveKitLobbyMedia::startMicrophone() {
  if (disposed_ || microphone_) co_return;
  QPointer<MeetLiveKitLobbyMedia> self(this);
  const MeetAudioProcessingOptions& o = options_.audioProcessing;
  // The preview plays nothing, so there is no echo to cancel.
  QString chain = QStringLiteral(" ! queue ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1");
  // The dsp element is put in only when one of its functions is wanted. With ns on and agc off,
  // the chain gets noise-suppression=true gain-control=false; with both off, there is no "dsp" to
  // find.
  if (o.ns || o.agc)
    chain += QStringLiteral(" ! webrtcdsp name=dsp echo-cancel=false high-pass-filter=false noise-suppression=%1 gain-control=%2")
                 .arg(o.ns ? "true" : "false", o.agc ? "true" : "false");
  // The interval is in nanoseconds: 50,000,000 is 50 ms, or about 20 level messages a second.
  chain += QStringLiteral(" ! level interval=50000000 post-messages=true ! fakesink sync=false");
  const std::shared_ptr<Capture> capture = co_await startCapture(MeetDeviceKind::microphone, chain);
  if (!self || !capture) co_return;
  microphone_ = capture;
  // The gate starts on the same clock that onLevels() passes to it later, so the times can be
  // compared.
  gate_.start(nowUs());
  MeetLobbyMediaState s = state_;
  s.microphone = {MeetTrackStatus::live, std::nullopt};
  s.microphoneLevel = 0;
  s.microphoneSilent = false;
  s.busy = false;
  publish(s);
}

void MeetLiveKitLobbyMedia::stopCamera() {
  // The processor goes first, while its track is still registered and the pipeline still runs.
  // Nothing is published here; callers change the camera state themselves.
  if (auto processor = std::exchange(processor_, nullptr)) processor->destroy();
  if (auto c = std::exchange(camera_, nullptr)) {
    if (c->effects) platform::LocalMediaTracks::instance().remove(kLobbyCameraTrack, c->effects);
    c->stop();
  }
}

void MeetLiveKitLobbyMedia::stopMicrophone() {
  gate_.stop();
  if (auto c = std::exchange(microphone_, nullptr)) {
    c->stop();
    // During dispose() the flag is already set, so the level reset is published only when the
    // lobby lives on.
    if (!disposed_) {
      MeetLobbyMediaState s = state_;
      s.microphoneLevel = 0;
      s.microphoneSilent = false;
      publish(s);
    }
  }
}

void MeetLiveKitLobbyMedia::onLevels(const QList<QVariant>& bands) {
  // Levels can arrive once the pipeline runs but before startMicrophone() has stored the capture;
  // those are dropped.
  if (disposed_ || !microphone_) return;
  const auto out = gate_.onLevels(bands, nowUs());
  if (!out) return;
  MeetLobbyMediaState s = state_;
  s.microphoneLevel = out->level;
  s.microphoneSilent = out->silent;
  publish(s);
}

void MeetLiveKitLobbyMedia::onFrame(const QImage& frame) {
  // Views belong to their parent widgets and may be deleted at any time; the emptied pointers are
  // cleared out before the frame is handed round.
  views_.removeIf([](const QPointer<MeetVideoView>& v) { return v.isNull(); });
  for (const auto& v : views_) v->setFrame(frame);
}

MeetAppliedAudioProcessing MeetLiveKitLobbyMedia::appliedAudioProcessing() const {
  if (!microphone_) return {};
  // A running microphone without the dsp element has all three functions off. Otherwise the values
  // are read back from the element rather than taken from the options.
  if (!microphone_->dsp) return MeetAppliedAudioProcessing::fromSettings({{QStringLiteral("noiseSuppression"), false},
                                                                           {QStringLiteral("echoCancellation"), false},
                                                                           {QStringLiteral("autoGainControl"), false}});
  gboolean ns = FALSE, ec = FALSE, agc = FALSE;
  g_object_get(microphone_->dsp, "noise-suppression", &ns, "echo-cancel", &ec, "gain-control", &agc, nullptr);
  return MeetAppliedAudioProcessing::fromSettings({{QStringLiteral("noiseSuppression"), bool(ns)},
                                                   {QStringLiteral("echoCancellation"), bool(ec)},
                                                   {QStringLiteral("autoGainControl"), bool(agc)}});
}

QCoro::Task<MeetStepError> MeetLiveKitLobbyMedia::start(bool camera, bool microphone) {
  QPointer<MeetLiveKitLobbyMedia> self(this);
  co_return co_await step([self, camera, microphone]() -> QCoro::Task<MeetStepError> {
    // start() may be called again; the signal connection and the support check below are made
    // once.
    if (!self->subscribed_) {
      self->subscribed_ = true;
      connect(self->catalog_.get(), &MeetDeviceCatalog::devicesChanged, self, [self] {
        if (self) self->refreshDevices();
      });
      // Not awaited, so the support check does not hold up the devices. The pointer is a parameter
      // rather than a capture: the lambda object is gone after this statement, whereas parameters
      // are kept in the coroutine's frame.
      [](QPointer<MeetLiveKitLobbyMedia> self) -> QCoro::Task<void> {
        const bool ok = co_await meetBackgroundEffectsSupported();
        if (!self || self->disposed_) co_return;
        MeetLobbyMediaState s = self->state_;
        s.backgroundEffects = ok ? MeetBackgroundCapability::available() : meetBackgroundUnavailable();
        self->publish(s);
      }(self);
    }
    self->listDevices();
    // The microphone first, then the camera.
    if (microphone) co_await self->startMicrophone();
    if (!self) co_return std::nullopt;
    if (camera) co_await self->startCamera();
    if (!self) co_return std::nullopt;
    self->listDevices();
    co_return std::nullopt;
  });
}

QCoro::Task<MeetStepError> MeetLiveKitLobbyMedia::refreshDevices() {
  QPointer<MeetLiveKitLobbyMedia> self(this);
  co_return co_await step([self]() -> QCoro::Task<MeetStepError> {
    self->listDevices();
    co_return std::nullopt;
  });
}

QCoro::Task<MeetStepError> MeetLiveKitLobbyMedia::selectDevice(MeetDeviceKind kind, QString id) {
  QPointer<MeetLiveKitLobbyMedia> self(this);
  co_return co_await step([self, kind, id]() -> QCoro::Task<MeetStepError> {
    const auto& list = self->state_.devices.devicesOf(kind);
    // An id that is not in the current list is ignored without an error.
    if (std::none_of(list.begin(), list.end(), [&](const MeetMediaDevice& d) { return d.id == id; })) co_return std::nullopt;
    MeetLobbyMediaState s = self->state_;
    s.busy = true;
    self->publish(s);
    const MeetTrackStatus status = kind == MeetDeviceKind::camera ? self->state_.camera.status : self->state_.microphone.status;
    // A failed track is tried again with the new device. One that is off stays off and just
    // remembers the choice for its next start.
    const bool restart = status == MeetTrackStatus::live || status == MeetTrackStatus::failed;
    if (kind == MeetDeviceKind::camera) {
      self->chosenCamera_ = id;
      if (restart) {
        self->stopCamera();
        co_await self->startCamera();
      }
    } else if (kind == MeetDeviceKind::microphone) {
      self->chosenMicrophone_ = id;
      if (restart) {
        self->stopMicrophone();
        co_await self->startMicrophone();
      }
    } else {
      self->chosenSpeaker_ = id;  // the preview plays no sound
    }
    if (!self) co_return std::nullopt;
    s = self->state_;
    s.busy = false;
    self->publish(s);
    self->listDevices();
    co_return std::nullopt;
  });
}

QCoro::Task<MeetStepError> MeetLiveKitLobbyMedia::setMicrophoneEnabled(bool on) {
  QPointer<MeetLiveKitLobbyMedia> self(this);
  co_return co_await step([self, on]() -> QCoro::Task<MeetStepError> {
    if (on) {
      // A device that fails to start shows in the published microphone state; the step itself
      // still returns no error.
      co_await self->startMicrophone();
    } else {
      self->stopMicrophone();
      MeetLobbyMediaState s = self->state_;
      s.microphone = {};
      self->publish(s);
    }
    if (self) self->listDevices();
    co_return std::nullopt;
  });
}

QCoro::Task<MeetStepError> MeetLiveKitLobbyMedia::setCameraEnabled(bool on) {
  QPointer<MeetLiveKitLobbyMedia> self(this);
  co_return co_await step([self, on]() -> QCoro::Task<MeetStepError> {
    if (on) {
      co_await self->startCamera();
    } else {
      self->stopCamera();
      MeetLobbyMediaState s = self->state_;
      s.camera = {};
      s.backgroundEffect = MeetBackgroundEffect::none();  // in the same change
      self->publish(s);
    }
    if (self) self->listDevices();
    co_return std::nullopt;
  });
}

QCoro::Task<MeetStepError> MeetLiveKitLobbyMedia::setBackgroundEffect(MeetBackgroundEffect effect) {
  QPointer<MeetLiveKitLobbyMedia> self(this);
  co_return co_await step([self, effect]() -> QCoro::Task<MeetStepError> {
    const MeetLobbyMediaState& now = self->state_;
    // Nothing to do without support, without a live camera, or when the effect is already on.
    if (now.backgroundEffects.state != MeetBackgroundCapabilityState::available || now.camera.status != MeetTrackStatus::live ||
        effect == now.backgroundEffect)
      co_return std::nullopt;
    MeetLobbyMediaState s = now;
    s.backgroundEffectBusy = true;
    s.backgroundEffectError.reset();
    self->publish(s);
    MeetStepError failed;
    if (self->camera_) {
      // The processor is made for the first real effect and reused for later ones. Choosing none
      // before that needs no processor and only updates the state.
      if (!self->processor_ && effect.kind != MeetBackgroundEffectKind::none) {
        auto processor = createMeetBackgroundTrackProcessor();
        failed = co_await processor->init(kLobbyCameraTrack);
        if (!self) co_return failed;
        // Stored even when init() failed, so that the failure branch below finds it and destroys
        // it.
        self->processor_ = processor;
      }
      if (!failed && self->processor_) {
        const auto processor = self->processor_;
        failed = co_await processor->switchEffect(effect);
        if (!self) co_return failed;
      }
    }
    // Read again after the waits, so changes published meanwhile are kept.
    s = self->state_;
    s.backgroundEffectBusy = false;
    if (failed) {
      log(QStringLiteral("lobby background effect failed (") + *failed + QLatin1Char(')'));
      // A failure ends with no effect at all, not with the previous one, since the processor is
      // destroyed.
      if (auto processor = std::exchange(self->processor_, nullptr)) processor->destroy();
      s.backgroundEffect = MeetBackgroundEffect::none();
      s.backgroundEffectError = meetText("Could not apply that background.");
    } else {
      s.backgroundEffect = effect;
      s.backgroundEffectError.reset();
    }
    self->publish(s);
    co_return std::nullopt;
  });
}

QWidget* MeetLiveKitLobbyMedia::buildPreview(QWidget* parent) {
  auto* view = new MeetVideoView(parent);
  // Without a live camera the view takes no space and is not added to views_, so it gets no frames
  // later; the preview has to be built again once the camera is live.
  if (!camera_ || state_.camera.status != MeetTrackStatus::live) {
    view->setFixedSize(0, 0);
    return view;
  }
  views_ << view;
  return view;
}

void MeetLiveKitLobbyMedia::dispose() {
  if (disposed_) return;
  // Set before anything is stopped: from here on publish() does nothing, waiting steps are
  // skipped, and a capture still starting gives up at its next tick.
  disposed_ = true;
  if (catalog_) catalog_->disconnect(this);
  stopCamera();
  stopMicrophone();
}

}  // namespace tesmo::meet
