#pragma once
// What the call view needs of the softphone's call side: the current call, who is on the
// other end, and the three basic actions. The SIP engine's call side implements it next to
// its call events; without it the call view shows the call but offers no action.
#include <QString>
#include <optional>

namespace tesmo {

class CallEventSource;

class CallControls {
 public:
  struct Party {
    QString name;    // display name, may be empty
    QString number;  // user part of the remote address, may be empty
  };

  virtual ~CallControls() = default;
  virtual std::optional<QString> currentCallId() const = 0;
  virtual Party remoteParty(const QString& callId) const = 0;
  virtual void answer(const QString& callId) = 0;
  virtual void decline(const QString& callId) = 0;
  virtual void hangUp(const QString& callId) = 0;

  // The controls of a call-event source, when it offers them.
  static CallControls* of(CallEventSource* source);
};

}  // namespace tesmo
