#pragma once
#include "tesmo_desktop/core/telephony/call_types.h"

namespace testenv {

// Stands in for the softphone where a test only needs "is a call running" and call events.
class FakeCallSource : public tesmo::CallEventSource {
 public:
  bool hasCurrentCall() const override { return inCall; }
  void publish(tesmo::CallStatus status, const QString& callId = QStringLiteral("call-1")) {
    tesmo::CallEvent event;
    event.callId = callId;
    event.status = status;
    Q_EMIT callEvent(event);
  }
  bool inCall = false;
};

}  // namespace testenv
