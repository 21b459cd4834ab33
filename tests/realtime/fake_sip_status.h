#pragma once
// Stands in for the softphone where the real-time channel only needs its status, host and
// extension, and records the missed-call counts handed to it.
#include <QList>

#include "tesmo_desktop/core/telephony/sip_status_source.h"

namespace testenv {

class FakeSipStatus : public tesmo::SipStatusSource {
 public:
  FakeSipStatus(QString domain = {}, QString extension = {}) : domain_(std::move(domain)), extension_(std::move(extension)) {}
  bool hasCurrentCall() const override { return false; }
  tesmo::AppConnectionStatus status() const override { return status_; }
  QString domain() const override { return domain_; }
  QString extension() const override { return extension_; }
  void setMissedCallsFromServer(int count) override { missedCalls << count; }

  void setStatus(tesmo::AppConnectionStatus status) {
    status_ = status;
    Q_EMIT statusChanged(status);
  }
  void setAccount(const QString& domain, const QString& extension) {
    domain_ = domain;
    extension_ = extension;
  }

  QList<int> missedCalls;

 private:
  tesmo::AppConnectionStatus status_ = tesmo::AppConnectionStatus::notLoggedIn;
  QString domain_;
  QString extension_;
};

}  // namespace testenv
