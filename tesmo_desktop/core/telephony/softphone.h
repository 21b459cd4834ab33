#pragma once
// What the application frame needs of the softphone until it holds the SIP engine itself: the
// connection status and call events the real-time channel follows, the disconnect of sign-out,
// and the switch of "receive calls" that the web application sends. The SIP engine implements it.
#include "tesmo_desktop/core/telephony/sip_status_source.h"

namespace tesmo {

class Softphone : public SipStatusSource {
  Q_OBJECT
 public:
  using SipStatusSource::SipStatusSource;
  // Ends the SIP connection; the connection status becomes notLoggedIn.
  virtual void disconnect() = 0;
  // Stops (true) or resumes (false) taking calls on this installation.
  virtual void setCallsSuppressed(bool suppressed) = 0;
};

}  // namespace tesmo
