#pragma once
// Waiting for a page or dialog of the meeting screens to close.
#include <QObject>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

namespace tesmo {

// Wakes a wait for a page or dialog of the meeting screens to close.
class MeetPageLatch : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void done();
};

// Finishes when the object emits the signal or is destroyed (a page freed with its screen).
template <typename Sender, typename Signal>
QCoro::Task<void> meetSignalOrGone(QPointer<Sender> sender, Signal signal) {
  if (!sender) co_return;
  // The latch fires at the next turn after either (its signal carries no private tag).
  MeetPageLatch latch;
  MeetPageLatch* l = &latch;
  auto fire = [l] { QMetaObject::invokeMethod(l, [l] { Q_EMIT l->done(); }, Qt::QueuedConnection); };
  QObject::connect(sender, signal, l, fire);
  QObject::connect(sender, &QObject::destroyed, l, fire);
  co_await qCoro(l, &MeetPageLatch::done);
}

}  // namespace tesmo
