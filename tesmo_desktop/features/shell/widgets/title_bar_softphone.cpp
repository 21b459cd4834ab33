#include "tesmo_desktop/features/shell/widgets/title_bar_softphone.h"

#include <qcoro/qcorotask.h>

#include "platform/log.h"
#include "tesmo_desktop/core/services/sip_service.h"
#include "tesmo_desktop/core/services/softphone.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("Frame"));

bool notAvailable(const char* what) {
  log(QStringLiteral("%1: the SIP engine has no call control for it yet").arg(QLatin1String(what)));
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

  void recoverIfDisconnected(const QString& reason) override {
    if (!sip_) return;
    QCoro::connect(sip_->recoverIfDisconnected(reason), sip_.data(), [] {});
  }
  void disconnect() override {
    if (sip_) sip_->disconnect();
  }

  // Call control of the SIP engine. The engine's call side (answer, hangup, hold and mute of
  // the current call) binds here: answer() -> sip_->answer(); hangup() -> sip_->hangup();
  // toggleHold() -> sip_->toggleHold(!call->isOnHold()); toggleMute() ->
  // sip_->toggleMute(!call->isMuted()). Until it exists these report that nothing was done.
  bool answer() override { return notAvailable("answer"); }
  bool hangup() override { return notAvailable("hangup"); }
  bool toggleHold() override { return notAvailable("hold"); }
  bool toggleMute() override { return notAvailable("mute"); }

 private:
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
