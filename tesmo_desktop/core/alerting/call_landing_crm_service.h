#pragma once
// Call landing (screen-pop): when an incoming call rings, when a call is answered, and when
// an outgoing call to an outside number is answered, ask the tenant for the caller's contact
// and the landing settings (/api/contact), then open the CRM page in the browser, the local
// contact window, both or nothing.
//
// A call that came through a contact-centre queue follows the queue's settings ("settings2"),
// any other call the user's extension settings ("settings"). The queue of a call can become
// known a little after it starts ringing, so an undecided call waits up to 2500 ms for it
// before it falls back to the extension settings.
//
// Only http and https pages are opened, and the caller's number is percent-encoded into the
// page address, so a number can never change which page opens or what it is asked.
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/telephony/call_types.h"

class QTimer;

namespace tesmo {

struct LocalContactRequest;

enum class CallLandingTrigger { ring, accept };
enum class CallLandingDirection { incoming, outgoing };

QString toString(CallLandingTrigger trigger);
QString toString(CallLandingDirection direction);

// What the softphone knows about the other party of a call.
struct CallLandingIdentity {
  QString number;          // without queue marker
  QString displayName;     // may be empty
  QString queueExtension;  // the queue the call came through; empty when none (yet)
  std::optional<CallLandingDirection> direction;  // when the source knows it
};

// The landing rules; each takes the settings' raw member values.
// A flag reads as its text form; a missing or null member as "null".
QString landingFlagText(const QJsonValue& value);
bool isNoCallLanding(const QString& mode);
bool opensExternal(const QString& mode);
bool opensLocalContact(const QString& mode);
bool landingEnabledForDirection(CallLandingDirection direction, const QJsonValue& inbound, const QJsonValue& outbound);
bool extensionLandingActsOn(CallLandingTrigger trigger, CallLandingDirection direction, const QJsonValue& showContactPageBefore);
bool queueLocalContactActsOn(CallLandingTrigger trigger, const QJsonValue& showQueueWrapup);
// The page address: the first "{caller_number}" of the template is removed and the number,
// percent-encoded, is appended at the end; a template without it is used unchanged.
QString callLandingExternalUrl(const QJsonValue& urlTemplate, const QString& number);
// False for numbers beginning with "00"; else true with at least 5 digits.
bool isExternalCallerNumber(const QString& number);
// True for the page targets that open a page.
bool isKnownLandingTarget(const QString& target);

class CallLandingCrmService : public QObject {
  Q_OBJECT
 public:
  using IdentityFn = std::function<CallLandingIdentity(const CallEvent&)>;
  // Opens a page in the default browser; false when that failed.
  using UrlOpener = std::function<bool(const QUrl&)>;
  using DomainFn = std::function<QString()>;
  static constexpr std::chrono::milliseconds kQueueWait{2500};

  explicit CallLandingCrmService(CallEventSource* sip, QObject* parent = nullptr);
  ~CallLandingCrmService() override;

  // The caller identity of a call (the calls layer's identityFor), and the object whose
  // `changed` signal says that identities may have changed (a queue became known).
  template <typename Notifier, typename Signal>
  void setIdentitySource(IdentityFn identity, Notifier* notifier, Signal changed) {
    identity_ = std::move(identity);
    listenToNotifier_ = [this, notifier = QPointer<Notifier>(notifier), changed]() -> QMetaObject::Connection {
      if (!notifier) return {};
      return connect(notifier.data(), changed, this, &CallLandingCrmService::attemptPendingQueueLanding);
    };
  }
  void setIdentitySource(IdentityFn identity) {
    identity_ = std::move(identity);
    listenToNotifier_ = nullptr;
  }
  // QDesktopServices::openUrl by default.
  void setUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }
  // By default the softphone's own domain (or the stored SIP domain).
  void setTenantDomain(DomainFn fn) { domain_ = std::move(fn); }

  // (Re)subscribes to the call events and the identity notifier; twice leaves one of each.
  void initialize();
  void dispose();

  // Starts the queue landings that wait for the call's queue, when it is known now.
  void attemptPendingQueueLanding();

  // Landings started and not finished yet (their contact check or presentation runs).
  int runningLandings() const { return running_; }

 private:
  enum class LandingKind { queue, extension };
  struct PendingLanding {
    QString number;
  };
  struct LandingCall {
    QString callId;
    CallEvent event;
    std::optional<CallLandingDirection> direction;
    bool rang = false;
    bool accepted = false;
    std::optional<LandingKind> kind;
    QString queue;
    std::shared_ptr<PendingLanding> pendingRing;
    std::shared_ptr<PendingLanding> pendingAccept;
    QList<QTimer*> timers;
  };

  void onCallEvent(const CallEvent& event);
  void onRing();
  void onAccept();
  CallLandingIdentity identityOf(const LandingCall& call) const;
  void scheduleExtensionLandingFallback(CallLandingTrigger trigger, std::shared_ptr<PendingLanding> pending);
  void reset();
  void startExtensionLanding(CallLandingTrigger trigger, QString number, CallLandingDirection direction, QString callId);
  void startQueueLanding(CallLandingTrigger trigger, QString queue, QString number, std::shared_ptr<LandingCall> call);
  QCoro::Task<void> runExtensionCallLanding(CallLandingTrigger trigger, QString number, CallLandingDirection direction, QString callId);
  QCoro::Task<void> runQueueCallLanding(CallLandingTrigger trigger, QString queue, QString number, std::shared_ptr<LandingCall> call);
  void openExternal(const QString& url, const QString& target);
  QCoro::Task<void> present(LocalContactRequest request);
  QString tenantDomain() const;

  QPointer<CallEventSource> sip_;
  IdentityFn identity_;
  std::function<QMetaObject::Connection()> listenToNotifier_;
  UrlOpener opener_;
  DomainFn domain_;
  QMetaObject::Connection subscription_;
  QMetaObject::Connection notifierConnection_;
  std::shared_ptr<LandingCall> current_;
  int running_ = 0;
};

}  // namespace tesmo
