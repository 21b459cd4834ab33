#include "media/media_engine.h"

#include <QRegularExpression>
#include <cstdlib>
#include <mutex>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <gst/gst.h>

#include "media/gst_devices.h"
#include "platform/gstreamer_start.h"
#include "platform/log.h"

namespace tesmo::media {

namespace {
const platform::Logger kLog(QStringLiteral("MediaEngine"));
}

QStringList MediaEngine::iceAddressesFromSetting(const QString& value) {
  static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
  QStringList out;
  auto add = [&out](const QString& a) {
    if (!out.contains(a)) out << a;
  };
  for (const QString& entry : value.split(separators, Qt::SkipEmptyParts)) {
    const QByteArray raw = entry.toUtf8();
    in6_addr buffer;
    if (inet_pton(AF_INET, raw.constData(), &buffer) == 1 || inet_pton(AF_INET6, raw.constData(), &buffer) == 1) {
      add(entry);
      continue;
    }
    bool found = false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
      for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || qstrcmp(i->ifa_name, raw.constData()) != 0) continue;
        found = true;
        char text[INET6_ADDRSTRLEN] = {};
        if (i->ifa_addr->sa_family == AF_INET) {
          inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        } else if (i->ifa_addr->sa_family == AF_INET6) {
          const in6_addr& a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr;
          if (IN6_IS_ADDR_LINKLOCAL(&a6)) continue;  // would need its scope
          inet_ntop(AF_INET6, &a6, text, sizeof text);
        }
        if (text[0]) add(QString::fromLatin1(text));
      }
      freeifaddrs(list);
    }
    if (!found) kLog(QStringLiteral("TESMO_ICE_ADDRESSES: %1 is neither an address nor a network interface").arg(entry));
  }
  return out;
}

MediaEngine::MediaEngine(QObject* parent) : QObject(parent) {
  const QString setting = qEnvironmentVariable("TESMO_ICE_ADDRESSES");
  if (!setting.trimmed().isEmpty()) {
    iceAddresses_ = iceAddressesFromSetting(setting);
    kLog(iceAddresses_.isEmpty() ? QStringLiteral("TESMO_ICE_ADDRESSES names no usable address; calls gather on every interface")
                                 : QStringLiteral("calls gather ICE candidates only on ") + iceAddresses_.join(QStringLiteral(", ")));
  }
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
    // The process's one start of GStreamer (on its worker; the reason of a failure is logged
    // there): the first call or meeting starts it when no sound or device list has yet.
    if (!platform::GstreamerStart::instance().waitReady()) {
      missing = QStringLiteral("GStreamer cannot start");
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
