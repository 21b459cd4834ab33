#pragma once
// SipService behind the interface that sign-in and account switch use.
#include <QPointer>

#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/auth/services/sip_engine_control.h"

namespace tesmo {

class SipServiceEngineControl : public SipEngineControl {
 public:
  explicit SipServiceEngineControl(SipService* sip) : sip_(sip) {}

  void setServerVersion(const QString& version) override;
  // Signing in marks the engine signed in; signing out is disconnect().
  void setLoggedIn(bool loggedIn) override;
  // Starts the connect; its outcome shows in the connection status.
  void connect(const QString& extension, const QString& password, const QString& username,
               const QString& domain) override;
  void disconnect() override;

 private:
  QPointer<SipService> sip_;
};

}  // namespace tesmo
