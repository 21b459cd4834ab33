/*
 * Calls the trim function once a quiet period has passed without activity, which is reported
 * directly or noticed by an application-wide event filter.
 */
#include "tesmo_desktop/core/desktop/memory_trimmer.h"

#include <QCoreApplication>
#include <QEvent>
#include <malloc.h>

namespace tesmo {

MemoryTrimmer::MemoryTrimmer(QObject* parent, std::function<void()> trim, int quietMs)
    : QObject(parent), trim_(trim ? std::move(trim) : [] { malloc_trim(0); }) {
  quiet_.setSingleShot(true);
  quiet_.setInterval(quietMs);
  connect(&quiet_, &QTimer::timeout, this, [this] {
    ++trims_;
    trim_();
  });
}

// Restarts a running timer: with 3000 ms, activity at 0 and 2000 ms leads to one trim at 5000 ms.
void MemoryTrimmer::activity() { quiet_.start(); }

void MemoryTrimmer::watchApplication() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool MemoryTrimmer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
      activity();
      break;
    default:
      break;
  }
  // The event is only observed and still reaches its receiver.
  return QObject::eventFilter(watched, event);
}

}  // namespace tesmo
