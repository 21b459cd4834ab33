#pragma once
// What the application frame needs of the softphone until it holds the SIP engine itself:
// the call-event source (is a call running, call events) and the disconnect of sign-out.
// The SIP engine implements it.
#include "tesmo_desktop/core/services/call_types.h"

namespace tesmo {

class Softphone : public CallEventSource {
  Q_OBJECT
 public:
  using CallEventSource::CallEventSource;
  // Ends the SIP connection; the connection status becomes notLoggedIn.
  virtual void disconnect() = 0;
};

}  // namespace tesmo
