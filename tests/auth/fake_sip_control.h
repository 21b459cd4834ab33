#pragma once
// Records what sign-in and account switch ask of the SIP engine, in order.
#include <QStringList>

#include "tesmo_desktop/features/auth/services/sip_engine_control.h"

namespace testenv {

class FakeSipControl : public tesmo::SipEngineControl {
 public:
  void setServerVersion(const QString& version) override { calls << QStringLiteral("serverVersion ") + version; }
  void setLoggedIn(bool loggedIn) override { calls << QStringLiteral("loggedIn %1").arg(loggedIn); }
  void connect(const QString& extension, const QString& password, const QString& username,
               const QString& domain) override {
    calls << QStringLiteral("connect %1 %2 %3 %4").arg(extension, password, username, domain);
  }
  void disconnect() override { calls << QStringLiteral("disconnect"); }
  QStringList calls;
};

}  // namespace testenv
