#pragma once
// The call view's controls over SipService's call side: the current call, its far end, and
// answer / decline / hang up, each only for the call the view shows while it is the current one.
#include <QObject>
#include <QPointer>

#include "tesmo_desktop/features/call/widgets/call_controls.h"

namespace tesmo {

class SipService;

class SipCallControls : public QObject, public CallControls {
  Q_OBJECT
 public:
  // The controls of sip (created on first use, owned by it).
  static SipCallControls* of(SipService* sip);

  std::optional<QString> currentCallId() const override;
  Party remoteParty(const QString& callId) const override;
  void answer(const QString& callId) override;
  void decline(const QString& callId) override;
  void hangUp(const QString& callId) override;

 private:
  explicit SipCallControls(SipService* sip);
  bool isCurrent(const QString& callId) const;

  QPointer<SipService> sip_;
};

}  // namespace tesmo
