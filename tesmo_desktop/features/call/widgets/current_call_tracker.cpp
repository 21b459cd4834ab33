/*
 * Finds the current call's id, preferring the source's call controls and falling back to the id
 * remembered from events. The source is asked on each query, so the answer can change without an
 * event.
 */
#include "tesmo_desktop/features/call/widgets/current_call_tracker.h"

#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/call/widgets/call_controls.h"
#include "tesmo_desktop/features/call/widgets/sip_call_controls.h"

namespace tesmo {

CallControls* CallControls::of(CallEventSource* source) {
  if (auto* controls = dynamic_cast<CallControls*>(source)) return controls;
  if (auto* sip = qobject_cast<SipService*>(source)) return SipCallControls::of(sip);
  return nullptr;
}

CurrentCallTracker::CurrentCallTracker(CallEventSource* source, QObject* parent) : QObject(parent), source_(source) {
  if (source_) connect(source_, &CallEventSource::callEvent, this, &CurrentCallTracker::onEvent);
}

std::optional<QString> CurrentCallTracker::currentCallId() const {
  if (!source_) return std::nullopt;
  if (auto* controls = CallControls::of(source_)) return controls->currentCallId();
  // The remembered id may outlive its call, so the source must confirm that a call exists.
  if (!source_->hasCurrentCall()) return std::nullopt;
  return followed_;
}

void CurrentCallTracker::onEvent(const CallEvent& event) {
  switch (event.status) {
    case CallStatus::ended:
    case CallStatus::failed:
      // The end of another call leaves the followed one in place.
      if (followed_ == event.callId) followed_.reset();
      break;
    case CallStatus::idle:
      break;
    default:
      if (!event.callId.isEmpty()) followed_ = event.callId;
      break;
  }
  // Emitted last, so listeners that ask for currentCallId() see the updated state.
  Q_EMIT callEvent(event);
}

}  // namespace tesmo
