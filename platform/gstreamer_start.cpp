#include "platform/gstreamer_start.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <gst/gst.h>

#include "platform/log.h"
#include "platform/signal_wait.h"

namespace platform {

namespace {

const Logger log{QStringLiteral("GStreamer")};

// Plug-in features the sound players build on their first sound, loaded with the registry so
// that building a player later costs no library load on the GUI thread.
constexpr const char* kPreloaded[] = {"playbin", "wavparse", "audioconvert", "audioresample", "volume",
                                      "autoaudiosink"};

bool startOnThisThread() {
  QElapsedTimer clock;
  clock.start();
  keepPooledThreadsParked();
  GError* error = nullptr;
  const bool ok = gst_init_check(nullptr, nullptr, &error);
  if (error) {
    log(QStringLiteral("GStreamer unavailable: ") + QString::fromUtf8(error->message));
    g_error_free(error);
  }
  if (!ok) return false;
  GstRegistry* registry = gst_registry_get();
  for (const char* name : kPreloaded) {
    if (GstPluginFeature* feature = gst_registry_lookup_feature(registry, name)) {
      if (GstPluginFeature* loaded = gst_plugin_feature_load(feature)) gst_object_unref(loaded);
      gst_object_unref(feature);
    }
  }
  log(QStringLiteral("started in %1 ms").arg(clock.elapsed()));
  return true;
}

}  // namespace

void keepPooledThreadsParked() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_thread_pool_set_max_unused_threads(-1);  // no thread ends for lack of work...
    g_thread_pool_set_max_idle_time(0);        // ...however long it waits
  });
}

GstreamerStart& GstreamerStart::instance() {
  static GstreamerStart* start = [] {
    auto* made = new GstreamerStart;  // lives as long as the process
    // The first to ask may be a worker (a call's media): ready() still goes out on the GUI thread.
    if (QCoreApplication* app = QCoreApplication::instance()) made->moveToThread(app->thread());
    return made;
  }();
  return *start;
}

void GstreamerStart::begin() {
  // Once; a second caller (a call's media on its own thread) returns only once the start is
  // under way, so that its wait has something to wait for.
  std::call_once(beginOnce_, [this] {
    auto promise = std::make_shared<std::promise<bool>>();
    result_ = promise->get_future().share();
    // A process that ends while the registry is still being built waits for the worker: it
    // would otherwise run on in libraries that are being unloaded.
    static std::thread* worker = nullptr;
    worker = new std::thread([this, promise, hook = std::move(beforeStart_)] {
      if (hook) hook();
      promise->set_value(startOnThisThread());
      QMetaObject::invokeMethod(this, [this] { announce(); }, Qt::QueuedConnection);
    });
    std::atexit([] {
      if (worker && worker->joinable()) worker->join();
    });
    begun_ = true;
  });
}

bool GstreamerStart::waitReady() {
  begin();
  return result_.get();
}

bool GstreamerStart::registryCached() {
  for (const char* variable : {"GST_REGISTRY_1_0", "GST_REGISTRY"}) {
    const QString path = qEnvironmentVariable(variable);
    if (!path.isEmpty()) return QFileInfo(path).isFile();
  }
  // GStreamer's default: registry.<cpu>.bin in the user's cache folder (XDG_CACHE_HOME).
  const QDir folder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                    QStringLiteral("/gstreamer-1.0"));
  return !folder.entryList({QStringLiteral("registry.*.bin")}, QDir::Files).isEmpty();
}

void GstreamerStart::whenStarted(QObject* context, std::function<void(bool)> then) {
  if (isReady()) {
    then(result_.get());
    return;
  }
  connect(this, &GstreamerStart::ready, context, [then = std::move(then)](bool available) { then(available); },
          Qt::SingleShotConnection);
}

void GstreamerStart::announce() {
  if (announced_.exchange(true)) return;
  Q_EMIT ready(result_.get());
}

QCoro::Task<bool> gstreamerReady() {
  GstreamerStart& start = GstreamerStart::instance();
  start.begin();
  if (!start.isReady()) co_await nextSignal(&start, &GstreamerStart::ready);
  co_return start.waitReady();
}

}  // namespace platform
