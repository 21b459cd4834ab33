/*
 * Runs a guest's wait to be let into a meeting by asking for an entry token at a fixed interval
 * until one arrives, a final failure comes back or the tries run out. start() arms the poll timer
 * and a display ticker; poll() then leads to admitted() or to settle(), which stores the outcome
 * to show. If the page is hidden at admission, a session is connected first and held until
 * takeSession() or dispose(). Awaited calls can outlive the object, so the coroutines check it
 * again before touching members.
 */
#include "tesmo_meet/src/home/meet_waiting_state.h"

#include <QCoreApplication>
#include <QPointer>

#include "platform/log.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

const platform::Logger log(QStringLiteral("Tesmo Meet"));

// Closes a session connected ahead that no room took over.
QCoro::Task<void> closeSession(std::unique_ptr<MeetRoomSession> session) {
  // The coroutine owns the session through its by-value parameter, so the session stays alive
  // until close() has finished. It must not be null.
  co_await session->close();
}

}  // namespace

MeetWaitingOutcome meetWaitingOutcome(MeetFailureCode code) {
  switch (code) {
    case MeetFailureCode::declined:
      return {meetText("The host did not let you in"),
              meetText("Only the host can admit people to this meeting. Contact them if you think this is a mistake, "
                       "then ask to join again."),
              QStringLiteral("do_not_disturb_on")};
    case MeetFailureCode::roomEnded:
      return {meetText("This meeting has ended"), meetText("Ask the organizer for a new link if it is starting again."),
              QStringLiteral("event_busy")};
    case MeetFailureCode::notFound:
      return {meetText("Meeting not found"), meetText("The link may have expired. Check it with the organizer."),
              QStringLiteral("search_off")};
    case MeetFailureCode::unauthorized:
      return {meetText("You need to sign in"), meetText("This meeting is only open to signed-in people at your organization."),
              QStringLiteral("lock")};
    case MeetFailureCode::rateLimited:
      return {meetText("Too many attempts"), meetText("Wait a minute, then ask to join again."),
              QStringLiteral("hourglass_disabled")};
    case MeetFailureCode::timeout:
      return {meetText("Your request expired"), meetText("Nobody admitted you in time. Ask to join again when the host is ready."),
              QStringLiteral("timer_off")};
    // A connect-ahead that timed out also ends here, since connectWhileAway() reports it as
    // network.
    case MeetFailureCode::network:
    case MeetFailureCode::disconnected:
      return {meetText("Lost connection to the meeting"), meetText("Check your internet connection, then ask to join again."),
              QStringLiteral("wifi_off")};
    // Codes without a text of their own land here, such as the mediaUnavailable that
    // connectWhileAway() falls back to.
    default:
      return {meetText("Could not join this meeting"),
              meetText("Something went wrong on the way in. Ask to join again, or contact the organizer."),
              QStringLiteral("error")};
  }
}

MeetWaitingState::MeetWaitingState(MeetWaitingParams params, QObject* parent)
    : QObject(parent), params_(std::move(params)), micOn_(params_.microphoneOn), camOn_(params_.cameraOn) {}

MeetWaitingState::~MeetWaitingState() { dispose(); }

socketio::Scheduler& MeetWaitingState::scheduler() const {
  return params_.scheduler ? *params_.scheduler : socketio::Scheduler::system();
}

QDateTime MeetWaitingState::now() const { return params_.now ? params_.now() : QDateTime::currentDateTimeUtc(); }

void MeetWaitingState::start() {
  // A valid waitingStart_ doubles as the started mark, so a second call neither restarts the clock
  // nor arms a second pair of timers.
  if (disposed_ || waitingStart_.isValid()) return;
  waitingStart_ = now();
  // Each tick arms the next before it runs, so that a tick that stops the timer leaves it stopped.
  // A disposed waiting room arms nothing more.
  struct Chain {
    static void arm(QPointer<MeetWaitingState> self, socketio::Scheduler::Handle* slot, int ms,
                    std::function<void()> tick) {
      *slot = self->scheduler().schedule(std::chrono::milliseconds(ms), [self, slot, ms, tick] {
        // slot points into the object, so self must be checked before arm() writes through it.
        if (!self || self->disposed_) return;
        arm(self, slot, ms, tick);
        tick();
      });
    }
  };
  Chain::arm(this, &pollTimer_, kPollMs, [this] { meetDetach(poll(), this); });
  // The waiting time and the trouble notice stay current while waiting.
  Chain::arm(this, &ticker_, kTickMs, [this] {
    if (!outcome_) Q_EMIT changed();
  });
  // The first request goes out at once instead of one interval later.
  meetDetach(poll(), this);
}

// Zero means no timer is armed, which makes repeated calls harmless: poll() stops the timers on a
// timeout and settle() does so again.
void MeetWaitingState::stopTimers() {
  if (pollTimer_) scheduler().cancel(pollTimer_);
  if (ticker_) scheduler().cancel(ticker_);
  pollTimer_ = 0;
  ticker_ = 0;
}

void MeetWaitingState::dispose() {
  if (disposed_) return;
  // Set before the signal, so that a listener calling dispose() again returns at once.
  disposed_ = true;
  stopTimers();
  Q_EMIT releasePreview();
  // The request stays: only "Cancel and leave" withdraws it.
  if (pendingSession_) meetDetach(closeSession(std::move(pendingSession_)), QCoreApplication::instance());
}

// Only the choice is recorded here; the preview hears changed() and applies it to the running
// device.
void MeetWaitingState::toggleMicrophone() {
  micOn_ = !micOn_;
  Q_EMIT changed();
}

void MeetWaitingState::toggleCamera() {
  camOn_ = !camOn_;
  Q_EMIT changed();
}

QString MeetWaitingState::waitedText() const {
  if (!waitingStart_.isValid()) return {};
  const qint64 seconds = waitingStart_.secsTo(now());
  // Short waits show no text, and minutes round down: 9 seconds gives nothing, 59 gives "59
  // seconds", 60 and 119 both give "1 minute".
  if (seconds < 10) return {};
  if (seconds < 60) return meetText("Waiting for %1 seconds", seconds);
  const qint64 minutes = seconds / 60;
  return meetText(minutes == 1 ? "Waiting for %1 minute" : "Waiting for %1 minutes", minutes);
}

QString MeetWaitingState::waitingLine() const {
  const QString waited = waitedText();
  const QString line = meetText("You'll join automatically as soon as you're admitted.");
  return waited.isEmpty() ? line : waited + QStringLiteral(". ") + line;
}

// Ownership passes to the caller, so dispose() no longer closes the session. The result is null
// when nothing was connected ahead or it was already taken.
std::unique_ptr<MeetRoomSession> MeetWaitingState::takeSession() { return std::move(pendingSession_); }

void MeetWaitingState::emitFailure(const MeetFailure& failure) {
  if (params_.onEvent) params_.onEvent(MeetEvent::failed(params_.meetingId, failure));
}

void MeetWaitingState::settle(MeetFailureCode code) {
  if (disposed_) return;
  stopTimers();
  // The outcome is stored before the signals because the preview reads it while rebuilding and
  // hides its buttons once there is one.
  outcome_ = meetWaitingOutcome(code);
  outcomeCode_ = code;
  Q_EMIT releasePreview();
  Q_EMIT changed();
}

QCoro::Task<void> MeetWaitingState::poll() {
  // A request slower than the interval makes later ticks return here, so requests never overlap
  // and skipped ticks use up no try.
  if (pollInFlight_ || outcome_ || leaving_ || disposed_ || admittedDone_) co_return;
  // The limit is checked before sending. With a limit of 3 and quick answers, requests go out at
  // 0, 1 and 2 intervals and the timeout comes at 3.
  if (tries_ >= kMaxTries) {
    stopTimers();
    emitFailure(MeetFailure{MeetFailureCode::timeout, meetText("Nobody admitted you in time.")});
    settle(MeetFailureCode::timeout);
    co_return;
  }
  ++tries_;
  pollInFlight_ = true;
  QPointer<MeetWaitingState> self(this);
  const auto answer = co_await params_.api.guestToken(params_.meetingId, params_.guestToken);
  if (!self) co_return;
  pollInFlight_ = false;
  // The guest chose to leave, or the page went away: whatever the answer, nothing opens.
  if (leaving_ || disposed_) co_return;
  if (answer.ok()) {
    stopTimers();
    admittedDone_ = true;
    admittedToken_ = answer.value();
    // The preview lets go of the camera and microphone before the room (or a session connected
    // ahead) opens them.
    Q_EMIT releasePreview();
    // A listener to the signal may have disposed of or deleted this object.
    if (!self || disposed_) co_return;
    hiddenAtAdmission_ = params_.pageHidden && params_.pageHidden();
    if (hiddenAtAdmission_) {
      const bool connected = co_await connectWhileAway(answer.value());
      // On false, connectWhileAway() has already settled the failure or the object is gone, so
      // admitted() must not follow.
      if (!self || disposed_ || !connected) co_return;
    }
    Q_EMIT admitted();
    co_return;
  }
  if (const MeetFailure* failure = answer.failure()) {
    if (failure->code == MeetFailureCode::notAdmitted) {
      // The host has not decided yet.
      if (troubleCount_ != 0) {
        troubleCount_ = 0;
        Q_EMIT changed();
      }
      co_return;
    }
    settle(failure->code);
    co_return;
  }
  // Neither a token nor a failure came back. The wait goes on and the next tick asks again, though
  // this try still counts towards the limit.
  log(QStringLiteral("waiting room: unreadable answer: %1").arg(answer.errorText()));
  ++troubleCount_;
  Q_EMIT changed();
}

QCoro::Task<bool> MeetWaitingState::connectWhileAway(MeetToken token) {
  // Without a connector the admission still goes ahead, just with no session to take.
  if (!params_.connectAhead) co_return true;
  QPointer<MeetWaitingState> self(this);
  MeetConnectedAhead ahead = co_await params_.connectAhead(token, kConnectAheadLimitMs);
  // A session that arrives after the page has gone has no taker, so it is closed under the
  // application object, which outlives this one.
  if (!self || disposed_) {
    if (ahead.session) meetDetach(closeSession(std::move(ahead.session)), QCoreApplication::instance());
    co_return false;
  }
  if (!ahead.session) {
    // A timeout takes precedence over a reported failure, and the generic media failure is used
    // only when neither is given.
    MeetFailure failure = ahead.timedOut ? MeetFailure{MeetFailureCode::network, meetText("Timed out joining the meeting.")}
                          : ahead.failure ? *ahead.failure
                                          : MeetFailure{MeetFailureCode::mediaUnavailable,
                                                        meetText("Could not join the media session.")};
    emitFailure(failure);
    // The admission is undone before settle() signals, so listeners see a failed wait without a
    // leftover token.
    admittedDone_ = false;
    admittedToken_.reset();
    settle(failure.code);
    co_return false;
  }
  pendingSession_ = std::move(ahead.session);
  if (params_.soundPlayer) params_.soundPlayer->play(MeetSound::participantJoined);
  co_return true;
}

QCoro::Task<void> MeetWaitingState::leave() {
  if (leaving_) co_return;
  // Before anything is awaited: an admission answered from now on opens nothing.
  leaving_ = true;
  stopTimers();
  QPointer<MeetWaitingState> self(this);
  Q_EMIT releasePreview();
  if (!self) co_return;
  Q_EMIT changed();
  if (!left_) {
    left_ = true;
    const auto answer = co_await params_.api.cancelJoin(params_.meetingId, params_.guestToken);
    // A failed withdrawal is only logged, so the guest can leave even without a connection.
    if (!answer.ok()) log(QStringLiteral("join request not withdrawn: %1").arg(answer.errorText()));
  }
  if (self && !disposed_) Q_EMIT closeRequested();
}

void MeetWaitingState::backToLobby() {
  // Works only once the wait has ended; before that, leave() is the way out because it also
  // withdraws the request.
  if (!outcome_) return;
  Q_EMIT closeRequested();
}

}  // namespace tesmo::meet
