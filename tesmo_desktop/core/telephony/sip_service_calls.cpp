// The call side of SipService: call events, one call at a time, dialling, the operations on
// the current call, transfer, conference hooks, unread counts and the call audio devices.
#include <QJsonDocument>
#include <QPointer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>

#include "platform/gstreamer_start.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "sip/log_limiter.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/telephony/sip_service.h"

namespace tesmo {

namespace {

void log(const QString& message) { platform::logLine(QStringLiteral("SipService"), message); }

// Calls refused while one runs: a caller can send thousands, the log takes a few.
sip::LogLimiter& busyLog() {
  static sip::LogLimiter limiter(QStringLiteral("SipService"));
  return limiter;
}

bool isActive(CallStatus status) {
  switch (status) {
    case CallStatus::incoming:
    case CallStatus::calling:
    case CallStatus::connecting:
    case CallStatus::connected:
    case CallStatus::held: return true;
    case CallStatus::idle:
    case CallStatus::ended:
    case CallStatus::failed: return false;
  }
  return false;
}

// Digits and letters only: "+49 (30) 123" and "4930123" name the same party.
QString partyKey(const QString& party) {
  QString key;
  for (const QChar c : party)
    if (c.isLetterOrNumber()) key += c.toLower();
  return key;
}

// A count of the unread-count answers: absent is 0, an integral number is taken, anything
// else is an error.
std::optional<int> readCount(const QJsonObject& body, const QString& key, QString* error) {
  const QJsonValue v = body.value(key);
  if (v.isUndefined() || v.isNull()) return 0;
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (std::floor(d) == d && std::abs(d) < 1e9) return int(d);
  }
  *error = QStringLiteral("%1 is not an integer").arg(key);
  return std::nullopt;
}

}  // namespace

media::MediaEngine& SipService::mediaEngine() {
  if (!mediaEngine_) {
    mediaEngine_ = std::make_unique<media::MediaEngine>();
    if (selectedInputId_) mediaEngine_->setInputDevice(*selectedInputId_);
    if (selectedOutputId_) mediaEngine_->setOutputDevice(*selectedOutputId_);
  }
  return *mediaEngine_;
}

media::MediaSession* SipService::newMediaSession() {
  return mediaFactory_ ? mediaFactory_() : mediaEngine().createSession();
}

void SipService::prepareCallMedia() {
  if (!mediaFactory_) media::MediaEngine::prepare(media::MediaUse::call);
}

// --- call states -------------------------------------------------------------------------

void SipService::track(const std::shared_ptr<SipCall>& call) {
  liveCalls_.push_back(call);
  std::weak_ptr<SipCall> weak = call;
  QObject::connect(call.get(), &SipCall::stateChanged, this, [this, weak](SipCallState state) {
    const std::shared_ptr<SipCall> c = weak.lock();
    if (!c) return;
    onCallState(c, state);
    if (state == SipCallState::ended || state == SipCallState::failed) {
      // Dropped on the next turn: the call's own signal is still running.
      QTimer::singleShot(0, this, [this, weak] {
        const std::shared_ptr<SipCall> gone = weak.lock();
        std::erase_if(liveCalls_, [&](const std::shared_ptr<SipCall>& x) { return x == gone; });
      });
    }
  });
  QObject::connect(call.get(), &SipCall::holdFailed, this, [this, weak](bool wanted, const QString&) {
    const std::shared_ptr<SipCall> c = weak.lock();
    if (c && c == currentCall_) Q_EMIT holdFailed(c->callId(), wanted);
  });
}

void SipService::onIncomingSession(sip::InviteSession* session) {
  prepareCallMedia();
  QPointer<SipService> self(this);
  const std::shared_ptr<SipCall> call =
      SipCall::incoming(session, [self]() -> media::MediaSession* { return self ? self->newMediaSession() : nullptr; });
  track(call);
  call->start();
}

void SipService::onCallState(const std::shared_ptr<SipCall>& call, SipCallState state) {
  const QString id = call->callId();
  const bool ends = state == SipCallState::ended || state == SipCallState::failed;
  if (ignoredCallIds_.contains(id)) {
    if (ends) ignoredCallIds_.remove(id);
    return;
  }
  const bool newIncoming = state == SipCallState::initiation && call->isIncoming();

  if (currentCall_ && currentCall_->callId() != id) {
    if (newIncoming && takeRecoveryArm(*call)) {
      const std::shared_ptr<SipCall> replaced = currentCall_;
      ignoredCallIds_.insert(replaced->callId());
      currentCall_ = call;
      answerAsRecovery(call);
      // The replaced call would otherwise go on unseen and uncontrollable.
      replaced->hangup();
      return;
    }
    ignoredCallIds_.insert(id);
    if (newIncoming) {
      busyLog().log(QStringLiteral("busy \u2014 rejecting incoming call ") + call->remoteIdentity());
      call->hangup();  // 480 for an unanswered incoming call
    }
    return;
  }

  if (!currentCall_ && newIncoming && takeRecoveryArm(*call)) {
    currentCall_ = call;
    answerAsRecovery(call);
    return;
  }

  const CallStatus before = currentCall_ == call ? currentStatus_ : CallStatus::idle;
  currentCall_ = call;
  const CallStatus status = callStatusFor(state, call->direction(), before);
  const bool isRecovered = recoveryCallIds_.contains(id);
  if (ends) {
    currentCall_.reset();
    recoveryCallIds_.remove(id);
    exitConferenceMode();
  }
  publish(call, state, status, isRecovered);
}

void SipService::publish(const std::shared_ptr<SipCall>& call, SipCallState state, CallStatus status, bool isRecovered) {
  CallEvent event;
  event.call = call;
  event.callId = call->callId();
  event.sipState = int(state);
  event.status = status;
  event.isRecovery = isRecovered;
  if (call == currentCall_) currentStatus_ = status;
  QPointer<SipService> self(this);
  Q_EMIT callEvent(event);
  if (!self) return;
  // A meeting stays paused from the call's first event to its end: a call that rings (its
  // status is idle then) or is being transferred is still under way.
  const bool active = isActive(status) || (call == currentCall_ && status == CallStatus::idle);
  if (active != mediaInterruptionActive_) {
    mediaInterruptionActive_ = active;
    Q_EMIT mediaInterruption(active ? MeetMediaInterruption::phoneCallBegan() : MeetMediaInterruption::phoneCallEnded());
  }
}

bool SipService::takeRecoveryArm(const SipCall& call) {
  if (!recoveryArmedUntil_) return false;
  const bool valid = now() < *recoveryArmedUntil_;
  if (valid && recoveryExpectedParty_ && partyKey(call.remoteUser()) != partyKey(*recoveryExpectedParty_)) {
    // Not the party the server calls back: the arm stays for it.
    log(QStringLiteral("incoming call is not the expected recovery call -- the arm stays."));
    return false;
  }
  recoveryArmedUntil_.reset();
  recoveryExpectedParty_.reset();
  return valid;
}

void SipService::answerAsRecovery(const std::shared_ptr<SipCall>& call) {
  recoveryCallIds_.insert(call->callId());
  log(QStringLiteral("auto-answering recovered transfer call ") + call->remoteIdentity());
  publish(call, SipCallState::connecting, CallStatus::connecting, true);
  if (!call->answer()) log(QStringLiteral("recovered-call answer failed: the call cannot be answered"));
}

void SipService::armRecoveryCall(std::optional<QString> expectedParty) {
  recoveryArmedUntil_ = now().addSecs(kRecoveryArmTime.count());
  recoveryExpectedParty_ = expectedParty && !partyKey(*expectedParty).isEmpty() ? expectedParty : std::nullopt;
}

// --- dialling ----------------------------------------------------------------------------

void SipService::makeCall(QString target) { placeCall(std::move(target)); }

bool SipService::dial(const QString& target) {
  if (hasCurrentCall()) {
    log(QStringLiteral("not dialing %1 -- a call is already in progress.").arg(target));
    Q_EMIT dialFailure(kCallInProgressText);
    return false;
  }
  if (sip::CallAgent::targetUri(target, stack_->settings().sipUri).isEmpty() || !stack_->hasUserAgent()) {
    log(QStringLiteral("the call to %1 could not be started.").arg(target));
    return false;
  }
  prepareCallMedia();
  const std::shared_ptr<SipCall> call = SipCall::outgoing(*callAgent_, newMediaSession(), target);
  if (!call) {
    log(QStringLiteral("the call to %1 could not be started.").arg(target));
    return false;
  }
  track(call);
  call->start();
  return true;
}

bool SipService::needsPreDialCheck() const {
  if (!uaSettings_) return false;
  if (!stack_->hasUserAgent() || !stack_->isConnected()) return true;
  if (!stack_->isRegistered() || callsSuppressed_) return false;
  return policy_.isStale(lastRegisteredAt_, now());
}

QCoro::Task<bool> SipService::ensureReadyToDial() {
  QPointer<SipService> self(this);
  if (stack_->isConnected() && stack_->isRegistered() && !callsSuppressed_ && policy_.isStale(lastRegisteredAt_, now())) {
    const bool ok = co_await verifyRegistration();
    if (!self) co_return false;
    if (!ok) {
      co_await waitUntil([this] { return stack_->isConnected() && stack_->isRegistered(); }, timing_.dialRegistrationWait);
      if (!self) co_return false;
    }
  }
  if (stack_->isConnected()) co_return true;
  log(QStringLiteral("dialing with the transport down -- reconnecting first."));
  co_await rebuild(QStringLiteral("dialing with the transport down"));
  if (!self) co_return false;
  co_return co_await waitUntil([this] { return stack_->isConnected(); }, timing_.dialConnectWait);
}

QCoro::Task<bool> SipService::placeCall(QString target) {
  if (hasCurrentCall()) {
    // One call at a time: a second call would run unseen and could not be controlled.
    log(QStringLiteral("not dialing %1 -- a call is already in progress.").arg(target));
    Q_EMIT dialFailure(kCallInProgressText);
    co_return false;
  }
  if (!needsPreDialCheck()) co_return dial(target);
  if (isPlacingCall_) {
    log(QStringLiteral("a call is already being placed -- ignoring."));
    co_return false;
  }
  QPointer<SipService> self(this);
  isPlacingCall_ = true;
  prepareCallMedia();  // while the connection is checked
  const bool ready = co_await ensureReadyToDial();
  if (!self) co_return false;
  if (ready) {
    const bool result = dial(target);
    isPlacingCall_ = false;
    co_return result;
  }
  if (!uaSettings_) {
    isPlacingCall_ = false;
    co_return false;
  }
  log(QStringLiteral("not dialing %1 -- no connection.").arg(target));
  Q_EMIT dialFailure(kNoConnectionText);
  isPlacingCall_ = false;
  co_return false;
}

// --- the current call --------------------------------------------------------------------

bool SipService::answer() { return currentCall_ && currentCall_->answer(); }

void SipService::decline() {
  if (!currentCall_) return;
  const SipCallState s = currentCall_->lastState();
  const bool unanswered = currentCall_->isIncoming() && (s == SipCallState::none || s == SipCallState::initiation ||
                                                         s == SipCallState::progress || s == SipCallState::connecting);
  if (unanswered) currentCall_->hangup(603);
  else currentCall_->hangup();
}

void SipService::hangup() { decline(); }

void SipService::toggleHold(bool hold) {
  if (currentCall_) currentCall_->hold(hold);
}

void SipService::toggleMute(bool mute) {
  if (currentCall_) currentCall_->mute(mute);
}

void SipService::sendDtmf(QString tones) {
  if (currentCall_ && !currentCall_->sendDtmf(tones)) log(QStringLiteral("keypad tones not sent."));
}

bool SipService::blindTransfer(QString target, std::function<void(BlindTransferResult)> onResult) {
  const std::shared_ptr<SipCall> call = currentCall_;
  if (!call || call->lastState() == SipCallState::ended) return false;
  const auto fail = [&](const QString& why) {
    platform::logLine(QStringLiteral("SipService.blindTransfer"), QStringLiteral("REFER failed to send: ") + why);
    if (onResult) onResult(BlindTransferResult::failed);
    return false;
  };
  // The target goes into a header: the user part is escaped, a host must be a host.
  QString user = target.trimmed();
  QString host = domain_;
  if (const int at = user.indexOf(QLatin1Char('@')); at >= 0) {
    host = user.mid(at + 1);
    user = user.left(at);
  }
  static const QRegularExpression hostPattern(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$"));
  if (user.isEmpty() || !hostPattern.match(host).hasMatch()) return fail(QStringLiteral("not a transfer target"));
  const QString referTo = QStringLiteral("sip:") + QString::fromUtf8(QUrl::toPercentEncoding(user, "+*#!~'()&=$,;?/-_.")) +
                          QLatin1Char('@') + host;
  sip::ReferRequest* refer = call->refer(referTo);
  if (!refer) return fail(QStringLiteral("no REFER handle"));
  std::weak_ptr<SipCall> weak = call;
  auto settle = [weak, onResult](BlindTransferResult result) {
    if (onResult) onResult(result);
    const std::shared_ptr<SipCall> c = weak.lock();
    if (result == BlindTransferResult::accepted && c && c->lastState() != SipCallState::ended) c->hangup();
  };
  QObject::connect(refer, &sip::ReferRequest::accepted, this, [settle] { settle(BlindTransferResult::accepted); });
  QObject::connect(refer, &sip::ReferRequest::failed, this, [settle, referTo](const QString& cause) {
    platform::logLine(QStringLiteral("SipService.blindTransfer"), QStringLiteral("transfer to %1 failed: %2").arg(referTo, cause));
    settle(BlindTransferResult::failed);
  });
  return true;
}

// --- conference hooks --------------------------------------------------------------------

void SipService::enterConferenceMode(QString conferenceId, QList<ConferenceParticipant> participants) {
  isConferenceMode_ = true;
  conferenceState_ = ConferenceState{conferenceId, std::nullopt, participants, false};
  Q_EMIT conferenceStateChanged(*conferenceState_);
}

void SipService::updateConferenceParticipants(QList<ConferenceParticipant> participants) {
  if (!conferenceState_) return;
  conferenceState_ = conferenceState_->copyWith(std::nullopt, std::nullopt, participants);
  Q_EMIT conferenceStateChanged(*conferenceState_);
}

void SipService::escalateConference(QString conferenceExtension) {
  if (!conferenceState_) return;
  conferenceState_ = conferenceState_->copyWith(conferenceExtension, true);
  Q_EMIT conferenceStateChanged(*conferenceState_);
}

void SipService::exitConferenceMode() {
  isConferenceMode_ = false;
  conferenceState_.reset();
}

// --- unread counts -----------------------------------------------------------------------

void SipService::setUnreadPollTimer(std::unique_ptr<PeriodicTimer> timer) {
  if (unreadTimer_) unreadTimer_->stop();
  unreadTimer_ = std::move(timer);
}

void SipService::startUnreadPolling() {
  if (!unreadTimer_) return;
  unreadTimer_->start(kUnreadPollInterval, [this] { refreshUnreadCounts(); });
  refreshUnreadCounts();
}

void SipService::publishUnreadCounts() {
  Q_EMIT unreadCountsChanged(UnreadCounts{{QStringLiteral("voicemails"), voicemails_},
                                          {QStringLiteral("missed_calls"), missedCalls_}});
}

QCoro::Task<void> SipService::refreshUnreadCounts() {
  if (!isLoggedIn_ || domain_.isEmpty()) co_return;
  const std::optional<QUrl> url = tenantUrl(domain_, QStringLiteral("/desktop/unreadCount"));
  if (!url) co_return;
  QPointer<SipService> self(this);
  const HttpResponse response = co_await ApiClient::get(*url);
  if (!self) co_return;
  if (response.failed()) {
    log(QStringLiteral("Failed to refresh unread counts: ") + response.error);
    co_return;
  }
  if (response.status != 200) co_return;
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
  if (!doc.isObject()) {
    log(QStringLiteral("Failed to refresh unread counts: ") + parseError.errorString());
    co_return;
  }
  const QJsonObject body = doc.object();
  if (body.value(QStringLiteral("result")).toString() != QLatin1String("success")) co_return;
  QString error;
  const std::optional<int> voicemails = readCount(body, QStringLiteral("voicemails"), &error);
  if (!voicemails) {
    log(QStringLiteral("Failed to refresh unread counts: ") + error);
    co_return;
  }
  voicemails_ = *voicemails;
  const std::optional<int> missed = readCount(body, QStringLiteral("missed_calls"), &error);
  if (!missed) {
    log(QStringLiteral("Failed to refresh unread counts: ") + error);
    co_return;
  }
  missedCalls_ = *missed;
  publishUnreadCounts();
}

QCoro::Task<void> SipService::markCallLogsAsRead() {
  if (!isLoggedIn_ || domain_.isEmpty()) co_return;
  const std::optional<QUrl> url = tenantUrl(domain_, QStringLiteral("/desktop/resetMissedCalls"));
  if (!url) co_return;
  QPointer<SipService> self(this);
  const HttpResponse response = co_await ApiClient::get(*url);
  if (!self) co_return;
  if (response.failed()) {
    log(QStringLiteral("Failed to mark call logs as read: ") + response.error);
    co_return;
  }
  if (response.status != 200) co_return;
  const QJsonDocument doc = QJsonDocument::fromJson(response.body);
  if (!doc.isObject()) {
    log(QStringLiteral("Failed to mark call logs as read: the answer is not JSON"));
    co_return;
  }
  if (doc.object().value(QStringLiteral("result")).toString() != QLatin1String("success")) co_return;
  missedCalls_ = 0;
  publishUnreadCounts();
}

void SipService::setMissedCallsFromServer(int count) {
  const int value = std::max(0, count);
  if (value == missedCalls_) return;
  missedCalls_ = value;
  publishUnreadCounts();
}

// --- audio devices -----------------------------------------------------------------------

QCoro::Task<void> SipService::initAudioDevices() {
  const platform::Preferences& prefs = platform::Preferences::instance();
  selectedOutputId_ = prefs.contains(kAudioOutputKey) ? std::optional<QString>(prefs.getString(kAudioOutputKey)) : std::nullopt;
  selectedInputId_ = prefs.contains(kAudioInputKey) ? std::optional<QString>(prefs.getString(kAudioInputKey)) : std::nullopt;
  if (mediaEngine_) {
    mediaEngine_->setOutputDevice(selectedOutputId_.value_or(QString()));
    mediaEngine_->setInputDevice(selectedInputId_.value_or(QString()));
  }
  if (!deviceLister_ && !platform::GstreamerStart::instance().isReady()) {
    // The device list needs GStreamer, which starts when something first needs it (a sound, a
    // call, the settings' device lists): the list is read then, not at launch.
    platform::GstreamerStart::instance().whenStarted(this, [this](bool) {
      QCoro::connect(refreshAudioDevices(), this, [] {});
    });
    co_return;
  }
  co_await refreshAudioDevices();
}

QCoro::Task<void> SipService::refreshAudioDevices() {
  const QList<media::AudioDevice> all = deviceLister_ ? deviceLister_() : media::MediaEngine::audioDevices();
  QList<media::AudioDevice> outputs;
  for (const media::AudioDevice& d : all)
    if (d.kind == QLatin1String("audiooutput")) outputs.append(d);
  // The system default is listed once: as "default (Name)", without the entry "Name" beside it.
  QString behindDefault;
  for (const media::AudioDevice& d : outputs)
    if (d.id == QLatin1String("default") && d.label.startsWith(QLatin1String("default (")) && d.label.endsWith(QLatin1Char(')')))
      behindDefault = d.label.mid(9, d.label.size() - 10);
  if (!behindDefault.isEmpty())
    outputs.removeIf([&](const media::AudioDevice& d) { return d.id != QLatin1String("default") && d.label == behindDefault; });
  audioOutputDevices_ = outputs;
  co_return;
}

void SipService::switchAudioOutput(std::optional<QString> deviceId) {
  selectedOutputId_ = deviceId;
  if (mediaEngine_) mediaEngine_->setOutputDevice(deviceId.value_or(QString()));
  platform::Preferences& prefs = platform::Preferences::instance();
  if (deviceId) prefs.setString(kAudioOutputKey, *deviceId);
  else prefs.remove(kAudioOutputKey);
}

void SipService::switchAudioInput(std::optional<QString> deviceId) {
  selectedInputId_ = deviceId;
  // The chosen microphone is the one calls capture from (new and running calls).
  if (mediaEngine_) mediaEngine_->setInputDevice(deviceId.value_or(QString()));
  platform::Preferences& prefs = platform::Preferences::instance();
  if (deviceId) prefs.setString(kAudioInputKey, *deviceId);
  else prefs.remove(kAudioInputKey);
}

}  // namespace tesmo
