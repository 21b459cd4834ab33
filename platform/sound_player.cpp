/*
 * Plays one local audio file at a time through a GStreamer playbin and lists the audio devices.
 * play() waits for GStreamer, builds the playbin on first use, loads the file and then suspends
 * until startOutcome or five seconds pass. Bus messages arise on GStreamer's threads;
 * busSyncHandler() stamps them with generation_ and queues them to handleMessage() on the Qt
 * thread, which moves the state, the timer and the pending start. Raising generation_ before the
 * pipeline is taken down makes messages of the earlier playback stale, while requests_ does the
 * same for plays that still wait for GStreamer.
 */
#include "platform/sound_player.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <gst/gst.h>
#include <qcoro/qcorosignal.h>

#include "platform/gstreamer_start.h"
#include "platform/log.h"
#include "platform/signal_wait.h"

namespace platform {

namespace {

const Logger log{QStringLiteral("SoundPlayer")};
constexpr int kPlayFlagAudio = 0x2;  // GST_PLAY_FLAG_AUDIO: no video, no subtitles

// Waits for the process's GStreamer start (see GstreamerStart).
bool ensureGstreamer() { return GstreamerStart::instance().waitReady(); }

// Tries the sources in a fixed order and falls back to the display name, so a device without
// "internal-name" but with "device.name" is known by the latter. setOutputDevice() compares
// against this same result, so changing the order makes ids that were stored earlier stop
// matching.
QString deviceId(GstDevice* device) {
  // PulseAudio/PipeWire sinks are known by their sink name, ALSA ones by their device.
  for (const char* property : {"internal-name"}) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), property)) {
      gchar* value = nullptr;
      g_object_get(device, property, &value, nullptr);
      if (value) {
        QString id = QString::fromUtf8(value);
        g_free(value);
        if (!id.isEmpty()) return id;
      }
    }
  }
  if (GstStructure* props = gst_device_get_properties(device)) {
    QString id;
    for (const char* key : {"node.name", "device.name", "alsa.id", "object.path"}) {
      // The string belongs to props, so it is copied into id before the structure is freed.
      if (const gchar* value = gst_structure_get_string(props, key)) {
        id = QString::fromUtf8(value);
        break;
      }
    }
    gst_structure_free(props);
    if (!id.isEmpty()) return id;
  }
  gchar* name = gst_device_get_display_name(device);
  QString id = QString::fromUtf8(name ? name : "");
  g_free(name);
  return id;
}

// Visits nothing when GStreamer or the monitor does not start. The list's device references are
// dropped right after the loop, so a visitor must copy or create what it needs during its call.
template <typename F>
void forEachDevice(const char* deviceClass, F&& visit) {
  if (!ensureGstreamer()) return;
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, deviceClass, nullptr);
  if (gst_device_monitor_start(monitor)) {
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* it = devices; it; it = it->next) visit(GST_DEVICE(it->data));
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor);
  }
  gst_object_unref(monitor);
}

}  // namespace

SoundPlayer::SoundPlayer(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
  // Polls five times a second and emits only when the position moved. handleMessage() starts the
  // timer once the pipeline reports that it plays.
  positionTimer_.setInterval(200);
  connect(&positionTimer_, &QTimer::timeout, this, [this] {
    const qint64 now = position();
    if (now != lastPosition_) {
      lastPosition_ = now;
      Q_EMIT positionChanged(now);
    }
  });
  // Nothing of GStreamer yet: it starts with the first sound (or whatever else needs it first),
  // and the playbin is built then.
}

bool SoundPlayer::ensurePlaybin() {
  if (playbin_) return true;
  // A missing playbin is remembered and not looked for again; a failed GStreamer start is not
  // recorded here, so a later call asks again.
  if (playbinMissing_ || !ensureGstreamer()) return false;
  playbin_ = gst_element_factory_make("playbin", nullptr);
  if (!playbin_) {
    playbinMissing_ = true;
    log(QStringLiteral("GStreamer playbin is missing"));
    return false;
  }
  // The factory returns a floating reference; sinking it makes this object an owner until the
  // destructor's unref.
  gst_object_ref_sink(playbin_);
  g_object_set(playbin_, "flags", kPlayFlagAudio, "volume", volume_, nullptr);
  GstBus* bus = gst_element_get_bus(playbin_);
  gst_bus_set_sync_handler(
      bus, [](GstBus* b, GstMessage* m, gpointer self) -> GstBusSyncReply {
        return GstBusSyncReply(busSyncHandler(b, m, self));
      },
      this, nullptr);
  gst_object_unref(bus);
  // Picks up an output device chosen before the playbin existed.
  applySink();
  return true;
}

SoundPlayer::~SoundPlayer() {
  // Ends a pending play() first, while the members it reads on resuming are still alive.
  finishStart({});
  if (deviceSink_) gst_object_unref(deviceSink_);
  if (!playbin_) return;
  // NULL joins GStreamer's streaming threads, so no bus message can arrive afterwards.
  gst_element_set_state(playbin_, GST_STATE_NULL);
  GstBus* bus = gst_element_get_bus(playbin_);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(playbin_);
}

// Runs on whichever thread posts the message, so it only reads the atomic generation_ and copies
// out the text. The generation is taken here rather than on delivery: a message stamped 4 that is
// still queued when stop() raises the counter to 5 is then discarded.
int SoundPlayer::busSyncHandler(void*, void* rawMessage, void* rawSelf) {
  auto* self = static_cast<SoundPlayer*>(rawSelf);
  auto* message = static_cast<GstMessage*>(rawMessage);
  const int generation = self->generation_.load();
  std::optional<Message> kind;
  QString text;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: kind = Message::endOfStream; break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      text = error ? QString::fromUtf8(error->message) : QStringLiteral("playback error");
      if (error) g_error_free(error);
      kind = Message::error;
      break;
    }
    case GST_MESSAGE_STATE_CHANGED:
      // The elements inside the playbin post state changes too; only the playbin's own means that
      // the whole pipeline plays.
      if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->playbin_)) {
        GstState oldState, newState, pending;
        gst_message_parse_state_changed(message, &oldState, &newState, &pending);
        if (newState == GST_STATE_PLAYING) kind = Message::started;
      }
      break;
    case GST_MESSAGE_DURATION_CHANGED:
    case GST_MESSAGE_ASYNC_DONE: kind = Message::durationChanged; break;
    default: break;
  }
  if (kind) {
    // Hand over to the Qt thread; dropped there when the player is gone.
    QMetaObject::invokeMethod(
        self, [self, generation, k = *kind, text] { self->handleMessage(generation, k, text); }, Qt::QueuedConnection);
  }
  // A handler that answers GST_BUS_DROP owns the message and must release it. Dropping also keeps
  // messages from piling up on a bus that nobody reads.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

// Applies a bus message on the Qt thread. pause() leaves generation_ alone, so a started message
// queued just before it still arrives here; the check for paused keeps it from turning the state
// back to playing.
void SoundPlayer::handleMessage(int generation, Message message, const QString& text) {
  if (generation != generation_.load()) return;  // from a playback that was stopped since
  switch (message) {
    case Message::started:
      // The state first: whoever waits for the start resumes as soon as it is told.
      if (state_ != State::paused) setState(State::playing);
      finishStart({});
      queryDuration();
      if (!positionTimer_.isActive()) positionTimer_.start();
      break;
    case Message::durationChanged: queryDuration(); break;
    case Message::endOfStream:
      finishStart({});
      // Looping seeks the running pipeline back to 0 and keeps the generation and the state, so
      // completed() is not emitted. If the seek fails, the sound ends as in stop mode.
      if (releaseMode_ == ReleaseMode::loop &&
          gst_element_seek_simple(playbin_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH), 0)) {
        return;
      }
      // Read before the state changes: once completed, position() answers from lastPosition_ and
      // no longer asks the pipeline.
      lastPosition_ = duration_ > 0 ? duration_ : position();
      positionTimer_.stop();
      ++generation_;
      gst_element_set_state(playbin_, GST_STATE_NULL);
      setState(State::completed);
      Q_EMIT positionChanged(lastPosition_);
      break;
    case Message::error:
      positionTimer_.stop();
      ++generation_;
      gst_element_set_state(playbin_, GST_STATE_NULL);
      setState(State::stopped);
      finishStart(text);
      break;
  }
}

void SoundPlayer::queryDuration() {
  gint64 value = 0;
  if (playbin_ && gst_element_query_duration(playbin_, GST_FORMAT_TIME, &value) && value >= 0) {
    // GStreamer counts in nanoseconds: 2,500,000,000 becomes 2500 ms. A failed query leaves the
    // known duration as it is.
    const qint64 ms = value / GST_MSECOND;
    if (ms != duration_) {
      duration_ = ms;
      Q_EMIT durationChanged(ms);
    }
  }
}

void SoundPlayer::setVolume(double volume) {
  // Clamped, so 1.5 is kept as 1.0, and stored for a playbin that is built later.
  volume_ = qBound(0.0, volume, 1.0);
  if (playbin_) g_object_set(playbin_, "volume", volume_, nullptr);
}

namespace {
QList<QPair<QString, QString>> listDevices(const char* deviceClass) {
  QList<QPair<QString, QString>> out;
  forEachDevice(deviceClass, [&](GstDevice* device) {
    gchar* name = gst_device_get_display_name(device);
    out.append({deviceId(device), QString::fromUtf8(name ? name : "")});
    g_free(name);
  });
  return out;
}
}  // namespace

QList<QPair<QString, QString>> SoundPlayer::outputDevices() { return listDevices("Audio/Sink"); }

QList<QPair<QString, QString>> SoundPlayer::inputDevices() { return listDevices("Audio/Source"); }

bool SoundPlayer::setOutputDevice(const std::optional<QString>& deviceId) {
  requestedDevice_ = deviceId;
  GstElement* sink = nullptr;
  if (deviceId && !deviceId->isEmpty()) {
    forEachDevice("Audio/Sink", [&](GstDevice* device) {
      if (!sink && platform::deviceId(device) == *deviceId) sink = gst_device_create_element(device, nullptr);
    });
  }
  // With no device sink before or now, nothing changes and applySink() is skipped, because it
  // would stop a running sound. The answer is then true only if the default was asked for.
  if (deviceSink_ == nullptr && sink == nullptr) return !deviceId || deviceId->isEmpty();
  if (deviceSink_) gst_object_unref(deviceSink_);
  deviceSink_ = sink ? GST_ELEMENT(gst_object_ref_sink(sink)) : nullptr;
  applySink();
  return sink != nullptr || !deviceId || deviceId->isEmpty();
}

void SoundPlayer::applySink() {
  if (!playbin_) return;
  GstElement* sink = nullptr;
  const QByteArray forced = qgetenv("TESMO_AUDIO_SINK");
  if (!forced.isEmpty()) {
    GError* error = nullptr;
    // TRUE gives the bin ghost pads for its unlinked pads, so that playbin can link to it like a
    // single sink.
    sink = gst_parse_bin_from_description(forced.constData(), TRUE, &error);
    if (error) {
      log(QStringLiteral("TESMO_AUDIO_SINK is not usable: ") + QString::fromUtf8(error->message));
      g_error_free(error);
    }
  } else if (deviceSink_) {
    sink = GST_ELEMENT(gst_object_ref(deviceSink_));
  }
  // The sink can only change while the pipeline is down.
  ++generation_;
  gst_element_set_state(playbin_, GST_STATE_NULL);
  if (state_ == State::playing || state_ == State::paused) setState(State::stopped);
  // A null sink lets playbin choose the system default. Playback is not restarted here; it takes
  // another play().
  g_object_set(playbin_, "audio-sink", sink, nullptr);
  if (sink && !forced.isEmpty()) {
    // The parsed bin was floating; playbin took its own reference.
  } else if (sink) {
    gst_object_unref(sink);
  }
}

void SoundPlayer::setSourceFile(const QString& file) { sourceFile_ = file; }

QCoro::Task<QString> SoundPlayer::play() {
  QPointer<SoundPlayer> self(this);
  if (!playbin_) {
    // A sound asked for while GStreamer is still starting plays once it has started, unless
    // it was stopped or replaced meanwhile.
    const int request = ++requests_;
    // Other calls can run during this wait. If play() took request 1 and stop() raised the counter
    // to 2, the play ends with empty text, as superseded rather than failed.
    const bool available = co_await gstreamerReady();
    if (!self || request != requests_) co_return QString();
    if (!available || !ensurePlaybin()) co_return QStringLiteral("no audio player available");
  }
  ++requests_;
  if (sourceFile_.isEmpty()) co_return QStringLiteral("no sound file");
  if (!QFileInfo(sourceFile_).isFile()) co_return QStringLiteral("sound file not found: ") + sourceFile_;
  // An earlier play() that is still waiting resumes here with empty text, before the fields below
  // are reset for the new start.
  finishStart({});
  ++generation_;
  gst_element_set_state(playbin_, GST_STATE_NULL);
  positionTimer_.stop();
  lastPosition_ = 0;
  duration_ = -1;
  const QByteArray uri = QUrl::fromLocalFile(sourceFile_).toEncoded();
  g_object_set(playbin_, "uri", uri.constData(), "volume", volume_, nullptr);
  starting_ = true;
  startResult_.reset();
  ++startCount_;
  // Passing through stopped makes a replay of a playing sound report playing again, since
  // setState() ignores an unchanged state.
  setState(State::stopped);
  Q_EMIT started(sourceFile_);
  if (gst_element_set_state(playbin_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The bus carries the reason; give it a moment to arrive.
  }
  // Slots of the signals above run directly and may have settled the start already; its
  // startOutcome has then gone by, and waiting for it would only run into the time limit.
  if (startResult_) co_return *startResult_;
  // Ends also when the player goes away meanwhile (then self is null).
  const auto outcome = co_await nextSignal(this, &SoundPlayer::startOutcome, std::chrono::seconds(5));
  if (!self) co_return QString();
  if (!outcome) {
    starting_ = false;
    co_return QStringLiteral("the player did not start");
  }
  co_return *outcome;
}

QCoro::Task<QString> SoundPlayer::resume() {
  if (playbin_ && state_ == State::paused) {
    gst_element_set_state(playbin_, GST_STATE_PLAYING);
    setState(State::playing);
    positionTimer_.start();
    co_return QString();
  }
  co_return co_await play();
}

void SoundPlayer::pause() {
  if (!playbin_ || state_ != State::playing) return;
  gst_element_set_state(playbin_, GST_STATE_PAUSED);
  lastPosition_ = position();
  positionTimer_.stop();
  setState(State::paused);
}

void SoundPlayer::stop() {
  // A start that is still pending (or still waiting for GStreamer) was superseded, not failed.
  ++requests_;
  finishStart({});
  positionTimer_.stop();
  if (playbin_) {
    ++generation_;
    gst_element_set_state(playbin_, GST_STATE_NULL);
  }
  lastPosition_ = 0;
  setState(State::stopped);
}

void SoundPlayer::seek(qint64 positionMs) {
  if (!playbin_ || (state_ != State::playing && state_ != State::paused)) return;
  // Milliseconds go in as nanoseconds, so 1500 becomes 1,500,000,000. The new position is
  // announced at once, without waiting for the pipeline to get there.
  gst_element_seek_simple(playbin_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                          positionMs * GST_MSECOND);
  lastPosition_ = positionMs;
  Q_EMIT positionChanged(positionMs);
}

// Falls back to the last known value when the pipeline is idle or cannot answer: 0 after stop(),
// the end position after completion.
qint64 SoundPlayer::position() const {
  if (!playbin_ || (state_ != State::playing && state_ != State::paused)) return lastPosition_;
  gint64 value = 0;
  if (gst_element_query_position(playbin_, GST_FORMAT_TIME, &value) && value >= 0) return value / GST_MSECOND;
  return lastPosition_;
}

// Settles a pending start once; later calls do nothing until the next play(). The fields are set
// before the signal because nextSignal() resumes the waiting play() inside the emit, and its
// caller may start another sound there.
void SoundPlayer::finishStart(const QString& error) {
  if (!starting_) return;
  starting_ = false;
  startResult_ = error;
  Q_EMIT startOutcome(error);
}

// state_ is updated before the signals, so slots see the new value; completed() follows
// stateChanged().
void SoundPlayer::setState(State state) {
  if (state == state_) return;
  state_ = state;
  Q_EMIT stateChanged(state);
  if (state == State::completed) Q_EMIT completed();
}

}  // namespace platform
