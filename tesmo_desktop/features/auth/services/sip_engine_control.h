#pragma once
// What sign-in and account switch ask of the SIP engine. SipService implements it (through a
// small adapter until it exposes these calls itself).
#include <QString>

namespace tesmo {

class SipEngineControl {
 public:
  virtual ~SipEngineControl() = default;
  // The tenant's server version from the sign-in answer.
  virtual void setServerVersion(const QString& version) = 0;
  // Marks the softphone signed in (or out).
  virtual void setLoggedIn(bool loggedIn) = 0;
  // Starts registering; does not wait for the outcome (the connection status reports it).
  virtual void connect(const QString& extension, const QString& password, const QString& username,
                       const QString& domain) = 0;
  // Stops the user agent (account switch).
  virtual void disconnect() = 0;
};

}  // namespace tesmo
