#pragma once
// The sign-in logic under the login screen: password sign-in (/desktop/login), auto-login from
// a link (/desktop/autologin), the silent sign-in with saved SIP credentials, and the five
// most recent hosts. The screen drives it and shows its outcomes.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tesmo {

class DeepLinkService;
class MeetService;
class SipEngineControl;
struct AutoLoginDeepLink;

struct SignInOutcome {
  enum class Kind {
    signedIn,     // replace the login screen with the shell
    refused,      // password sign-in refused: show message unchanged
    failed,       // password sign-in failed: show loginError with message
    linkExpired,  // auto-login refused: message is the text to show
    autoLoginFailed,  // auto-login failed: message is the text to show
    invalidForm,  // a required field is empty (nothing sent)
    dropped,      // a sign-in is already running
    timedOut      // the server did not answer within the time limit: show loginTimedOut
  };
  Kind kind = Kind::dropped;
  QString message;
};

inline constexpr const char* kSavedLoginHostsKey = "saved_login_hosts";

class SignInController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxSavedHosts = 5;
  // How long a sign-in waits for the server's answer.
  static constexpr int kDefaultTimeLimitMs = 30000;

  SignInController(SipEngineControl* sip, MeetService* meet, DeepLinkService* links, QObject* parent = nullptr);
  ~SignInController() override;

  // What the screen does when it is created: loads the saved hosts, runs the saved-credential
  // check (autoLoginChecked follows, whatever its outcome) and handles auto-login links.
  void start();

  QCoro::Task<SignInOutcome> login(QString host, QString username, QString password);
  QCoro::Task<SignInOutcome> loginWithToken(QString token, QString domain);
  // True when saved SIP credentials signed the user in (no request is sent).
  QCoro::Task<bool> checkSavedCredentials();

  bool busy() const { return busy_; }
  void setTimeLimitMs(int ms) { timeLimitMs_ = ms; }
  int timeLimitMs() const { return timeLimitMs_; }

  // Recent hosts, most recent first (at most five).
  QStringList savedHosts() const { return savedHosts_; }
  void loadSavedHosts();
  void saveHost(const QString& host);
  void removeHost(const QString& host);
  // The saved hosts whose lower-case form contains the lower-case text (all for an empty text).
  QStringList hostSuggestions(const QString& text) const;

  static QString linkExpiredText() { return QStringLiteral("Auto-login link expired. Please log in manually."); }

 Q_SIGNALS:
  void busyChanged(bool busy);
  void savedHostsChanged(const QStringList& hosts);
  void autoLoginChecked();
  // A sign-in succeeded and the SIP engine was started: show the shell.
  void signedIn();
  // The outcome of every sign-in that did not succeed (for the snack bar).
  void signInFailed(const tesmo::SignInOutcome& outcome);

 private:
  void setBusy(bool busy);
  QCoro::Task<void> startSoftphone(QString extension, QString password, QString username, QString domain);
  SignInOutcome finish(SignInOutcome outcome);

  SipEngineControl* sip_;
  QPointer<MeetService> meet_;
  QPointer<DeepLinkService> links_;
  QMetaObject::Connection linkSubscription_;
  bool busy_ = false;
  int timeLimitMs_ = kDefaultTimeLimitMs;
  QStringList savedHosts_;
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::SignInOutcome)
