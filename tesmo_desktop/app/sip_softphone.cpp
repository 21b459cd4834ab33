/*
 * Forwards queries and commands to the SIP engine behind a QPointer and passes its status and call
 * signals on as its own. Once the engine is destroyed, queries answer as if not logged in and
 * commands do nothing.
 */
#include "tesmo_desktop/app/sip_softphone.h"

#include "tesmo_desktop/core/telephony/sip_service.h"

namespace tesmo {

SipSoftphone::SipSoftphone(SipService* sip, QObject* parent) : Softphone(parent), sip_(sip) {
  QObject::connect(sip, &SipService::statusChanged, this, &SipStatusSource::statusChanged);
  QObject::connect(sip, &CallEventSource::callEvent, this, &CallEventSource::callEvent);
}

bool SipSoftphone::hasCurrentCall() const { return sip_ && sip_->hasCurrentCall(); }
AppConnectionStatus SipSoftphone::status() const { return sip_ ? sip_->status() : AppConnectionStatus::notLoggedIn; }
QString SipSoftphone::domain() const { return sip_ ? sip_->domain() : QString(); }
QString SipSoftphone::extension() const { return sip_ ? sip_->extension() : QString(); }

void SipSoftphone::setMissedCallsFromServer(int count) {
  if (sip_) sip_->setMissedCallsFromServer(count);
}

void SipSoftphone::disconnect() {
  if (sip_) sip_->disconnect();
}

void SipSoftphone::setCallsSuppressed(bool suppressed) {
  // The engine's task is not waited for; the empty continuation is tied to this object, so it does
  // not run after destruction.
  if (sip_) QCoro::connect(sip_->setCallsSuppressed(suppressed), this, [] {});
}

}  // namespace tesmo
