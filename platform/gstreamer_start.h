#pragma once
// GStreamer starts once per process, on a worker thread, when it is first needed (a sound, a
// call's media, a device list, a meeting), not at launch: a program that sits idle never pays
// for its plug-in registry and libraries (several MiB) nor for the processor time of reading
// them. gst_init reads the plug-in registry, and on a first launch (no registry cached yet)
// rebuilds it by scanning every plug-in: over a second that must not hold up the GUI. Whoever
// needs GStreamer either waits in a coroutine (gstreamerReady()) or, where it cannot wait,
// blocks (waitReady()); both start it when nobody has yet. What only follows GStreamer (a
// device list kept ready for when it is shown) waits with whenStarted(), which starts nothing.
//
// The object lives on the application's thread (the GUI thread): ready() is emitted there.
#include <QObject>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <qcoro/qcorotask.h>

namespace platform {

class GstreamerStart : public QObject {
  Q_OBJECT
 public:
  static GstreamerStart& instance();

  // Starts GStreamer on the worker thread, once; returns at once.
  void begin();
  bool hasBegun() const { return begun_.load(); }
  // Runs on the worker before GStreamer starts: lets a test hold the start (as a first launch's
  // registry scan would). Only before begin().
  void setBeforeStart(std::function<void()> hook) { beforeStart_ = std::move(hook); }
  // The start has finished (successfully or not) and ready() has gone out.
  bool isReady() const { return announced_.load(); }
  // Blocks until the start has finished (starting it when nobody has yet); true when
  // GStreamer is usable.
  bool waitReady();
  // Whether this user's plug-in registry is cached (GST_REGISTRY_1_0 or GST_REGISTRY when set,
  // else the user's cache folder). Without it the start scans every plug-in, over a second: a
  // first launch starts GStreamer once its window is up rather than make the first call wait.
  static bool registryCached();
  // Runs `then` (with whether GStreamer is usable) on the object's thread once the start has
  // finished, at once when it has; does not start GStreamer. Dropped when `context` goes first.
  void whenStarted(QObject* context, std::function<void(bool)> then);

 Q_SIGNALS:
  // Once, on the object's thread, when the start has finished.
  void ready(bool available);

 private:
  GstreamerStart() = default;
  void announce();

  std::once_flag beginOnce_;
  std::atomic<bool> begun_{false};
  std::atomic<bool> announced_{false};
  std::shared_future<bool> result_;
  std::function<void()> beforeStart_;
};

// Resumes once GStreamer has started (at once when it has); true when it is usable.
QCoro::Task<bool> gstreamerReady();

// Keeps the threads of GLib's shared thread pool (GStreamer's streaming threads come from it)
// parked for the next task once their work is done, instead of letting each end on its own half
// a second later (or 15 s later for the last two). A call's streaming threads carried its DTLS
// through OpenSSL: one that ended while the process was exiting ran OpenSSL's per-thread
// clean-up beside OpenSSL's exit-time clean-up and corrupted the heap ("double free or
// corruption"), and one that ended during LeakSanitizer's exit check crashed its tracer. Parked
// threads are taken again by later calls and stay asleep through the exit. Process-wide; call
// before GStreamer starts (every start of GStreamer in this program does).
void keepPooledThreadsParked();

}  // namespace platform
