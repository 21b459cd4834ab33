/*
 * Decides when the call screen opens and for which event. onEvent() records the live events of the
 * current call and opens once per call id; onScreenClosed() reopens from the recorded event or
 * forgets the open one.
 */
#include "tesmo_desktop/features/call/widgets/call_screen_slot.h"

namespace tesmo {
namespace {

bool isOver(CallStatus status) { return status == CallStatus::ended || status == CallStatus::failed; }

}  // namespace

bool CallScreenSlot::onEvent(const CallEvent& event, const std::optional<QString>& currentCallId) {
  const bool ofCurrentCall = currentCallId && event.callId == *currentCallId;
  if (ofCurrentCall && !isOver(event.status)) latestEvent_ = event;
  const bool opens = event.status == CallStatus::incoming || event.status == CallStatus::calling ||
                     (event.isRecovery && !isOver(event.status));
  if (!opens || !ofCurrentCall) return false;
  // A call that rings on or recovers again keeps its open screen.
  if (openEvent_ && openEvent_->callId == event.callId) return false;
  openEvent_ = event;
  ++generation_;
  return true;
}

bool CallScreenSlot::onScreenClosed(const std::optional<QString>& currentCallId) {
  // latestEvent_ may stem from an earlier call, hence the id check.
  if (currentCallId && latestEvent_ && latestEvent_->callId == *currentCallId) {
    openEvent_ = latestEvent_;
    ++generation_;
    return true;
  }
  if (openEvent_) {
    openEvent_.reset();
    return true;
  }
  return false;
}

void CallScreenSlot::clear() {
  openEvent_.reset();
  latestEvent_.reset();
}

}  // namespace tesmo
