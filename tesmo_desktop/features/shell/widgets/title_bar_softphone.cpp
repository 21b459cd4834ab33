#include "tesmo_desktop/features/shell/widgets/title_bar_softphone.h"

#include <qcoro/qcorotask.h>

#include "platform/log.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("Frame"));

bool notAvailable(const char* what) {
  log(QStringLiteral("%1: the softphone interface of the root carries no call control").arg(QLatin1String(what)));
  return false;
}

class SipServiceFrameSoftphone : public FrameSoftphone {
 public:
  SipServiceFrameSoftphone(SipService* sip, QObject* parent) : FrameSoftphone(parent), sip_(sip) {
    connect(sip, &SipService::statusChanged, this, &FrameSoftphone::changed);
    connect(sip, &CallEventSource::callEvent, this, &FrameSoftphone::callEvent);
  }

  AppConnectionStatus status() const override { return sip_ ? sip_->status() : AppConnectionStatus::notLoggedIn; }
  bool isSignedIn() const override { return sip_ && sip_->isLoggedIn(); }
  QString extension() const override { return sip_ ? sip_->extension() : QString(); }
  bool hasCurrentCall() const override { return sip_ && sip_->hasCurrentCall(); }
  QString currentCallId() const override {
    return sip_ && sip_->currentCall() ? sip_->currentCall()->callId() : QString();
  }

  void recoverIfDisconnected(const QString& reason) override {
    if (!sip_) return;
    QCoro::connect(sip_->recoverIfDisconnected(reason), sip_.data(), [] {});
  }
  void disconnect() override {
    if (sip_) sip_->disconnect();
  }

  // Call control of the SIP engine: the one place the frame's shortcuts meet the call API.
  // Only a call that still rings here can be answered: one being answered already (its 200
  // sent, the far end's ACK not yet in) is not, and the key goes on to the focused widget.
  bool answer() override {
    if (!sip_ || !sip_->hasCurrentCall()) return false;
    const std::shared_ptr<SipCall> call = sip_->currentCall();
    if (!call || !call->isIncoming() || call->isEstablished() || call->isEnded()) return false;
    return sip_->answer();
  }
  // Rejects an unanswered incoming call (603), ends any other.
  bool hangup() override {
    if (!sip_ || !sip_->hasCurrentCall()) return false;
    sip_->hangup();
    return true;
  }
  // Hold and mute act while the call is connected or held (its dialog established).
  bool toggleHold() override {
    const std::shared_ptr<SipCall> call = establishedCall();
    if (!call) return false;
    sip_->toggleHold(!call->isOnHold());
    return true;
  }
  bool toggleMute() override {
    const std::shared_ptr<SipCall> call = establishedCall();
    if (!call) return false;
    sip_->toggleMute(!call->isMuted());
    return true;
  }

 private:
  std::shared_ptr<SipCall> establishedCall() const {
    if (!sip_) return nullptr;
    std::shared_ptr<SipCall> call = sip_->currentCall();
    return call && call->isEstablished() && !call->isEnded() ? call : nullptr;
  }

  QPointer<SipService> sip_;
};

// The softphone interface the root holds: status and sign-out only.
class SoftphoneFrameSoftphone : public FrameSoftphone {
 public:
  SoftphoneFrameSoftphone(Softphone* softphone, QObject* parent) : FrameSoftphone(parent), softphone_(softphone) {
    connect(softphone, &SipStatusSource::statusChanged, this, &FrameSoftphone::changed);
    connect(softphone, &CallEventSource::callEvent, this, &FrameSoftphone::callEvent);
  }

  AppConnectionStatus status() const override {
    return softphone_ ? softphone_->status() : AppConnectionStatus::notLoggedIn;
  }
  bool isSignedIn() const override { return status() != AppConnectionStatus::notLoggedIn; }
  QString extension() const override { return softphone_ ? softphone_->extension() : QString(); }
  bool hasCurrentCall() const override { return softphone_ && softphone_->hasCurrentCall(); }
  void recoverIfDisconnected(const QString&) override {}
  void disconnect() override {
    if (softphone_) softphone_->disconnect();
  }
  bool answer() override { return notAvailable("answer"); }
  bool hangup() override { return notAvailable("hangup"); }
  bool toggleHold() override { return notAvailable("hold"); }
  bool toggleMute() override { return notAvailable("mute"); }

 private:
  QPointer<Softphone> softphone_;
};

}  // namespace

FrameSoftphone* FrameSoftphone::forSipService(SipService* sip, QObject* parent) {
  return sip ? new SipServiceFrameSoftphone(sip, parent) : nullptr;
}

FrameSoftphone* FrameSoftphone::forSoftphone(Softphone* softphone, QObject* parent) {
  return softphone ? new SoftphoneFrameSoftphone(softphone, parent) : nullptr;
}

}  // namespace tesmo
