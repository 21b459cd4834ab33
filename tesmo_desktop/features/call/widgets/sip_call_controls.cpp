#include "tesmo_desktop/features/call/widgets/sip_call_controls.h"

#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"

namespace tesmo {

SipCallControls* SipCallControls::of(SipService* sip) {
  if (!sip) return nullptr;
  if (auto* existing = sip->findChild<SipCallControls*>(QString(), Qt::FindDirectChildrenOnly)) return existing;
  return new SipCallControls(sip);
}

SipCallControls::SipCallControls(SipService* sip) : QObject(sip), sip_(sip) {}

std::optional<QString> SipCallControls::currentCallId() const {
  const auto call = sip_ ? sip_->currentCall() : nullptr;
  if (!call) return std::nullopt;
  return call->callId();
}

bool SipCallControls::isCurrent(const QString& callId) const { return currentCallId() == callId; }

CallControls::Party SipCallControls::remoteParty(const QString& callId) const {
  const auto call = sip_ ? sip_->currentCall() : nullptr;
  if (!call || call->callId() != callId) return {};
  return {call->remoteDisplayName(), call->remoteUser()};
}

// SipService acts on its current call: a button of a view whose call is no longer the current
// one does nothing rather than act on another call.
void SipCallControls::answer(const QString& callId) {
  if (isCurrent(callId)) sip_->answer();
}

void SipCallControls::decline(const QString& callId) {
  if (isCurrent(callId)) sip_->decline();
}

void SipCallControls::hangUp(const QString& callId) {
  if (isCurrent(callId)) sip_->hangup();
}

}  // namespace tesmo
