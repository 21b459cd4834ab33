#pragma once
// A softphone that is never signed in and has no call: for root tests about other areas.
#include "tesmo_desktop/core/telephony/softphone.h"

namespace testenv {

class IdleSoftphone : public tesmo::Softphone {
 public:
  bool hasCurrentCall() const override { return false; }
  tesmo::AppConnectionStatus status() const override { return tesmo::AppConnectionStatus::notLoggedIn; }
  QString domain() const override { return {}; }
  QString extension() const override { return {}; }
  void setMissedCallsFromServer(int) override {}
  void disconnect() override {}
  void setCallsSuppressed(bool) override {}
};

// Signed in and online, without a call: the title bar shows its status pill and buttons.
class OnlineSoftphone : public IdleSoftphone {
 public:
  tesmo::AppConnectionStatus status() const override { return tesmo::AppConnectionStatus::online; }
  QString extension() const override { return QStringLiteral("1001"); }
};

}  // namespace testenv
