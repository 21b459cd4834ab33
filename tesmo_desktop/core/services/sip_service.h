#pragma once
// The one softphone of the program. This file holds its connection side: starting the SIP
// user agent against the tenant's server over secure WebSocket, the connection status, and
// keeping the registration alive through network loss and sleep (connectivity heartbeat,
// sleep detection, registration probe, transport rebuild), the receive-calls switch and
// sign-out.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "sip/sip_user_agent.h"
#include "tesmo_desktop/core/services/call_types.h"
#include "tesmo_desktop/core/services/connectivity_probe.h"
#include "tesmo_desktop/core/services/registration_recovery.h"

namespace tesmo {

// A one-shot completion of a bool: the first complete() counts, later ones are ignored.
class SipCompletion : public QObject {
  Q_OBJECT
 public:
  // complete() resumes the waiting coroutine at once, and that coroutine may drop the last
  // reference: the object is therefore freed by the event loop, never inside its own signal.
  static std::shared_ptr<SipCompletion> create() {
    return std::shared_ptr<SipCompletion>(new SipCompletion, [](SipCompletion* c) { c->deleteLater(); });
  }

  bool isCompleted() const { return completed_; }
  bool value() const { return value_; }
  void complete(bool value) {
    if (completed_) return;
    completed_ = true;
    value_ = value;
    Q_EMIT finished(value);
  }
  // The value, waiting at most `timeout` (negative: no limit); a time-out gives false.
  static QCoro::Task<bool> wait(std::shared_ptr<SipCompletion> completion, std::chrono::milliseconds timeout);

 Q_SIGNALS:
  void finished(bool value);

 private:
  SipCompletion() = default;
  bool completed_ = false;
  bool value_ = false;
};

class SipService : public CallEventSource {
  Q_OBJECT
 public:
  using Clock = std::function<QDateTime()>;
  // The durations of the engine's waits and timers (tests shorten the real-time waits; the
  // rules about elapsed time read the clock).
  struct Timing {
    std::chrono::milliseconds connectWait{15000};
    std::chrono::milliseconds probeWait{4000};
    std::chrono::milliseconds pingLimit{4000};
    std::chrono::milliseconds rebuildGuard{8000};
    std::chrono::milliseconds heartbeatInterval{10000};
    std::chrono::milliseconds internetProbeTimeout{2000};
  };

  static inline const QString kCallsSuppressedKey = QStringLiteral("tesmo.desktop.callsSuppressed");
  static constexpr int kRegisterExpires = 120;

  explicit SipService(QObject* parent = nullptr);
  ~SipService() override;

  // --- connection ---------------------------------------------------------------------
  // Starts the user agent and waits for the registered state (at most 15 s).
  QCoro::Task<bool> connect(QString extension, QString sipPassword, QString sipUsername, QString domain);
  void setLoggedIn();
  void disconnect();
  QCoro::Task<void> recoverIfDisconnected(QString reason);
  QCoro::Task<bool> verifyRegistration();
  QCoro::Task<bool> pingServer();
  QCoro::Task<void> setCallsSuppressed(bool suppressed);
  QCoro::Task<void> loadCallSuppression();

  AppConnectionStatus status() const { return status_; }
  bool isLoggedIn() const { return isLoggedIn_; }
  QString extension() const { return extension_; }
  QString domain() const { return domain_; }
  std::optional<QString> serverVersion() const { return serverVersion_; }
  void setServerVersion(const std::optional<QString>& version) { serverVersion_ = version; }
  bool callsSuppressed() const { return callsSuppressed_; }
  std::optional<sip::RegistrationState> registrationState() const { return registrationState_; }
  std::optional<QDateTime> lastRegisteredAt() const { return lastRegisteredAt_; }
  bool isConnectedToServer() const { return uaSettings_.has_value(); }

  // --- calls (the call side adds the call handling) -------------------------------------
  bool hasCurrentCall() const override { return currentCall_ != nullptr; }
  std::shared_ptr<SipCall> currentCall() const { return currentCall_; }

  // --- settings and seams -------------------------------------------------------------
  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setTiming(const Timing& timing) { timing_ = timing; }
  const Timing& timing() const { return timing_; }
  // The heartbeat's probe endpoints (defaults: two public DNS resolvers, one web host).
  void setProbeEndpoints(QList<ProbeEndpoint> endpoints) { probeEndpoints_ = std::move(endpoints); }
  const QList<ProbeEndpoint>& probeEndpoints() const { return probeEndpoints_; }
  sip::SipUserAgent& stack() { return *stack_; }
  const RegistrationRecoveryPolicy& recoveryPolicy() const { return policy_; }
  SleepDetector& sleepDetector() { return sleepDetector_; }

  // Steps the timers run; callable directly by the call side and by tests.
  QCoro::Task<void> heartbeatTick();
  void sleepTick();
  QCoro::Task<bool> rebuild(QString reason);
  bool rebuildPending() const;
  // Holds until the condition is true on a change of the transport or registration, or
  // until the time-out (then the condition's value); false at once on disconnect.
  QCoro::Task<bool> waitUntil(std::function<bool()> condition, std::chrono::milliseconds timeout);
  // The WebSocket handshake's User-Agent on this system.
  static QString webSocketUserAgent();

 Q_SIGNALS:
  // Every change of the connection status; setLoggedIn re-emits the current value once.
  void statusChanged(tesmo::AppConnectionStatus status);
  // Every registration state the user agent reports.
  void registrationStateReported(tesmo::sip::RegistrationState state, const QString& cause);
  // One pulse on every transport and every registration state change.
  void changed();

 private:
  void setStatus(AppConnectionStatus status);
  void onRegistrationState(sip::RegistrationState state, const QString& cause);
  void onTransportState(sip::TransportState state);
  QCoro::Task<bool> runProbe();
  void startConnectivityHeartbeat();
  void stopConnectivityHeartbeat();
  QCoro::Task<bool> hasInternet();
  void startSleepDetection();
  void stopSleepDetection();
  void cancelPendingWaits();
  QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

  std::unique_ptr<sip::SipUserAgent> stack_;
  AppConnectionStatus status_ = AppConnectionStatus::notLoggedIn;
  bool isLoggedIn_ = false;
  QString extension_;
  QString domain_;
  std::optional<QString> serverVersion_;
  bool callsSuppressed_ = false;
  std::optional<sip::SipUaSettings> uaSettings_;
  std::optional<sip::RegistrationState> registrationState_;
  std::optional<QDateTime> lastRegisteredAt_;
  std::optional<QDateTime> rebuildStartedAt_;
  std::shared_ptr<SipCompletion> connectWait_;
  std::shared_ptr<SipCompletion> probeInFlight_;
  std::vector<std::shared_ptr<SipCompletion>> pendingWaits_;
  RegistrationRecoveryPolicy policy_{std::chrono::seconds(60)};
  SleepDetector sleepDetector_{std::chrono::seconds(15), std::chrono::seconds(120)};
  QTimer sleepTimer_;
  QTimer heartbeatTimer_;
  bool heartbeatRunning_ = false;
  Timing timing_;
  QList<ProbeEndpoint> probeEndpoints_ = defaultProbeEndpoints();
  Clock clock_;
  std::shared_ptr<SipCall> currentCall_;
};

}  // namespace tesmo
