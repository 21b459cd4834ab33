#include "tesmo_meet/src/controllers/meet_room_context.h"

#include <QUuid>

#include "tesmo_meet/src/core/meet_waker.h"

namespace tesmo::meet {

QString meetNewClientId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QCoro::Task<void> meetSleep(socketio::Scheduler& scheduler, std::chrono::milliseconds delay) {
  MeetWaker waker;
  scheduler.schedule(delay, [&waker] { waker.wake(); });
  co_await waker.wait();
}

}  // namespace tesmo::meet
