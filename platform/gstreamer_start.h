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

}  // namespace platform
