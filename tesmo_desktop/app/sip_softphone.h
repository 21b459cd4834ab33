#pragma once
// The SIP engine as the frame's softphone: the connection status and call events that the
// real-time channel and the sign-out follow, its disconnect and the receive-calls switch.
#include <QPointer>

#include "tesmo_desktop/core/telephony/softphone.h"

namespace tesmo {

class SipService;

class SipSoftphone : public Softphone {
  Q_OBJECT
 public:
  explicit SipSoftphone(SipService* sip, QObject* parent = nullptr);

  SipService* sip() const { return sip_; }

  bool hasCurrentCall() const override;
  AppConnectionStatus status() const override;
  QString domain() const override;
  QString extension() const override;
  void setMissedCallsFromServer(int count) override;
  void disconnect() override;
  void setCallsSuppressed(bool suppressed) override;

 private:
  QPointer<SipService> sip_;
};

}  // namespace tesmo
