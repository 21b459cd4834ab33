// The room's life: connect (or adopt a connected session) within 25 s, follow the session's
// changes, fail with a message the user understands, leave or end the meeting, turn deferred
// media on, pause and restore the microphone and camera around phone calls, and keep the
// meeting clock in step with the server.
#include <QDateTime>

#include "platform/log.h"
#include "tesmo_meet/src/media/meet_lobby_rules.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

const platform::Logger log(QStringLiteral("Tesmo Meet"));

constexpr char kPausedText[] = "Meeting microphone and camera paused for the phone call.";
constexpr char kRestoredText[] = "Meeting microphone and camera restored.";
constexpr char kMediaFailedText[] = "Could not update meeting media.";

MeetFailure failureOf(MeetFailureCode code, QString message, QString cause = {}) {
  MeetFailure failure;
  failure.code = code;
  failure.message = std::move(message);
  failure.cause = std::move(cause);
  return failure;
}

MeetFailure failureFor(MeetDisconnectReason reason) {
  switch (reason) {
    case MeetDisconnectReason::removed:
      return failureOf(MeetFailureCode::disconnected, meetText("You were removed from the meeting."));
    case MeetDisconnectReason::network:
      return failureOf(MeetFailureCode::disconnected, meetText("The media connection could not be restored."));
    case MeetDisconnectReason::server:
      return failureOf(MeetFailureCode::disconnected, meetText("The meeting server disconnected."));
    case MeetDisconnectReason::roomEnded:
      return failureOf(MeetFailureCode::roomEnded, meetText("The meeting has ended."));
    case MeetDisconnectReason::left:
    case MeetDisconnectReason::unknown:
      break;
  }
  return failureOf(MeetFailureCode::disconnected, meetText("The meeting disconnected."));
}

}  // namespace

void MeetRoomState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  chat_->setSelfParticipantId(params_.token.participantId);
  whiteboard_->setSelfParticipantId(params_.token.participantId);
  for (QObject* controller : {static_cast<QObject*>(chat_), static_cast<QObject*>(whiteboard_),
                              static_cast<QObject*>(capture_), static_cast<QObject*>(presentation_)}) {
    connect(controller, SIGNAL(changed()), this, SIGNAL(changed()));
  }
  if (params_.interruptions) {
    interruptionSubscription_ = connect(params_.interruptions, &MeetMediaInterruptionStream::interruption, this,
                                        &MeetRoomState::enqueueInterruption);
  }
  meetDetach(connectRoom(), this);
}

QCoro::Task<void> MeetRoomState::connectRoom() {
  QPointer<MeetRoomState> self(this);
  // What the failure event needs after the screen is gone.
  const auto onEvent = params_.onEvent;
  const auto client = params_.client;
  const QString meetingId = params_.meetingId;
  auto reportGone = [onEvent, client, meetingId] {
    const MeetEvent event = MeetEvent::failed(meetingId);
    if (onEvent) onEvent(event);
    if (client) client->emitEvent(event);
  };

  const bool handedOver = session_ != nullptr;
  // Nothing is published while the program's window is hidden: the chosen media goes on once
  // it is shown.
  const bool holdMedia = params_.deferMedia || (params_.pageHidden && params_.pageHidden());
  if (!session_ && params_.sessionFactory) session_ = params_.sessionFactory->create();
  if (!session_) {
    // Whoever opens the room chooses the media session; a room given none cannot join.
    if (!fatal_)
      setFatal(failureOf(MeetFailureCode::mediaUnavailable, meetText("Could not join the media session."),
                         QStringLiteral("the room has no media session")));
    co_return;
  }
  QPointer<MeetRoomSession> session(session_.get());
  connect(session, &MeetRoomSession::changed, this, &MeetRoomState::sessionChanged);

  if (handedOver) {
    co_await sleep(0);
    if (!self || disposed_) co_return;
    sessionChanged();
    if (session_ && session_->connectionState() == MeetConnectionState::disconnected) co_return;
  } else {
    std::optional<MeetJoinPreferences> remembered = params_.joinChoices;
    if (!remembered && params_.preferences) remembered = co_await params_.preferences->load();
    if (!self || disposed_ || !session) co_return;
    MeetRoomConnectOptions options;
    options.credentials = MeetRoomCredentials{params_.token.serverUrl, params_.token.token};
    options.microphone = params_.microphoneOn && !holdMedia;
    options.camera = params_.cameraOn && !holdMedia;
    options.displayName = params_.displayName;
    if (remembered) {
      options.microphoneId = remembered->microphoneId;
      options.speakerId = remembered->speakerId;
      options.cameraId = remembered->cameraId;
    }
    const std::optional<MeetResult<MeetDone>> connected =
        co_await meetWithin(session->connectRoom(options), std::chrono::milliseconds(kConnectLimitMs), *scheduler_, session.data());
    if (!connected || !connected->ok()) {
      // Whatever the connect does later, nothing of this session may run behind the error.
      std::optional<MeetFailure> failure;
      if (!connected) {
        failure = failureOf(MeetFailureCode::timeout, meetText("Timed out joining the meeting."),
                            QStringLiteral("connect took longer than 25 s"));
      } else if (session && session->failure()) {
        failure = session->failure();
      } else {
        failure = failureOf(MeetFailureCode::mediaUnavailable, meetText("Could not join the media session."),
                            connected->errorText());
      }
      if (session) meetDetach(session->close(), session.data());
      if (!self || disposed_) {
        reportGone();
        co_return;
      }
      if (!fatal_) setFatal(*failure);
      co_return;
    }
    if (!self || disposed_) co_return;
    if (fatal_ || leaving_) {
      // The room already failed (or is being left) while the connect ran.
      if (session) meetDetach(session->close(), session.data());
      co_return;
    }
  }
  if (!session_) co_return;

  presence_.start(session_->participants());
  for (const MeetRoomParticipant& p : session_->participants()) lastNames_.insert(p.identity, p.name);
  if (MeetSessionMedia* media = session_->media()) {
    if (media->audioProcessing() != params_.audioProcessing) meetDetach(media->setAudioProcessing(params_.audioProcessing), this);
  }
  timerEvent_ = MeetEvent::timer(params_.meetingId, 0, QDateTime::currentDateTime());
  connecting_ = false;
  rebuild();
  emitEvent(*timerEvent_);
  meetDetach(synchronizeMeetingTimer(), this);
  syncWaitingPolling();
  startInteractions();
  startCollaboration();
  meetDetach(applyInitialBackgroundEffect(session_.get()), this);
  if (holdMedia) {
    if (params_.pageHidden && params_.pageHidden()) deferredMediaPending_ = true;
    else meetDetach(applyDeferredMedia(), this);
  }
}

QString MeetRoomState::participantSetKey() const {
  QStringList ids;
  if (session_) {
    for (const MeetRoomParticipant& p : session_->participants()) ids.append(p.identity + QLatin1Char('\n') + p.name);
  }
  ids.sort();
  return ids.join(QLatin1Char('\t'));
}

void MeetRoomState::sessionChanged() {
  if (disposed_ || !session_) return;
  announcePresence();
  QSet<QString> identities;
  for (const MeetRoomParticipant& p : session_->participants()) identities.insert(p.identity);
  whiteboard_->retainPresence(identities);

  const MeetConnectionState state = session_->connectionState();
  const bool stateChanged = state != connectionState_;
  if (stateChanged) {
    connectionState_ = state;
    emitEvent(MeetEvent::connection(params_.meetingId, state));
    if (disposed_) return;
  }
  // While the meeting is being ended for everyone, its end is the answer asked for: the leave
  // decides once the end request is answered.
  if (stateChanged && state == MeetConnectionState::disconnected && !leaving_ && !ending_) {
    const auto reason = session_->disconnectReason().value_or(MeetDisconnectReason::unknown);
    if (reason == MeetDisconnectReason::roomEnded && params_.features.meetingReviews && !params_.hostAuth &&
        params_.token.reviewToken) {
      waiting_.stopForGood();
      connecting_ = false;
      reviewing_ = true;
      timerEvent_.reset();
      rebuild();
      return;
    }
    setFatal(failureFor(reason));
    return;
  }
  syncWaitingPolling();
  startInteractions();
  if (state == MeetConnectionState::connected && !connecting_) {
    // Only a new connection or a change of who is in the room calls for a repair: speaking,
    // tracks and devices change far more often and leave the shared state as it is.
    const bool peopleChanged = repair_.noteParticipants(participantSetKey());
    // Back from an outage, what was missed meanwhile is read at once.
    if (stateChanged || peopleChanged) requestRepair(stateChanged);
  }
  rebuild();
}

void MeetRoomState::setFatal(MeetFailure failure) {
  waiting_.stopForGood();
  emitEvent(MeetEvent::failed(params_.meetingId));
  if (disposed_) return;
  connecting_ = false;
  fatal_ = std::move(failure);
  timerEvent_.reset();
  rebuild();
}

QCoro::Task<void> MeetRoomState::leave() {
  if (disposed_ || leaving_) co_return;
  QPointer<MeetRoomState> self(this);
  auto choice = MeetRoomPrompts::LeaveChoice::leave;
  if (isHost()) {
    if (!prompts_) co_return;
    const auto answer = co_await prompts_->askLeave();
    if (!self || disposed_ || leaving_ || !answer) co_return;
    choice = *answer;
  }
  if (choice == MeetRoomPrompts::LeaveChoice::end) {
    // Ending for everyone first: when it fails the user stays and is told, instead of leaving
    // a meeting running that they meant to end. The media server may close the room before
    // the answer comes, and an answer may say the meeting had ended already (another device
    // of the host): both are the meeting ended, not a failure.
    ending_ = true;
    const auto ended = co_await params_.api.endMeeting(params_.meetingId);
    if (!self || disposed_) co_return;
    ending_ = false;
    if (leaving_) co_return;
    const bool roomGone = session_ && session_->connectionState() == MeetConnectionState::disconnected &&
                          session_->disconnectReason() == MeetDisconnectReason::roomEnded;
    const bool hadEnded = ended.failure() && ended.failure()->code == MeetFailureCode::roomEnded;
    if (!ended.ok() && !roomGone && !hadEnded) {
      log(QStringLiteral("could not end meeting: %1").arg(ended.errorText()));
      toast(meetText("Could not end the meeting for everyone."));
      // A disconnect that came meanwhile for another reason is shown now.
      if (session_ && session_->connectionState() == MeetConnectionState::disconnected && !fatal_)
        setFatal(failureFor(session_->disconnectReason().value_or(MeetDisconnectReason::unknown)));
      co_return;
    }
  }
  leaving_ = true;
  waiting_.stopForGood();
  if (session_) {
    QPointer<MeetRoomSession> session(session_.get());
    co_await session->disconnectRoom();
    if (!self) co_return;
  }
  emitEvent(MeetEvent::connection(params_.meetingId, MeetConnectionState::disconnected));
  if (self && !disposed_) Q_EMIT closeRequested();
}

void MeetRoomState::applicationResumed() {
  if (disposed_) return;
  requestRepair();
  if (deferredMediaPending_) meetDetach(applyDeferredMedia(), this);
}

void MeetRoomState::pageShown() {
  if (disposed_ || !deferredMediaPending_) return;
  if (params_.pageHidden && params_.pageHidden()) return;
  meetDetach(applyDeferredMedia(), this);
}

QCoro::Task<void> MeetRoomState::applyDeferredMedia() {
  deferredMediaPending_ = false;
  if (!session_ || leaving_ || mediaInterrupted_) co_return;
  QPointer<MeetRoomState> self(this);
  if (params_.microphoneOn && !microphoneEnabled() && !sourceLocked(MeetMediaSourceKind::microphone)) {
    const MeetStepError error = co_await setSourceEnabled(MeetMediaSourceKind::microphone, true);
    if (!self || disposed_) co_return;
    if (error) toast(meetText("Microphone unavailable."));
  }
  if (leaving_) co_return;
  if (params_.cameraOn && !cameraEnabled() && !sourceLocked(MeetMediaSourceKind::camera)) {
    const MeetStepError error = co_await setSourceEnabled(MeetMediaSourceKind::camera, true);
    if (!self || disposed_) co_return;
    if (error) toast(meetMediaFaultOf(*error) == MeetMediaFault::missing ? meetText("No camera found") : meetText("Camera unavailable."));
  }
}

void MeetRoomState::enqueueInterruption(const MeetMediaInterruption& notice) {
  if (disposed_) return;
  interruptionQueue_.append(notice);
  if (interruptionRunning_) return;
  interruptionRunning_ = true;
  meetDetach(drainInterruptions(), this);
}

// One notice at a time, in arrival order.
QCoro::Task<void> MeetRoomState::drainInterruptions() {
  QPointer<MeetRoomState> self(this);
  while (!disposed_ && !interruptionQueue_.isEmpty()) {
    const MeetMediaInterruption notice = interruptionQueue_.takeFirst();
    co_await handleMediaInterruption(notice);
    if (!self) co_return;
  }
  interruptionRunning_ = false;
}

QCoro::Task<void> MeetRoomState::handleMediaInterruption(MeetMediaInterruption notice) {
  if (!session_ || leaving_) co_return;
  QPointer<MeetRoomState> self(this);
  bool failed = false;
  if (notice.kind == MeetMediaInterruptionKind::began && !mediaInterrupted_) {
    restoreMicrophone_ = microphoneEnabled();
    restoreCamera_ = cameraEnabled();
    mediaInterrupted_ = true;
    rebuild();
    // Each source on its own: a microphone that cannot be switched off does not keep the
    // camera running.
    if (restoreMicrophone_) {
      failed = (co_await setSourceEnabled(MeetMediaSourceKind::microphone, false)).has_value() || failed;
      if (!self || disposed_) co_return;
    }
    if (restoreCamera_) {
      failed = (co_await setSourceEnabled(MeetMediaSourceKind::camera, false)).has_value() || failed;
      if (!self || disposed_) co_return;
    }
    if (!failed) toast(meetText(kPausedText));
  } else if (notice.kind == MeetMediaInterruptionKind::ended && mediaInterrupted_) {
    const bool microphone = restoreMicrophone_;
    const bool camera = restoreCamera_;
    // Cleared whatever happens below, so the next call pauses again.
    restoreMicrophone_ = false;
    restoreCamera_ = false;
    mediaInterrupted_ = false;
    rebuild();
    // A source the host locked meanwhile stays off.
    if (microphone && !sourceLocked(MeetMediaSourceKind::microphone)) {
      failed = (co_await setSourceEnabled(MeetMediaSourceKind::microphone, true)).has_value() || failed;
      if (!self || disposed_) co_return;
    }
    if (camera && !sourceLocked(MeetMediaSourceKind::camera)) {
      failed = (co_await setSourceEnabled(MeetMediaSourceKind::camera, true)).has_value() || failed;
      if (!self || disposed_) co_return;
    }
    if (!failed) toast(meetText(kRestoredText));
  }
  if (failed) {
    toast(meetText(kMediaFailedText));
  } else if (session_ && !leaving_) {
    emitEvent(MeetEvent::mediaInterruption(params_.meetingId));
  }
  rebuild();
}

QCoro::Task<void> MeetRoomState::synchronizeMeetingTimer() {
  QPointer<MeetRoomState> self(this);
  static constexpr int kWaits[] = {0, 500, 1000, 2000};
  for (const int wait : kWaits) {
    if (wait > 0) co_await sleep(wait);
    if (!self || disposed_ || leaving_) co_return;
    const auto lookup = co_await params_.api.lookupRoom(params_.meetingId);
    if (!self || disposed_) co_return;
    if (!lookup.ok() || !lookup->startedAt || !lookup->serverTime) continue;
    const qint64 elapsed = std::max<qint64>(0, lookup->startedAt->msecsTo(*lookup->serverTime));
    const MeetEvent event = MeetEvent::timer(params_.meetingId, elapsed, QDateTime::currentDateTime());
    const auto state = session_ ? session_->connectionState() : MeetConnectionState::idle;
    if (leaving_ || (state != MeetConnectionState::connected && state != MeetConnectionState::reconnecting)) co_return;
    timerEvent_ = event;
    rebuild();
    emitEvent(event);
    co_return;
  }
}

QCoro::Task<void> MeetRoomState::applyInitialBackgroundEffect(MeetRoomSession* session) {
  if (params_.backgroundEffect.kind == MeetBackgroundEffectKind::none) co_return;
  QPointer<MeetRoomState> self(this);
  QPointer<MeetRoomSession> current(session);
  // The session's effects, while it is still the room's session.
  auto effectsNow = [this, &self, &current]() -> MeetBackgroundEffects* {
    if (!self || disposed_ || !current || session_.get() != current) return nullptr;
    MeetSessionMedia* media = current->media();
    return media ? media->backgroundEffects() : nullptr;
  };
  if (!effectsNow()) co_return;
  for (int check = 0; check < 20; ++check) {
    MeetBackgroundEffects* effects = effectsNow();
    if (!effects) co_return;
    const auto state = effects->capability().state;
    if (state == MeetBackgroundCapabilityState::unavailable) co_return;
    if (state == MeetBackgroundCapabilityState::available) break;
    co_await sleep(150);
  }
  MeetBackgroundEffects* effects = effectsNow();
  if (!effects || effects->capability().state != MeetBackgroundCapabilityState::available) co_return;
  const MeetStepError error = co_await effects->setBackgroundEffect(params_.backgroundEffect);
  if (error) log(QStringLiteral("could not restore the lobby background (%1)").arg(*error));
}

}  // namespace tesmo::meet
