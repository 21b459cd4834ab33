#pragma once
// Takes the dial links the system hands to the program (tel, callto, sip, sips and the
// product's own dial links), brings the window forward, waits until the softphone is online
// (at most 90 s from the newest link) and hands the number to the dialer through the prefill
// controller. A link never dials while a call is up: the number is only put into the dialer,
// and a notice says so. A link that finds no connection in time is dropped with a notice, and so
// is a sip or sips link for another phone system than the tenant's (its number would reach
// somebody else here).
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

class DialerPrefillController;

enum class DialLinkNotice { notConnected, readyInDialer, otherPhoneSystem };

class DialLinkRouter : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDeadline{90000};

  struct Inputs {
    // The softphone's connection status now.
    std::function<AppConnectionStatus()> status;
    // True while a call is up.
    std::function<bool()> inCall;
    // The user's setting: confirm before dialling a number from a web link.
    std::function<bool()> confirm;
    // The tenant's SIP domain (the host the softphone is signed in to).
    std::function<QString()> sipDomain;
    // Shows the main window (from the tray) and gives it the focus.
    std::function<QCoro::Task<void>()> bringToFront;
    // Tells the user what became of a link; detail is the other phone system's host of
    // otherPhoneSystem (empty otherwise).
    std::function<void(DialLinkNotice, const QString& detail)> notice;
    // The deadline's timer (tests: a manual one).
    socketio::Scheduler* scheduler = nullptr;
    std::chrono::milliseconds deadline = kDeadline;
  };

  DialLinkRouter(DialerPrefillController* prefill, Inputs inputs, QObject* parent = nullptr);
  ~DialLinkRouter() override;

  // Stops the deadline; later links and status changes do nothing.
  void dispose();
  bool hasPendingLink() const { return pending_.has_value(); }

 public Q_SLOTS:
  // A link arrived: it replaces any waiting one and gets a fresh deadline.
  void onLink(const tesmo::DialDeepLink& link);
  // The connection status changed (or may have): a waiting link is applied once online.
  void tryApply();

 private:
  QCoro::Task<void> bringForwardThenApply();
  void onDeadline();

  QPointer<DialerPrefillController> prefill_;
  Inputs inputs_;
  socketio::OneShotTimer deadline_;
  std::optional<DialDeepLink> pending_;
  bool disposed_ = false;
};

}  // namespace tesmo
