#pragma once
// Switching the whole application to the account of a sign-in link while a user is signed in:
// redeem the token, let the other windows' unsaved input go (they are asked first, as for a
// sign-out), sign the current account out locally, store the new account and start the
// softphone for it. Refused during a call. The layouts drive it and show its notices.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace tesmo {

class CallEventSource;
class DeepLinkService;
class SipEngineControl;
struct AutoLoginDeepLink;

struct AccountSwitchOutcome {
  enum class Kind {
    switched,          // rebuild the shell for the new account
    refusedDuringCall, // notice; nothing changed
    failedUnchanged,   // notice; nothing changed
    linkExpired,       // notice; nothing changed
    alreadySignedIn,   // notice; nothing changed
    keptUnsavedInput,  // the user kept another window's unsaved input; nothing changed
    failedSignedOut,   // notice, then back to the login screen (old account signed out)
    ignored            // another switch is running
  };
  Kind kind = Kind::ignored;
  QString message;  // the notice (4 s), empty for switched and ignored
};

// The answer to the question about other windows' unsaved input, for a switch that waits for it.
class UnsavedInputAnswer : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void answered(bool letGo);
};

class AccountSwitchController : public QObject {
  Q_OBJECT
 public:
  AccountSwitchController(SipEngineControl* sip, CallEventSource* calls, QObject* parent = nullptr);
  ~AccountSwitchController() override;

  // Runs for every auto-login link of the service (while the layout lives).
  void attach(DeepLinkService* links);
  // Called during the local sign-out: clears what the account leaves in the running services,
  // as a sign-out does.
  void setLocalSignOutHook(std::function<QCoro::Task<void>()> hook) { localSignOutHook_ = std::move(hook); }

  QCoro::Task<AccountSwitchOutcome> handleAccountSwitch(AutoLoginDeepLink link);
  bool running() const { return running_; }

  static QString duringCallText() { return QStringLiteral("Cannot switch accounts during an active call."); }
  static QString expiredText() { return QStringLiteral("This sign-in link has expired. You are still signed in."); }
  static QString failedText(const QString& error) { return QStringLiteral("Account switch failed: ") + error; }
  static QString alreadySignedInText(const QString& extension, const QString& domain) {
    return QStringLiteral("Already signed in as %1 on %2.").arg(extension, domain);
  }

 Q_SIGNALS:
  void finished(const tesmo::AccountSwitchOutcome& outcome);

 private:
  QCoro::Task<AccountSwitchOutcome> run(AutoLoginDeepLink link);
  QCoro::Task<void> signOutLocally();
  // Asks the windows with unsaved input (LeaveGuard): true once nothing stands in the way.
  static QCoro::Task<bool> unsavedInputLetGo();

  SipEngineControl* sip_;
  QPointer<CallEventSource> calls_;
  QPointer<DeepLinkService> links_;
  QMetaObject::Connection subscription_;
  std::function<QCoro::Task<void>()> localSignOutHook_;
  bool running_ = false;
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::AccountSwitchOutcome)
