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

#include <QMap>
#include <QSet>

#include "media/media_engine.h"
#include "sip/sip_dialog.h"
#include "sip/sip_user_agent.h"
#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/core/telephony/conference_state.h"
#include "tesmo_desktop/core/telephony/meet_media_interruption.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/connectivity_probe.h"
#include "tesmo_desktop/core/telephony/registration_recovery.h"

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

enum class BlindTransferResult { accepted, failed };
QString toString(BlindTransferResult result);

// A periodic timer (the unread-count polling runs on one; tests put a manual one in place).
class PeriodicTimer {
 public:
  virtual ~PeriodicTimer() = default;
  virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
  virtual void stop() = 0;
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
    // Pre-dial waits: for the registration after a failed probe, for the transport after a rebuild.
    std::chrono::milliseconds dialRegistrationWait{6000};
    std::chrono::milliseconds dialConnectWait{8000};
  };
  using UnreadCounts = QMap<QString, int>;

  static inline const QString kAudioOutputKey = QStringLiteral("pref_audio_output_id");
  static inline const QString kAudioInputKey = QStringLiteral("pref_audio_input_id");
  static inline const QString kNoConnectionText = QStringLiteral("No connection -- check your internet");
  static inline const QString kCallInProgressText = QStringLiteral("A call is already in progress");
  static constexpr std::chrono::seconds kRecoveryArmTime{15};
  static constexpr std::chrono::seconds kUnreadPollInterval{30};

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

  // --- calls ---------------------------------------------------------------------------
  bool hasCurrentCall() const override { return currentCall_ != nullptr; }
  std::shared_ptr<SipCall> currentCall() const { return currentCall_; }

  // Written by the dialer before it dials; recalled on an empty display.
  QString lastDialedNumber;

  // Dials target by placeCall and ignores the result.
  void makeCall(QString target);
  // True when the user agent took the new call. Refused (with a dial failure) while a call
  // is current; runs the pre-dial connection check when the registration may be stale.
  QCoro::Task<bool> placeCall(QString target);
  // Answers the current call if it still rings here; false when there was nothing to answer.
  bool answer();
  // One operation under two names: an unanswered incoming call is declined with 603,
  // anything else is ended (CANCEL or BYE).
  void decline();
  void hangup();
  void toggleHold(bool hold);
  void toggleMute(bool mute);
  void sendDtmf(QString tones);
  // REFER of the current call to target (an extension, or an address with "@"); true when
  // sent. onResult settles once, on the far end's report of the transfer (its NOTIFY): accepted
  // when the new call was answered, and the call is ended here then; failed when the REFER was
  // refused or the new call failed, and the call stays.
  bool blindTransfer(QString target, std::function<void(BlindTransferResult)> onResult = {});
  // Arms the auto-answer of the recovery call of an attended transfer for 15 s. When the
  // expected caller (a number or extension) is known, only a call from it is taken.
  void armRecoveryCall(std::optional<QString> expectedParty = std::nullopt);
  bool isRecoveredCall(const QString& callId) const { return recoveryCallIds_.contains(callId); }

  // Conference hooks of the call screen.
  bool isConferenceMode() const { return isConferenceMode_; }
  std::optional<ConferenceState> conferenceState() const { return conferenceState_; }
  void enterConferenceMode(QString conferenceId, QList<ConferenceParticipant> participants);
  void updateConferenceParticipants(QList<ConferenceParticipant> participants);
  void escalateConference(QString conferenceExtension);
  void exitConferenceMode();

  // Unread voicemails and missed calls.
  int voicemails() const { return voicemails_; }
  int missedCalls() const { return missedCalls_; }
  QCoro::Task<void> refreshUnreadCounts();
  QCoro::Task<void> markCallLogsAsRead();
  void setMissedCallsFromServer(int count);
  void setUnreadPollTimer(std::unique_ptr<PeriodicTimer> timer);

  // Call audio devices.
  QCoro::Task<void> initAudioDevices();
  QCoro::Task<void> refreshAudioDevices();
  void switchAudioOutput(std::optional<QString> deviceId);
  void switchAudioInput(std::optional<QString> deviceId);
  const QList<media::AudioDevice>& audioOutputDevices() const { return audioOutputDevices_; }
  std::optional<QString> selectedOutputId() const { return selectedOutputId_; }
  std::optional<QString> selectedInputId() const { return selectedInputId_; }
  // The device list source (tests give a fixed one; default: the media engine's monitor).
  void setDeviceLister(std::function<QList<media::AudioDevice>()> lister) { deviceLister_ = std::move(lister); }

  // The media engine of the calls (created on first use) and the dialogs of the user agent.
  media::MediaEngine& mediaEngine();
  sip::CallAgent& callAgent() { return *callAgent_; }
  // Where the media of a new call comes from (tests: a tone source; default: the engine's
  // session with the chosen devices).
  void setMediaSessionFactory(std::function<media::MediaSession*()> factory) { mediaFactory_ = std::move(factory); }

  // --- settings and seams -------------------------------------------------------------
  void setClock(Clock clock) { clock_ = std::move(clock); }
  void setTiming(const Timing& timing) { timing_ = timing; }
  const Timing& timing() const { return timing_; }
  // What the heartbeat probes: the tenant's REST and SIP endpoints of the current domain,
  // then the extra endpoints the setting named when the heartbeat started.
  QList<ProbeEndpoint> probeEndpoints() const;
  // Replaces that list (tests: endpoints that refuse); an empty list gives back the default.
  void setProbeEndpoints(QList<ProbeEndpoint> endpoints) { probeOverride_ = std::move(endpoints); }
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
  // A call that could not be placed, in words for the user.
  void dialFailure(const QString& text);
  // {"voicemails": n, "missed_calls": m}
  void unreadCountsChanged(const tesmo::SipService::UnreadCounts& counts);
  void conferenceStateChanged(const tesmo::ConferenceState& state);
  // Began when a call starts ringing or being placed, ended when the last one ends.
  void mediaInterruption(const tesmo::MeetMediaInterruption& interruption);
  // A hold (wantedHold true) or resume of the current call did not take effect; the call's
  // real state follows as a call event.
  void holdFailed(const QString& callId, bool wantedHold);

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
  // Call side.
  void onIncomingSession(sip::InviteSession* session);
  media::MediaSession* newMediaSession();
  // Starts the one-time start-up of call media (off this thread) as a call rings or is dialled,
  // so that its answer or offer does not wait for it; nothing when a factory makes the media.
  void prepareCallMedia();
  void track(const std::shared_ptr<SipCall>& call);
  void onCallState(const std::shared_ptr<SipCall>& call, SipCallState state);
  bool takeRecoveryArm(const SipCall& call);
  void answerAsRecovery(const std::shared_ptr<SipCall>& call);
  void publish(const std::shared_ptr<SipCall>& call, SipCallState state, CallStatus status, bool isRecovered);
  bool needsPreDialCheck() const;
  QCoro::Task<bool> ensureReadyToDial();
  bool dial(const QString& target);
  void publishUnreadCounts();
  void startUnreadPolling();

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
  QList<ProbeEndpoint> probeOverride_;
  QList<ProbeEndpoint> extraProbeEndpoints_;
  Clock clock_;
  std::shared_ptr<SipCall> currentCall_;
  CallStatus currentStatus_ = CallStatus::idle;  // the status last published for the current call
  std::unique_ptr<media::MediaEngine> mediaEngine_;
  sip::CallAgent* callAgent_ = nullptr;
  std::vector<std::shared_ptr<SipCall>> liveCalls_;
  QSet<QString> ignoredCallIds_;
  QSet<QString> recoveryCallIds_;
  std::optional<QDateTime> recoveryArmedUntil_;
  std::optional<QString> recoveryExpectedParty_;
  bool isPlacingCall_ = false;
  bool isConferenceMode_ = false;
  std::optional<ConferenceState> conferenceState_;
  bool mediaInterruptionActive_ = false;
  int voicemails_ = 0;
  int missedCalls_ = 0;
  std::unique_ptr<PeriodicTimer> unreadTimer_;
  QList<media::AudioDevice> audioOutputDevices_;
  std::optional<QString> selectedOutputId_;
  std::optional<QString> selectedInputId_;
  std::function<QList<media::AudioDevice>()> deviceLister_;
  std::function<media::MediaSession*()> mediaFactory_;
};

}  // namespace tesmo
