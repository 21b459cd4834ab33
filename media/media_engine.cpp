#include "media/media_engine.h"

#include <cstdlib>
#include <mutex>

#include <gst/gst.h>

#include "media/gst_devices.h"
#include "platform/log.h"

namespace tesmo::media {

namespace {
const platform::Logger kLog(QStringLiteral("MediaEngine"));
}

MediaEngine::MediaEngine(QObject* parent) : QObject(parent) {
  // The DTLS certificate of the process is made on first use (a few hundred ms of key
  // generation); make it now, off the event loop, so that the first call does not wait for it.
  static std::once_flag warm;
  std::call_once(warm, [] {
    if (!initialize()) return;
    static GThread* thread = g_thread_new(
        "tesmo-dtls-cert",
        [](gpointer) -> gpointer {
          if (GstElement* e = gst_element_factory_make("dtlssrtpdec", nullptr)) gst_object_unref(e);
          return nullptr;
        },
        nullptr);
    // A process that ends while the certificate is still being made must wait for it: the
    // thread would otherwise run on in libraries that are being unloaded.
    std::atexit([] { g_thread_join(thread); });
  });
}
MediaEngine::~MediaEngine() = default;

bool MediaEngine::initialize(QString* error) {
  static std::once_flag once;
  static QString missing;
  std::call_once(once, [] {
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
      missing = QStringLiteral("GStreamer cannot start: ") + QString::fromUtf8(err ? err->message : "?");
      if (err) g_error_free(err);
      return;
    }
    QStringList absent;
    for (const char* name : {"webrtcbin", "nicesrc", "dtlssrtpenc", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay",
                             "mulawenc", "mulawdec", "rtppcmupay", "rtppcmudepay", "audiotestsrc", "level", "valve"}) {
      GstElementFactory* f = gst_element_factory_find(name);
      if (!f) absent << QString::fromLatin1(name);
      else gst_object_unref(f);
    }
    if (!absent.isEmpty()) missing = QStringLiteral("missing GStreamer elements: ") + absent.join(QStringLiteral(", "));
    if (!missing.isEmpty()) kLog(missing);
  });
  if (error) *error = missing;
  return missing.isEmpty();
}

QList<AudioDevice> MediaEngine::audioDevices() {
  if (!initialize()) return {};
  return devices::list();
}

void MediaEngine::setInputDevice(const QString& deviceId) {
  inputDevice_ = deviceId;
  sessions_.removeAll(nullptr);
  for (const auto& s : sessions_) s->setInputDevice(deviceId);
}

void MediaEngine::setOutputDevice(const QString& deviceId) {
  outputDevice_ = deviceId;
  sessions_.removeAll(nullptr);
  for (const auto& s : sessions_) s->setOutputDevice(deviceId);
}

MediaSession* MediaEngine::createSession(QObject* parent) {
  MediaSessionOptions o;
  o.inputDeviceId = inputDevice_;
  o.outputDeviceId = outputDevice_;
  o.iceAddresses = iceAddresses_;
  return createSession(o, parent);
}

MediaSession* MediaEngine::createSession(MediaSessionOptions options, QObject* parent) {
  auto* s = new MediaSession(std::move(options), parent);
  sessions_.removeAll(nullptr);
  sessions_ << s;
  return s;
}

}  // namespace tesmo::media
