#pragma once
// What the real-time channel needs of the softphone: the connection status and its changes,
// the tenant host and extension the softphone is signed in with, and the place to hand the
// server's missed-call count. The SIP engine implements it; tests use a small fake.
//
// It extends CallEventSource so that one object (the SIP engine) can be both: a QObject may
// only inherit one QObject base.
#include <QString>

#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

class SipStatusSource : public CallEventSource {
  Q_OBJECT
 public:
  using CallEventSource::CallEventSource;

  virtual AppConnectionStatus status() const = 0;
  // The tenant host (SIP domain) and the user's SIP extension; empty while not signed in.
  virtual QString domain() const = 0;
  virtual QString extension() const = 0;
  // The unseen missed-call count as the server reports it.
  virtual void setMissedCallsFromServer(int count) = 0;

 Q_SIGNALS:
  // Emitted after every change of status(), with the new value.
  void statusChanged(tesmo::AppConnectionStatus status);
};

}  // namespace tesmo
