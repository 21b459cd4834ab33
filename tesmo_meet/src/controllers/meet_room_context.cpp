/*
 * Makes ids for writes and lets a coroutine wait on a scheduler or until its owner goes.
 */
#include "tesmo_meet/src/controllers/meet_room_context.h"

#include <QUuid>

#include "tesmo_meet/src/core/meet_waker.h"

namespace tesmo::meet {

QString meetNewClientId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QCoro::Task<void> meetSleep(socketio::Scheduler& scheduler, std::chrono::milliseconds delay, const QObject* owner) {
  MeetWaker waker;
  const socketio::Scheduler::Handle timer = scheduler.schedule(delay, [&waker] { waker.wake(); });
  QMetaObject::Connection gone;
  if (owner) gone = QObject::connect(owner, &QObject::destroyed, [&waker] { waker.wakeNow(); });
  co_await waker.wait();
  // Both callbacks point at the waker in this frame, so neither may stay registered after it.
  QObject::disconnect(gone);
  scheduler.cancel(timer);
}

}  // namespace tesmo::meet
