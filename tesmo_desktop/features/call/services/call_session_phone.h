#pragma once
// What the call sessions need of the softphone's call side: its call events, the current
// call and who is on its far end, the own extension, hang-up, blind transfer and the recovery
// arm of an attended transfer. SipService is the one the program uses (forSipService); tests
// put their own calls in its place.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

class SipCall;
class SipService;
enum class BlindTransferResult;

// The far end of one call, as the SIP stack reports it.
struct CallParty {
  QString callId;
  std::optional<QString> displayName;  // none when the far end sent no display name
  QString remoteUri;                   // the far end's SIP URI (or just its user part)
  bool incoming = false;
};

CallParty callPartyOf(const SipCall& call);

class CallSessionPhone {
 public:
  virtual ~CallSessionPhone() = default;

  // The source of the call events (none when the softphone is gone).
  virtual CallEventSource* events() const = 0;
  virtual std::optional<CallParty> currentCall() const = 0;
  // The far end of the call an event is about (an empty party with the event's id when the
  // event carries no call).
  virtual CallParty partyOf(const CallEvent& event) const = 0;
  virtual QString extension() const = 0;
  // Ends the call with that id while it is the current call; nothing otherwise.
  virtual void hangup(const QString& callId) = 0;
  // False when nothing was sent; onResult settles at most once, later.
  virtual bool blindTransfer(const QString& target, std::function<void(BlindTransferResult)> onResult) = 0;
  virtual void armRecoveryCall(std::optional<QString> expectedParty) = 0;
  virtual bool isRecoveredCall(const QString& callId) const = 0;

  static std::unique_ptr<CallSessionPhone> forSipService(SipService* sip);
};

}  // namespace tesmo
