#include "tesmo_desktop/core/telephony/sip_service_engine_control.h"

namespace tesmo {

void SipServiceEngineControl::setServerVersion(const QString& version) {
  if (sip_) sip_->setServerVersion(version);
}

void SipServiceEngineControl::setLoggedIn(bool loggedIn) {
  if (sip_ && loggedIn) sip_->setLoggedIn();
}

void SipServiceEngineControl::connect(const QString& extension, const QString& password, const QString& username,
                                      const QString& domain) {
  if (sip_) sip_->connect(extension, password, username, domain);  // not awaited
}

void SipServiceEngineControl::disconnect() {
  if (sip_) sip_->disconnect();
}

}  // namespace tesmo
