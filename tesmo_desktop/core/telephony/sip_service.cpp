/*
 * Drives the registration as a state machine fed by the user agent's signals: transport and
 * registration changes become one connection status, and the same handlers settle the one-shot
 * completions on which coroutines wait. Two timers watch for trouble between signals, one probing
 * for reachable endpoints and one spotting gaps in the clock, and both lead to
 * recoverIfDisconnected, which may register, probe or restart the user agent. connect() must have
 * stored the settings before recovery does anything, and disconnect() clears them again. The
 * receive-calls flag is consulted on each of these paths. Since the object can be destroyed while
 * a coroutine is suspended, coroutines recheck a QPointer before touching members again.
 */
#include "tesmo_desktop/core/telephony/sip_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorosignal.h>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/session/device_registration_service.h"

namespace tesmo {

namespace {

void log(const QString& message) { platform::logLine(QStringLiteral("SipService"), message); }
void heartbeatLog(const QString& message) { platform::logLine(QStringLiteral("ConnectivityHeartbeat"), message); }

// Keeps what follows the last dot, so "Type.online" becomes "online"; text without a dot comes
// back whole.
QString statusName(AppConnectionStatus status) { return toString(status).section(QLatin1Char('.'), -1); }

class QtPeriodicTimer : public PeriodicTimer {
 public:
  void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
    timer_.stop();
    // Without this, a second start() would leave the earlier tick connected and both would run on
    // each timeout. Disconnecting the empty handle of the first start does nothing.
    QObject::disconnect(connection_);
    connection_ = QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
    timer_.start(interval);
  }
  void stop() override { timer_.stop(); }

 private:
  QTimer timer_;
  QMetaObject::Connection connection_;
};

}  // namespace

QString toString(BlindTransferResult result) {
  return result == BlindTransferResult::accepted ? QStringLiteral("BlindTransferResult.accepted")
                                                 : QStringLiteral("BlindTransferResult.failed");
}

// The completed check comes first because finished is emitted once: a wait that began after it
// would hang until its time-out. The completion is taken by value so that the coroutine itself
// keeps it alive while suspended. A time-out yields an empty optional, which becomes false.
QCoro::Task<bool> SipCompletion::wait(std::shared_ptr<SipCompletion> completion, std::chrono::milliseconds timeout) {
  if (completion->isCompleted()) co_return completion->value();
  const std::optional<bool> result = co_await qCoro(completion.get(), &SipCompletion::finished, timeout);
  co_return result.value_or(false);
}

SipService::SipService(QObject* parent) : CallEventSource(parent), stack_(std::make_unique<sip::SipUserAgent>()) {
  callAgent_ = new sip::CallAgent(stack_.get(), this);
  QObject::connect(callAgent_, &sip::CallAgent::incomingCall, this, &SipService::onIncomingSession);
  unreadTimer_ = std::make_unique<QtPeriodicTimer>();
  QObject::connect(stack_.get(), &sip::SipUserAgent::registrationStateChanged, this, &SipService::onRegistrationState);
  QObject::connect(stack_.get(), &sip::SipUserAgent::transportStateChanged, this, &SipService::onTransportState);
  QObject::connect(&sleepTimer_, &QTimer::timeout, this, &SipService::sleepTick);
  QObject::connect(&heartbeatTimer_, &QTimer::timeout, this, [this] {
    if (heartbeatRunning_) return;  // the previous tick is still probing
    // A tick suspends while it probes and recovers, and the timer keeps firing meanwhile. The flag
    // stays set until the whole coroutine has finished, so two ticks never change the status side
    // by side.
    heartbeatRunning_ = true;
    QCoro::connect(heartbeatTick(), this, [this] { heartbeatRunning_ = false; });
  });
}

SipService::~SipService() {
  // The signals are cut first so that nothing the user agent reports during the teardown below
  // reaches a half-destroyed service.
  stack_->disconnect(this);
  cancelPendingWaits();
  if (unreadTimer_) unreadTimer_->stop();
  for (const auto& call : liveCalls_) call->disconnect(this);
  if (currentCall_) currentCall_->hangup();
  currentCall_.reset();
  liveCalls_.clear();
  // As a child of this object it would otherwise be deleted by the QObject destructor, which runs
  // after the member stack_ is already gone.
  delete callAgent_;  // before the user agent whose request handler it is
  callAgent_ = nullptr;
}

QString SipService::webSocketUserAgent() {
  const QString release = QSysInfo::kernelVersion();
  if (QSysInfo::kernelType().isEmpty() || release.isEmpty()) {
    log(QStringLiteral("Failed to get device info for User-Agent: the kernel release is unknown"));
    return QStringLiteral("Tesmo-Desktop/1.0");
  }
  return QStringLiteral("Mozilla/5.0 (X11; Linux %1 %2) Tesmo/1.0").arg(QSysInfo::currentCpuArchitecture(), release);
}

void SipService::setStatus(AppConnectionStatus status) {
  if (status == status_) return;
  log(QStringLiteral("_setStatus transition %1 -> %2").arg(statusName(status_), statusName(status)));
  // Stored before the signal, so a slot that asks status() sees the new value. Repeats of the same
  // status were dropped above and emit nothing.
  status_ = status;
  Q_EMIT statusChanged(status);
}

// Reads the value that setCallsSuppressed stored; a missing entry means calls are received. It
// never suspends, although callers await it.
QCoro::Task<void> SipService::loadCallSuppression() {
  callsSuppressed_ = platform::Preferences::instance().getBool(kCallsSuppressedKey, false);
  co_return;
}

// The completion in connectWait_ doubles as the token of the current attempt: after each
// suspension an attempt compares it with its own and backs out without touching anything if
// another has replaced it. The result is true only when the registered state was reported in time.
QCoro::Task<bool> SipService::connect(QString extension, QString sipPassword, QString sipUsername, QString domain) {
  QPointer<SipService> self(this);
  auto wait = SipCompletion::create();
  if (connectWait_) connectWait_->complete(false);  // an earlier connect gives way
  connectWait_ = wait;
  co_await loadCallSuppression();
  if (!self || connectWait_ != wait) co_return false;

  QString user = sipUsername;
  user.remove(QStringLiteral("sip:"));
  user = user.section(QLatin1Char('@'), 0, 0);
  QString host = domain;
  host.remove(QStringLiteral("wss://"));
  host.remove(QStringLiteral(":7443"));
  extension_ = extension;
  domain_ = host;

  // The host ends up in the WebSocket URL and the SIP addresses: nothing but a host name or
  // address may pass.
  if (!isValidTenantHost(host) || user.isEmpty()) {
    log(QStringLiteral("not connecting -- the SIP domain or user name is not valid."));
    connectWait_.reset();
    setStatus(AppConnectionStatus::offline);
    co_return false;
  }

  setStatus(AppConnectionStatus::connecting);

  // A colon in the host means an IPv6 literal, which needs brackets in a URI so that its own
  // colons are not taken for the port separator: "::1" becomes "[::1]" before the port is added.
  const QString hostInUri = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  const QString hostPort = hostInUri + QLatin1Char(':') + QString::number(kTenantSipPort);
  sip::SipUaSettings settings;
  settings.webSocketUrl = QUrl(QStringLiteral("wss://") + hostPort);
  settings.webSocketExtraHeaders = {{"Origin", (QStringLiteral("https://") + hostInUri).toUtf8()},
                                    {"Host", hostPort.toUtf8()}};
  settings.httpUserAgent = webSocketUserAgent();
  settings.sipUri = QStringLiteral("sip:") + user + QLatin1Char('@') + hostPort;
  settings.registrarServer = QStringLiteral("sip:") + hostPort;
  settings.authorizationUser = user;
  settings.password = sipPassword;
  settings.displayName = extension;
  settings.registerExpires = kRegisterExpires;
  settings.dtmfMode = sip::DtmfMode::rfc2833;
  settings.userAgent = co_await DeviceRegistrationService::sipUserAgent();
  if (!self || connectWait_ != wait) co_return false;
  // Kept only once this attempt is known to be the current one. A stored value is what enables
  // recovery, probing and rebuild, and it remains after a failed registration so that they can try
  // again.
  uaSettings_ = settings;
  const QString deviceVersion = settings.httpUserAgent;

  // Returns without an outcome. onRegistrationState and onTransportState complete the wait,
  // possibly before it is awaited below, which SipCompletion::wait allows for.
  stack_->start(settings);

  const bool result = co_await SipCompletion::wait(wait, timing_.connectWait);
  // A later connect or a sign-out took over meanwhile: leave the status to it.
  if (!self || connectWait_ != wait) co_return false;
  connectWait_.reset();

  if (!result) setStatus(AppConnectionStatus::offline);

  if (result) {
    // Not awaited, so connect() does not depend on how long this takes. The answer has the
    // opposite sense of the local flag: receiveCalls true gives suppressed false, and an empty
    // answer leaves the switch as it is.
    QCoro::connect(DeviceRegistrationService::registerDevice(host, deviceVersion), this,
                   [this](std::optional<bool> receiveCalls) {
                     if (receiveCalls) setCallsSuppressed(!*receiveCalls);
                   });
  }

  // The switch may be off although registration succeeded, so the registration is withdrawn and
  // the status shown as offline. The function still returns true, because the connection itself
  // worked.
  if (result && callsSuppressed_) {
    log(QStringLiteral("Receive calls is off \u2014 unregistering after connect."));
    if (stack_->isRegistered()) {
      const sip::SipError error = co_await stack_->unregister();
      if (!self) co_return result;
      if (error) log(QStringLiteral("post-connect unregister failed: ") + *error);
    }
    setStatus(AppConnectionStatus::offline);
  }

  // Started after a failed attempt too: the heartbeat then finds the status offline and recovers
  // with the stored settings.
  startConnectivityHeartbeat();
  startSleepDetection();
  co_return result;
}

void SipService::onRegistrationState(sip::RegistrationState state, const QString& cause) {
  log(QStringLiteral("registrationStateChanged: state=%1, cause=%2").arg(sip::toString(state), cause));
  // State and time stamp are updated before the signals, because waitUntil conditions and other
  // listeners run inside them and read these members.
  registrationState_ = state;
  if (state == sip::RegistrationState::registered) lastRegisteredAt_ = now();
  Q_EMIT registrationStateReported(state, cause);
  Q_EMIT changed();
  // The status is set before the wait is completed, since complete() resumes connect() on the spot
  // and that code may set a status of its own, which must come last.
  if (state == sip::RegistrationState::registered) setStatus(AppConnectionStatus::online);
  else if (state == sip::RegistrationState::registrationFailed) setStatus(AppConnectionStatus::offline);
  if (connectWait_ && !connectWait_->isCompleted()) {
    if (state == sip::RegistrationState::registered) connectWait_->complete(true);
    else if (state == sip::RegistrationState::registrationFailed) connectWait_->complete(false);
  }
}

void SipService::onTransportState(sip::TransportState state) {
  log(QStringLiteral("transportStateChanged: ") + sip::toString(state));
  Q_EMIT changed();
  switch (state) {
    case sip::TransportState::disconnected:
      setStatus(AppConnectionStatus::offline);
      // Ends a pending connect at once instead of letting it run into its 15 s limit.
      if (connectWait_) connectWait_->complete(false);
      break;
    case sip::TransportState::connected:
      // Only offline moves to reconnecting; a first connect keeps showing connecting until the
      // registration is decided.
      if (status_ == AppConnectionStatus::offline) setStatus(AppConnectionStatus::reconnecting);
      if (callsSuppressed_) {
        log(QStringLiteral("Transport connected but Receive calls is off \u2014 not registering."));
      } else {
        log(QStringLiteral("Transport connected. Calling register()..."));
        // An error here only means that the request could not be sent. The server's verdict
        // arrives later through onRegistrationState.
        if (const sip::SipError error = stack_->registerNow())
          log(QStringLiteral("Transport reconnect: re-registration failed: ") + *error);
      }
      break;
    case sip::TransportState::connecting:
      break;
  }
}

void SipService::setLoggedIn() {
  // Repeated calls do nothing until disconnect() clears the flag, so polling is not started twice
  // in one sign-in.
  if (isLoggedIn_) return;
  isLoggedIn_ = true;
  Q_EMIT statusChanged(status_);
  startUnreadPolling();
}

QCoro::Task<void> SipService::recoverIfDisconnected(QString reason) {
  // Without stored settings there is no connection to recover, either before the first connect or
  // after sign-out.
  if (!uaSettings_) co_return;
  // The policy only decides; nothing is changed until the switch below. A rebuild still inside its
  // guard time is reported as connecting, so that the policy knows an attempt is under way.
  const RecoveryAction action =
      policy_.decide(callsSuppressed_, reason == QLatin1String("wake"), hasCurrentCall(), lastRegisteredAt_, now(),
                     stack_->isRegistered(), stack_->isConnected(), stack_->isConnecting() || rebuildPending());
  if (action == RecoveryAction::none) co_return;
  log(QStringLiteral("recovery (%1) -> %2").arg(reason, recoveryActionName(action)));
  switch (action) {
    case RecoveryAction::register_:
      if (const sip::SipError error = stack_->registerNow()) log(QStringLiteral("recovery register failed: ") + *error);
      break;
    case RecoveryAction::probe:
      // This can end in a rebuild as well, because the probe restarts the user agent itself when
      // nothing answers.
      co_await verifyRegistration();
      break;
    case RecoveryAction::reconnectNow:
      co_await rebuild(QStringLiteral("transport down (%1)").arg(reason));
      break;
    case RecoveryAction::none:
      break;
  }
}

// The start time is not cleared when a rebuild succeeds, so the transport state has to be asked
// too. With the default guard of 8000 ms, 3 s after the start and still unconnected gives true;
// from 8 s on, or as soon as the transport is up, it gives false.
bool SipService::rebuildPending() const {
  if (!rebuildStartedAt_) return false;
  return rebuildStartedAt_->msecsTo(now()) < timing_.rebuildGuard.count() && !stack_->isConnected();
}

QCoro::Task<bool> SipService::verifyRegistration() {
  // Callers that arrive during a probe share its result rather than sending another. They wait
  // without a limit, which relies on the first caller completing the probe on every path, even
  // when the service has gone.
  if (probeInFlight_) co_return co_await SipCompletion::wait(probeInFlight_, std::chrono::milliseconds(-1));
  if (!uaSettings_ || callsSuppressed_ || !stack_->isConnected()) co_return false;
  QPointer<SipService> self(this);
  auto probe = SipCompletion::create();
  probeInFlight_ = probe;
  const bool result = co_await runProbe();
  // Cleared before completing: waiters resume inside complete(), and one that verifies again must
  // start a new probe instead of reading this finished one.
  if (self && probeInFlight_ == probe) probeInFlight_.reset();
  probe->complete(result);
  co_return result;
}

// Sends a REGISTER and an OPTIONS together and takes the first answer to either as proof of life.
// A failed registration counts as well as a successful one, because the question is whether
// anything responds, not whether it agrees. With no answer within probeWait the user agent is
// rebuilt and the result is false, even if that rebuild was started.
QCoro::Task<bool> SipService::runProbe() {
  QPointer<SipService> self(this);
  auto alive = SipCompletion::create();
  const QMetaObject::Connection listener =
      QObject::connect(this, &SipService::registrationStateReported, alive.get(),
                       [alive](sip::RegistrationState state, const QString&) {
                         if (state == sip::RegistrationState::registered ||
                             state == sip::RegistrationState::registrationFailed)
                           alive->complete(true);
                       });
  if (const sip::SipError error = stack_->registerNow())
    log(QStringLiteral("probe REGISTER failed to send: ") + *error);
  // Only a good ping settles the wait. A failed one is ignored, because the REGISTER may still be
  // answered in the remaining time.
  QCoro::connect(pingServer(), alive.get(), [alive](bool ok) {
    if (ok) alive->complete(true);
  });
  const bool ok = co_await SipCompletion::wait(alive, timing_.probeWait);
  QObject::disconnect(listener);
  if (!self) co_return false;
  if (ok) {
    // Also moved forward when only the ping was answered, so this stamp marks the last sign of
    // life and not strictly a registration.
    lastRegisteredAt_ = now();
    co_return true;
  }
  log(QStringLiteral("no answer to REGISTER -- the transport is dead."));
  co_await rebuild(QStringLiteral("no answer to REGISTER"));
  co_return false;
}

QCoro::Task<bool> SipService::pingServer() {
  auto result = SipCompletion::create();
  // Both callbacks hold the completion by shared pointer, so an answer that arrives after the
  // time-out still finds a valid object and is simply ignored.
  const sip::SipError error = stack_->sendOptions(
      (QStringLiteral("sip:") + domain_).toUtf8(), "text/plain",
      [result](const sip::SipMessage&) { result->complete(true); },
      // The server answering with an error is alive; no answer at all is not.
      [result](sip::Originator originator, const QString&) { result->complete(originator == sip::Originator::remote); });
  if (error) {
    log(QStringLiteral("OPTIONS ping failed to send: ") + *error);
    co_return false;
  }
  co_return co_await SipCompletion::wait(result, timing_.pingLimit);
}

// Restarts the user agent with the stored settings. True means that the restart was made, not that
// the connection is back; that shows later in the state signals. A current call blocks it, since
// stopping the user agent would take the call's signalling down.
QCoro::Task<bool> SipService::rebuild(QString reason) {
  if (!uaSettings_) co_return false;
  if (hasCurrentCall()) {
    log(QStringLiteral("%1, but a call is up -- not rebuilding now.").arg(reason));
    co_return false;
  }
  if (rebuildPending()) co_return false;
  log(QStringLiteral("rebuilding the user agent (%1).").arg(reason));
  // Stamped before stop() and start(), so a recovery set off by their state changes finds the
  // rebuild pending and does not begin another.
  rebuildStartedAt_ = now();
  // The stored settings may date from before the receive-calls switch was last changed, so this is
  // derived afresh on each rebuild.
  uaSettings_->registerOnStart = !callsSuppressed_;
  stack_->stop();
  stack_->start(*uaSettings_);
  co_return true;
}

void SipService::startSleepDetection() {
  sleepTimer_.stop();
  // The next tick is measured from now. An old value would make the time during which the timer
  // was stopped look like sleep.
  sleepDetector_.setLastTick(now());
  sleepTimer_.start(int(sleepDetector_.tickInterval().count()));
}

void SipService::stopSleepDetection() { sleepTimer_.stop(); }

void SipService::sleepTick() {
  // Timers do not fire while the machine is suspended, so sleep shows up as an unusually long step
  // between two clock readings. An empty result is the normal case.
  const std::optional<std::chrono::milliseconds> gap = sleepDetector_.tick(now());
  if (!gap) return;
  log(QStringLiteral("woke up after %1s -- checking the connection.")
          .arg(std::chrono::duration_cast<std::chrono::seconds>(*gap).count()));
  recoverIfDisconnected(QStringLiteral("wake"));
}

void SipService::startConnectivityHeartbeat() {
  heartbeatTimer_.stop();
  // Read once per start, so a changed setting takes effect at the next connect. The first tick
  // comes one full interval later, not immediately.
  extraProbeEndpoints_ = configuredProbeEndpoints();
  heartbeatTimer_.start(int(timing_.heartbeatInterval.count()));
}

void SipService::stopConnectivityHeartbeat() { heartbeatTimer_.stop(); }

QList<ProbeEndpoint> SipService::probeEndpoints() const {
  if (!probeOverride_.isEmpty()) return probeOverride_;
  return tenantProbeEndpoints(domain_) + extraProbeEndpoints_;
}

QCoro::Task<bool> SipService::hasInternet() {
  const QList<ProbeEndpoint> endpoints = probeEndpoints();
  // Nothing to ask (no tenant host and no setting): the heartbeat has no reason to doubt the
  // connection; the transport's own state speaks for it.
  if (endpoints.isEmpty()) co_return true;
  QPointer<SipService> self(this);
  // The namespace is needed because the member function of the same name hides the free one. One
  // reachable endpoint is enough, so a single server that is down does not count as lost internet.
  const QList<ProbeResult> results = co_await tesmo::probeEndpoints(endpoints, timing_.internetProbeTimeout);
  const bool any = std::any_of(results.begin(), results.end(), [](const ProbeResult& r) { return r.reachable; });
  if (!self) co_return any;  // the service went while the probes ran
  // Logged only while online: the tick then marks the service offline, and later failures of the
  // same outage do not repeat the line.
  if (!any && status_ == AppConnectionStatus::online) {
    QStringList parts;
    for (const ProbeResult& r : results) parts << r.toString();
    log(QStringLiteral("All internet probes failed: [") + parts.join(QStringLiteral(", ")) + QLatin1Char(']'));
  }
  co_return any;
}

// Reconciles the shown status with what the probes and the registration say. Reachable and offline
// leads to recovery, reachable and in between leads to a registration or a status correction, and
// unreachable leads to offline. Nothing is done when the status is already right.
QCoro::Task<void> SipService::heartbeatTick() {
  QPointer<SipService> self(this);
  const bool internet = co_await hasInternet();
  if (!self) co_return;
  const bool registered = registrationState_ == sip::RegistrationState::registered;
  if (internet) {
    if (status_ == AppConnectionStatus::offline && callsSuppressed_) {
      // Offline is what receiving calls switched off looks like; there is nothing to
      // reconnect, and "reconnecting" would stay on show for as long as the switch is off.
      heartbeatLog(QStringLiteral("Receive calls is off \u2014 not registering."));
    } else if (status_ == AppConnectionStatus::offline) {
      heartbeatLog(QStringLiteral("Internet restored. Transitioning to reconnecting."));
      setStatus(AppConnectionStatus::reconnecting);
      co_await recoverIfDisconnected(QStringLiteral("online"));
      if (!self) co_return;
      // Reads the state again rather than using registered from above, which was taken before the
      // recovery suspended and may be out of date.
      if (registrationState_ == sip::RegistrationState::registered && stack_->isConnected())
        setStatus(AppConnectionStatus::online);
    } else if (status_ != AppConnectionStatus::online) {
      if (!registered) {
        if (callsSuppressed_) {
          heartbeatLog(QStringLiteral("Receive calls is off \u2014 not registering."));
          co_return;
        }
        heartbeatLog(QStringLiteral("Internet OK but not online (%1). Registering...").arg(statusName(status_)));
        if (const sip::SipError error = stack_->registerNow()) log(QStringLiteral("SIP auto-recovery failed: ") + *error);
      } else {
        heartbeatLog(QStringLiteral("SIP is already registered. Syncing status to online."));
        // The registration can already stand while the status lags behind, and no further signal
        // need come to correct it.
        setStatus(AppConnectionStatus::online);
      }
    }
  } else if (status_ != AppConnectionStatus::offline) {
    // The status follows the probes here without waiting for the transport, which may take much
    // longer to notice a dead network.
    heartbeatLog(QStringLiteral("No internet detected. Marking offline."));
    setStatus(AppConnectionStatus::offline);
  }
}

QCoro::Task<void> SipService::setCallsSuppressed(bool suppressed) {
  if (suppressed == callsSuppressed_) co_return;
  // Set before the unregister suspends, so that a transport that reconnects in the meantime is not
  // registered again by onTransportState.
  callsSuppressed_ = suppressed;
  platform::Preferences::instance().setBool(kCallsSuppressedKey, suppressed);
  QPointer<SipService> self(this);
  if (suppressed) {
    log(QStringLiteral("Receive calls off \u2014 unregistering."));
    if (stack_->isRegistered()) {
      const sip::SipError error = co_await stack_->unregister();
      if (!self) co_return;
      if (error) log(QStringLiteral("applying call suppression failed: ") + *error);
    }
    setStatus(AppConnectionStatus::offline);
  } else {
    log(QStringLiteral("Receive calls on \u2014 registering."));
    // No status is set here; online follows from onRegistrationState once the server has accepted.
    if (const sip::SipError error = stack_->registerNow())
      log(QStringLiteral("applying call suppression failed: ") + *error);
  }
}

// The condition is tested at once, then on each changed() pulse, and a last time at the time-out.
// It is not polled, so a condition that depends on anything else is noticed only at the next pulse
// or at the end. A time-out below 1 ms makes it a plain test.
QCoro::Task<bool> SipService::waitUntil(std::function<bool()> condition, std::chrono::milliseconds timeout) {
  if (condition()) co_return true;
  if (timeout < std::chrono::milliseconds(1)) co_return false;
  QPointer<SipService> self(this);
  auto completion = SipCompletion::create();
  pendingWaits_.push_back(completion);
  const QMetaObject::Connection pulse = QObject::connect(this, &SipService::changed, completion.get(), [completion, condition] {
    if (condition()) completion->complete(true);
  });
  // A separate timer is used because the limit of SipCompletion::wait would give false outright,
  // whereas here the condition gets its final test. It lives in the coroutine frame, so it lasts
  // as long as the wait.
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, completion.get(), [completion, condition] { completion->complete(condition()); });
  timer.start(timeout);
  const bool result = co_await SipCompletion::wait(completion, std::chrono::milliseconds(-1));
  timer.stop();
  QObject::disconnect(pulse);
  if (self) std::erase(pendingWaits_, completion);
  co_return result;
}

void SipService::cancelPendingWaits() {
  // Completing a wait resumes waitUntil on the spot, and that erases its entry from pendingWaits_.
  // Looping over a moved-out copy keeps the iteration valid.
  const auto waits = std::move(pendingWaits_);
  pendingWaits_.clear();
  for (const auto& wait : waits) wait->complete(false);
}

void SipService::disconnect() {
  // A call still up is ended while the transport can still carry the BYE.
  if (currentCall_) currentCall_->hangup();
  if (unreadTimer_) unreadTimer_->stop();
  stopConnectivityHeartbeat();
  stopSleepDetection();
  // Cleared before the waits are completed and the user agent is stopped, so that code resumed or
  // signalled by those steps cannot start a recovery or rebuild during sign-out.
  uaSettings_.reset();
  lastRegisteredAt_.reset();
  rebuildStartedAt_.reset();
  cancelPendingWaits();
  // A connect still waiting for its registration ends now and leaves the status alone.
  if (const auto wait = std::exchange(connectWait_, nullptr)) wait->complete(false);
  stack_->stop();
  extension_.clear();
  isLoggedIn_ = false;
  // Set last, because stopping the user agent can report a lost transport, which sets offline;
  // notLoggedIn has to be the status that remains.
  setStatus(AppConnectionStatus::notLoggedIn);
}

}  // namespace tesmo
