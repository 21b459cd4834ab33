/*
 * Adapts the SIP service to the small interface the call sessions use, copying what they need of a
 * call into a CallParty value instead of handing out the call object. The current call is read
 * from the service afresh each time and not kept here. Once the service is destroyed, the answers
 * that depend on it turn empty and the commands do nothing.
 */
#include "tesmo_desktop/features/call/services/call_session_phone.h"

#include <QPointer>

#include "platform/log.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("CallSessionService"));

class SipServicePhone : public CallSessionPhone {
 public:
  explicit SipServicePhone(SipService* sip) : sip_(sip) {}

  CallEventSource* events() const override { return sip_.data(); }
  std::optional<CallParty> currentCall() const override {
    const std::shared_ptr<SipCall> call = sip_ ? sip_->currentCall() : nullptr;
    if (!call) return std::nullopt;
    return callPartyOf(*call);
  }
  CallParty partyOf(const CallEvent& event) const override {
    if (event.call) return callPartyOf(*event.call);
    CallParty party;
    party.callId = event.callId;
    return party;
  }
  QString extension() const override { return sip_ ? sip_->extension() : QString(); }
  void hangup(const QString& callId) override {
    // The id is checked at the moment of hanging up, because a delayed request may arrive when
    // another call has become current; that call must not be cut off.
    const std::shared_ptr<SipCall> call = sip_ ? sip_->currentCall() : nullptr;
    if (call && call->callId() == callId) {
      sip_->hangup();
      return;
    }
    log(QStringLiteral("call %1 is no longer the current call -- not hanging up").arg(callId));
  }
  bool blindTransfer(const QString& target, std::function<void(BlindTransferResult)> onResult) override {
    // With the service gone this returns false and onResult is not run.
    return sip_ && sip_->blindTransfer(target, std::move(onResult));
  }
  void armRecoveryCall(std::optional<QString> expectedParty) override {
    if (sip_) sip_->armRecoveryCall(std::move(expectedParty));
  }
  bool isRecoveredCall(const QString& callId) const override { return sip_ && sip_->isRecoveredCall(callId); }

 private:
  QPointer<SipService> sip_;
};

}  // namespace

CallParty callPartyOf(const SipCall& call) {
  CallParty party;
  party.callId = call.callId();
  // The stack keeps no difference between an empty and a missing display name.
  const QString name = call.remoteDisplayName();
  if (!name.isEmpty()) party.displayName = name;
  party.remoteUri = call.remoteUri();
  party.incoming = call.isIncoming();
  return party;
}

std::unique_ptr<CallSessionPhone> CallSessionPhone::forSipService(SipService* sip) {
  // No service gives a null pointer, not an idle phone, so the owner has to test for it.
  if (!sip) return nullptr;
  return std::make_unique<SipServicePhone>(sip);
}

}  // namespace tesmo
