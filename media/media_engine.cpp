#include "media/media_engine.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <gst/gst.h>

#include "media/gst_devices.h"
#include "platform/gstreamer_start.h"
#include "platform/libcrypto.h"
#include "platform/log.h"

namespace tesmo::media {

namespace {
const platform::Logger kLog(QStringLiteral("MediaEngine"));

// The preparations' threads and states. A process that ends while one runs waits for it: it
// would otherwise run on in libraries that are being unloaded.
struct Preparations {
  std::mutex mutex;
  std::condition_variable finished;
  MediaEngine::Preparation state[3] = {MediaEngine::Preparation::notStarted, MediaEngine::Preparation::notStarted,
                                       MediaEngine::Preparation::notStarted};
  std::thread threads[3];
  ~Preparations() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

Preparations& preparations() {
  // The TLS library cleans up at exit in a handler of its own, which must run after the wait
  // above: exit handlers run in the reverse order of their registration, so it registers first
  // (it would otherwise do so on the preparation's thread, as the certificate is being made).
  static Preparations* made = [] {
    if (const platform::LibCrypto* crypto = platform::libCrypto()) crypto->OPENSSL_init_crypto(0, nullptr);
    static Preparations p;
    return &p;
  }();
  return *made;
}

// Elements made and dropped: what stays is the loaded plug-ins and the DTLS elements' shared
// certificate (made by the first DTLS decoder of the process).
void makeAndDrop(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (GstElement* element = gst_element_factory_make(name, nullptr)) gst_object_unref(gst_object_ref_sink(element));
  }
}

void runPreparation(MediaUse use) {
  QElapsedTimer took;
  took.start();
  if (!MediaEngine::initialize()) return;
  // The certificate alone: the first DTLS decoder of the process makes it.
  static std::once_flag certificate;
  std::call_once(certificate, [] { makeAndDrop({"dtlssrtpdec"}); });
  if (use == MediaUse::certificate) {
    kLog(QStringLiteral("DTLS certificate made in %1 ms").arg(took.elapsed()));
    return;
  }
  static std::once_flag both;
  std::call_once(both, [] {
    makeAndDrop({"dtlssrtpdec", "webrtcbin", "nicesrc", "srtpdec", "rtpopusdepay", "opusdec", "opusenc", "rtpopuspay"});
  });
  if (use == MediaUse::meeting) makeAndDrop({"sctpdec", "rtpvp8depay", "vp8dec", "audiomixer", "webrtcechoprobe"});
  kLog(QStringLiteral("media prepared for %1 in %2 ms")
           .arg(use == MediaUse::call ? QStringLiteral("calls") : QStringLiteral("meetings"))
           .arg(took.elapsed()));
}
}  // namespace

void MediaEngine::prepare(MediaUse use) {
  Preparations& p = preparations();
  const int i = int(use);
  std::lock_guard lock(p.mutex);
  if (p.state[i] != Preparation::notStarted) return;
  p.state[i] = Preparation::running;
  p.threads[i] = std::thread([&p, use, i] {
    runPreparation(use);
    {
      std::lock_guard done(p.mutex);
      p.state[i] = Preparation::done;
    }
    p.finished.notify_all();
  });
}

MediaEngine::Preparation MediaEngine::preparation(MediaUse use) {
  Preparations& p = preparations();
  std::lock_guard lock(p.mutex);
  return p.state[int(use)];
}

void MediaEngine::waitPrepared(MediaUse use) {
  prepare(use);
  Preparations& p = preparations();
  std::unique_lock lock(p.mutex);
  p.finished.wait(lock, [&] { return p.state[int(use)] == Preparation::done; });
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
