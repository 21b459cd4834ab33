#pragma once
// GStreamer starts once per process on a worker thread. gst_init reads the plug-in registry,
// and on a first launch (no registry cached yet) rebuilds it by scanning every plug-in: over a
// second that must not hold up the first window. Whoever needs GStreamer either waits in a
// coroutine (gstreamerReady()) or, where it cannot wait, blocks (waitReady()) for the start
// that is already under way.
//
// The object lives on the thread that first asks for it (the GUI thread): ready() is emitted
// there.
#include <QObject>
#include <atomic>
#include <functional>
#include <future>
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

 Q_SIGNALS:
  // Once, on the object's thread, when the start has finished.
  void ready(bool available);

 private:
  GstreamerStart() = default;
  void announce();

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
