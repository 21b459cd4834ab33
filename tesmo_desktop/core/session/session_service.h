#pragma once
// The saved sign-in values and the silent re-login behind ApiClient; signs the user out
// when the re-login fails, after the running call when there is one.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

class SessionService : public QObject {
  Q_OBJECT
 public:
  using ForcedLogoutCallback = std::function<void(std::optional<QString> message)>;
  using Clock = std::function<QDateTime()>;

  // Re-login waits at most this long for the server.
  static constexpr int kReloginTimeoutMs = 15000;
  static constexpr qint64 kCooldownMs = 60000;

  explicit SessionService(CallEventSource* sip, QObject* parent = nullptr);
  ~SessionService() override;

  void initialize();
  void dispose();
  void setForcedLogoutCallback(ForcedLogoutCallback callback) { forcedLogout_ = std::move(callback); }
  // Time source (tests drive the 60 s cooldown with it).
  void setClock(Clock clock) { clock_ = std::move(clock); }

  QCoro::Task<bool> attemptRelogin();
  void logoutWhenIdle(const QString& reason);
  void logoutNow(const std::optional<QString>& message);
  bool isLogoutPending() const { return pendingLogout_; }

  static QCoro::Task<void> saveCredentials(QString host, QString username, QString password);
  static QCoro::Task<void> clearCredentials();

 Q_SIGNALS:
  void reloginFinished(bool result);

 private:
  QCoro::Task<bool> doRelogin();
  void handleReloginFailure();
  void performLogout(const std::optional<QString>& message);
  void cancelDeferred();

  QPointer<CallEventSource> sip_;
  ForcedLogoutCallback forcedLogout_;
  bool reloginRunning_ = false;
  std::optional<QDateTime> lastAttemptStart_;
  bool pendingLogout_ = false;
  QMetaObject::Connection deferredSubscription_;
  Clock clock_;
};

}  // namespace tesmo
