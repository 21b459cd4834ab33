/*
 * Holds what the meetings home knows and does, without drawing it: starting, joining, rejoining
 * and ending meetings, and keeping the running, waiting and recent lists fresh. The setters and
 * coroutines change fields and emit changed(), on which a view reads them again. start() applies
 * the launch request and arms the repeating loads; dispose() cancels the timers. Each coroutine
 * may wake after the home is gone, so it looks at a QPointer, or waits through meetGuarded, before
 * touching members again. Generation counters keep late look-ups, lists and counts from replacing
 * newer ones.
 */
#include "tesmo_meet/src/home/meet_home_state.h"

#include <QPointer>
#include <QRegularExpression>
#include <exception>

#include "platform/log.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

const platform::Logger log(QStringLiteral("Tesmo Meet"));

QString errorOf(const std::exception_ptr& error) { return meetHomeErrorText(error); }

}  // namespace

// ----- the backend over the API service -----

QCoro::Task<MeetResult<CreatedMeeting>> MeetApiHomeBackend::createRoom(std::optional<QString> title, QString meetType,
                                                                       std::optional<QString> externalReference,
                                                                       std::optional<MeetMediaPolicy> policy) {
  // Awaited here instead of handing the task on: arguments taken by value live in this coroutine's
  // frame until the service has answered. The same holds for the forwarding methods below.
  co_return co_await api_.createRoom(std::move(title), std::move(meetType), std::move(externalReference), std::move(policy));
}
QCoro::Task<MeetResult<MeetToken>> MeetApiHomeBackend::hostToken(QString meetingId) {
  co_return co_await api_.hostToken(meetingId);
}
QCoro::Task<MeetResult<RoomLookup>> MeetApiHomeBackend::lookupRoom(QString meetingId) {
  co_return co_await api_.lookupRoom(meetingId);
}
QCoro::Task<MeetResult<JoinRequestResult>> MeetApiHomeBackend::requestJoin(QString meetingId, QString name, QString email) {
  co_return co_await api_.requestJoin(meetingId, name, email);
}
QCoro::Task<MeetResult<QList<ActiveMeeting>>> MeetApiHomeBackend::activeMeetings() {
  co_return co_await api_.activeMeetings();
}
QCoro::Task<MeetResult<MeetDone>> MeetApiHomeBackend::endMeeting(QString meetingId) {
  co_return co_await api_.endMeeting(meetingId);
}
QCoro::Task<MeetResult<QList<MeetCollaborationHistoryEntry>>> MeetApiHomeBackend::collaborationHistory() {
  co_return co_await api_.collaborationHistory();
}
QCoro::Task<MeetResult<QList<WaitingGuest>>> MeetApiHomeBackend::waitingList(MeetHostAuth auth, QString meetingId) {
  co_return co_await api_.waitingList(auth, meetingId);
}

// ----- the home -----

MeetHomeState::MeetHomeState(MeetHomeConfig config, MeetHomeHost* host, MeetHomeClock clock, QObject* parent)
    : QObject(parent), config_(std::move(config)), host_(host), clock_(std::move(clock)) {
  mode_ = canHost() ? MeetHomeMode::start : MeetHomeMode::join;
  // These only prefill the fields. When a name or email is needed later, a non-blank value of the
  // identity still goes before the typed one.
  if (config_.identity) {
    name_ = config_.identity->displayName.trimmed();
    email_ = config_.identity->email.trimmed();
  }
}

// dispose() returns at once the second time, so an owner may have called it earlier.
MeetHomeState::~MeetHomeState() { dispose(); }

socketio::Scheduler& MeetHomeState::scheduler() const {
  return clock_.scheduler ? *clock_.scheduler : socketio::Scheduler::system();
}

// Brought to UTC like the server times it is measured against. An injected clock goes before the
// system's.
QDateTime MeetHomeState::now() const { return clock_.now ? clock_.now().toUTC() : QDateTime::currentDateTimeUtc(); }

// Repeats a tick by chaining single timers; the first one comes after a full interval, so callers
// that want data at once schedule a separate load. The slot's address is kept between ticks, so it
// must be a member of this home and not a local variable.
void MeetHomeState::every(socketio::Scheduler::Handle& slot, int ms, std::function<void()> tick) {
  cancel(slot);
  // One tick at a time: each tick arms the next before it runs, so that a tick that cancels the
  // timer leaves it cancelled. A disposed home arms nothing more.
  struct Chain {
    static void arm(QPointer<MeetHomeState> self, socketio::Scheduler::Handle* slot, int ms, std::function<void()> tick) {
      *slot = self->scheduler().schedule(std::chrono::milliseconds(ms), [self, slot, ms, tick] {
        // Tested before the slot is touched, because the slot dies with the home. Returning here
        // also ends the chain, as nothing arms the next tick.
        if (!self || !self->shown()) return;
        arm(self, slot, ms, tick);
        tick();
      });
    }
  };
  Chain::arm(this, &slot, ms, std::move(tick));
}

// A slot of 0 means no timer, so cancelling twice or before the first arming does no harm.
void MeetHomeState::cancel(socketio::Scheduler::Handle& slot) {
  if (slot) scheduler().cancel(slot);
  slot = 0;
}

// Takes effect once, and not after dispose(). Before it runs, setLaunchRequest() merely stores its
// request, and the stored one is applied here.
void MeetHomeState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  applyLaunchRequest();
  configureActiveMeetingRefresh();
  configureWaitingAheadRefresh();
}

// Stops the timers, not the requests already under way; their coroutines find out when they wake.
// The flag is set first and changed() is not emitted.
void MeetHomeState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  cancel(lookupDebounce_);
  cancel(activeTimer_);
  cancel(waitingTimer_);
  cancel(awaitingHostTimer_);
  awaitingHostCode_.reset();
}

void MeetHomeState::setLaunchRequest(const MeetLaunchRequest& request) {
  // The same request given again is ignored, so it neither resets the fields nor runs a second
  // automatic start or join.
  if (request == config_.launchRequest) return;
  config_.launchRequest = request;
  if (!started_ || disposed_) return;
  applyLaunchRequest();
  waitingAhead_.reset();
  // A count still being fetched belongs to the old request's reference; raising the generation
  // makes loadWaitingAhead() drop it.
  ++waitingGeneration_;
  configureWaitingAheadRefresh();
  Q_EMIT changed();
}

void MeetHomeState::setMode(MeetHomeMode mode) {
  if (busy_ || mode_ == mode) return;
  mode_ = mode;
  Q_EMIT changed();
}

// Stores a field the view shows; true when it changed (the view is told).
template <typename T>
bool MeetHomeState::assign(T& field, const T& value) {
  // Silence on an equal value matters when a view writes its own text back while handling
  // changed(): the second call ends here instead of going round.
  if (field == value) return false;
  field = value;
  Q_EMIT changed();
  return true;
}

void MeetHomeState::setTitleText(const QString& text) { assign(title_, text); }
void MeetHomeState::setNameText(const QString& text) {
  // The error goes away as soon as the text really differs; setting the same text again leaves it
  // in place.
  if (name_ != text) clearFieldError(MeetHomeField::name);
  assign(name_, text);
}
void MeetHomeState::setEmailText(const QString& text) {
  if (email_ != text) clearFieldError(MeetHomeField::email);
  assign(email_, text);
}

void MeetHomeState::setFieldError(MeetHomeField field, const QString& text) {
  // There is room for one error at a time, so a new one replaces an error shown at another field.
  assign(fieldError_, std::optional<MeetHomeFieldError>(MeetHomeFieldError{field, text}));
}

void MeetHomeState::clearFieldError(MeetHomeField field) {
  if (fieldError_ && fieldError_->field == field) assign(fieldError_, std::optional<MeetHomeFieldError>());
}
void MeetHomeState::setMicrophoneOn(bool on) { assign(micOn_, on); }
void MeetHomeState::setCameraOn(bool on) { assign(camOn_, on); }

void MeetHomeState::setLinkText(const QString& text) {
  if (link_ == text) return;
  link_ = text;
  // Reset directly, without a signal of its own: scheduleLookup() may already emit changed(), and
  // by then the old error has to be gone.
  if (fieldError_ && fieldError_->field == MeetHomeField::link) fieldError_.reset();
  scheduleLookup();
  Q_EMIT changed();
}

void MeetHomeState::setPolicy(const MeetMediaPolicy& policy) {
  // Refused while busy because startMeeting() reads the policy after waiting for the sign-in; a
  // change in between would slip into the meeting being created.
  if (busy_) return;
  policy_ = policy;
  Q_EMIT changed();
}

// The identity's name comes first, then the typed one, then "You". The last is for showing;
// resolveGuestIdentity() does not accept it and asks for a name.
QString MeetHomeState::displayName() const {
  if (config_.identity && !config_.identity->displayName.trimmed().isEmpty()) return config_.identity->displayName.trimmed();
  if (!name_.trimmed().isEmpty()) return name_.trimmed();
  return meetText("You");
}

// Without an identity's email the seed is the shown name; the email typed into the field is not
// used.
QString MeetHomeState::lobbyAvatarSeed() const {
  if (config_.identity && !config_.identity->email.trimmed().isEmpty()) return config_.identity->email.trimmed();
  return displayName();
}

QString MeetHomeState::lobbyAvatarUrl() const { return config_.identity ? config_.identity->avatarUrl.trimmed() : QString(); }

void MeetHomeState::toast(const QString& text) {
  if (!shown() || !host_) return;
  host_->toast(text);
}

void MeetHomeState::applyLaunchRequest() {
  // Copied before the events go out, so a listener that sets another launch request meanwhile does
  // not alter what is applied below.
  const MeetLaunchRequest request = config_.launchRequest;
  auto shared = std::make_shared<const MeetLaunchRequest>(request);
  if (config_.onEvent) config_.onEvent(MeetEvent::launched(shared));
  if (config_.client) config_.client->emitEvent(MeetEvent::launched(shared));
  // A plain home request is announced like the others but leaves mode, fields and policy as they
  // are.
  if (request.kind == MeetLaunchKind::home) return;
  if (request.kind == MeetLaunchKind::join) {
    mode_ = MeetHomeMode::join;
    setLinkText(request.link.value_or(QString()));
  } else {
    mode_ = MeetHomeMode::start;
    title_ = request.title.value_or(QString());
    // A request without a policy keeps the one chosen so far, while a missing title clears the
    // title field.
    if (request.policy) policy_ = *request.policy;
  }
  Q_EMIT changed();
  if (!request.autoRun) return;
  // After the current turn of the event loop, so that the page exists.
  QPointer<MeetHomeState> self(this);
  // Only the kind travels with the timer; the join or start reads the link, title and policy as
  // they stand when it runs. Busy is tested again because the user may have begun something in the
  // meantime.
  scheduler().schedule(std::chrono::milliseconds(0), [self, kind = request.kind] {
    if (!self || !self->shown() || self->busy_) return;
    if (kind == MeetLaunchKind::join)
      meetDetach(self->joinMeeting(), self.data());
    else
      meetDetach(self->startMeeting(), self.data());
  });
}

// loadWaitingAhead() reads the external reference without testing it and relies on this check for
// its presence.
bool MeetHomeState::canCountWaiting() const {
  const auto& r = config_.launchRequest;
  return canHost() && r.kind == MeetLaunchKind::start && r.externalReference && !r.externalReference->isEmpty();
}

// One supported kind of meeting content is enough to offer the history.
bool MeetHomeState::historyEnabled() const {
  if (!canHost()) return false;
  for (const char* name : {"chat", "whiteboard", "meetingRecording", "meetingTranscription", "meetingSummary", "meetingReviews"})
    if (supports(QString::fromLatin1(name))) return true;
  return false;
}

QString MeetHomeState::startFailedText(const QString& error) {
  return meetText("Could not start the meeting. %1").arg(error);
}

QString MeetHomeState::joinFailedText(const QString& error) {
  return meetText("Could not join the meeting. %1").arg(error);
}

// ----- start -----

QCoro::Task<void> MeetHomeState::startMeeting() {
  // Goes from sign-in to new room to host token to the room page, each step needing the one
  // before. busy_ is set before the first wait, which keeps a second click, or a join, from
  // running beside it.
  if (!canHost() || busy_ || disposed_) co_return;
  QPointer<MeetHomeState> self(this);
  busy_ = true;
  Q_EMIT changed();
  try {
    const std::optional<MeetHostAuth> auth = co_await config_.hostAuth();
    if (!self || !shown()) co_return;
    if (!auth) {
      toast(meetText("Sign in to start a meeting."));
    } else {
      QString meetType = QStringLiteral("instant");
      std::optional<QString> reference;
      if (config_.launchRequest.kind == MeetLaunchKind::start) {
        meetType = config_.launchRequest.meetType;
        reference = config_.launchRequest.externalReference;
      }
      std::optional<MeetMediaPolicy> policy;
      // A policy equal to the default is left out, and so is one the server has no support for;
      // createRoom() then gets no policy at all.
      if (supports(QStringLiteral("hostPrivacyControls")) && !(policy_ == MeetMediaPolicy())) policy = policy_;
      const QString title = title_.trimmed();
      const auto created = co_await config_.backend->createRoom(title.isEmpty() ? std::nullopt : std::optional<QString>(title),
                                                               meetType, reference, policy);
      if (!self || !shown()) co_return;
      // Stays empty when the room could not be created. The tests below ask created first and
      // reach into token only after a successful creation.
      std::optional<MeetResult<MeetToken>> token;
      if (created.ok()) {
        token = co_await config_.backend->hostToken(created->meetingId);
        if (!self || !shown()) co_return;
      }
      const MeetFailure* failure = created.ok() ? token->failure() : created.failure();
      // A failure() brings a message fit to be shown as it stands, with a text of its own for a
      // rejected session. Other errors are logged and wrapped in a general sentence.
      if (failure) {
        toast(failure->code == MeetFailureCode::unauthorized ? meetText("The meeting server rejected your session.")
                                                              : failure->message);
      } else if (!created.ok() || !token->ok()) {
        const QString error = created.ok() ? token->errorText() : created.errorText();
        log(QStringLiteral("start failed: %1").arg(error));
        toast(startFailedText(error));
      } else {
        const QString meetingId = created->meetingId;
        // Detached, so that a slow or refused clipboard does not hold up the opening of the room.
        meetDetach(copyLinkQuietly(meetingId), this);
        MeetHomeRoomRequest request{meetingId, title.isEmpty() ? std::nullopt : std::optional<QString>(title),
                                    token->value(), *auth, micOn_, camOn_};
        MeetHomeHost* host = host_;
        // Lasts as long as the host's task does, so busy_ stays set for that time and is cleared
        // at the end of this method.
        co_await openRoomRoute([host, request]() { return host->openRoom(request); });
      }
    }
  } catch (...) {
    // Also catches what openRoomRoute() throws again after its clean-up, so a room that fails to
    // open is told like a failed start.
    const QString error = errorOf(std::current_exception());
    log(QStringLiteral("start failed: %1").arg(error));
    if (self) toast(startFailedText(error));
  }
  if (self && shown()) {
    busy_ = false;
    Q_EMIT changed();
  }
}

// Both outcomes end in a toast: a refused write, a thrown error or a missing host lead to the text
// that points to the participants panel.
QCoro::Task<void> MeetHomeState::copyLinkQuietly(QString meetingId) {
  QPointer<MeetHomeState> self(this);
  const QString link = config_.backend->meetLink(meetingId);
  bool written = false;
  try {
    written = host_ && co_await host_->writeClipboard(link);
  } catch (...) {
    written = false;
  }
  if (!self) co_return;
  if (written) {
    toast(meetText("Meeting link copied to clipboard."));
  } else {
    log(QStringLiteral("clipboard write refused"));
    toast(meetText("Meeting ready — share the invite from the participants panel."));
  }
}

QCoro::Task<void> MeetHomeState::openRoomRoute(std::function<QCoro::Task<void>()> open) {
  QPointer<MeetHomeState> self(this);
  // While this is set the list timers keep ticking but load nothing, and loadActiveMeetings() and
  // loadWaitingAhead() return at once.
  roomOpen_ = true;
  stopAwaitingHost();
  Q_EMIT changed();
  std::exception_ptr error;
  try {
    co_await open();
  } catch (...) {
    // Kept rather than passed on at once, because the flag must be lowered and the lists loaded
    // again whether or not the room opened well.
    error = std::current_exception();
  }
  if (!self) co_return;
  // Has to come before the reload below, which would return at once with the flag still set.
  roomOpen_ = false;
  Q_EMIT changed();
  if (shown()) {
    meetDetach(loadActiveMeetings(false), this);
    // The history is loaded again only if it was loaded before; otherwise leaving a room would
    // fetch a list nobody has asked for.
    if (historyLoaded_) meetDetach(loadHistory(), this);
  }
  // Thrown last, for the caller's own catch to log and show.
  if (error) std::rethrow_exception(error);
}

// ----- join -----

std::optional<std::pair<QString, QString>> MeetHomeState::resolveGuestIdentity() {
  // Name and email are settled separately: an identity with a name but a blank email takes its
  // name from there and the email from the field.
  QString name = config_.identity ? config_.identity->displayName.trimmed() : QString();
  if (name.isEmpty()) name = name_.trimmed();
  QString email = config_.identity ? config_.identity->email.trimmed() : QString();
  if (email.isEmpty()) email = email_.trimmed();
  // Said next to the field (scrolled into view), where the user looks.
  if (name.isEmpty()) {
    setFieldError(MeetHomeField::name, meetText("Enter your name first."));
    return std::nullopt;
  }
  static const QRegularExpression kEmail(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  if (!kEmail.match(email).hasMatch()) {
    setFieldError(MeetHomeField::email, meetText("Enter a valid email address."));
    return std::nullopt;
  }
  // The email is first and the name second; joinMeeting() takes them apart in that order.
  return std::make_pair(email, name);
}

// Looks the code up and takes one of four ways: wait for a meeting that has not started, enter
// one's own as host, ask to join as a guest, or say that it ended or was not found. A given code
// goes before the link field.
QCoro::Task<void> MeetHomeState::joinMeeting(std::optional<QString> givenCode) {
  if (busy_ || disposed_) co_return;
  const std::optional<QString> code = givenCode ? givenCode : MeetConfig::parseMeetingInput(link_);
  if (!code) {
    setFieldError(MeetHomeField::link, meetText("Paste a meeting link or code."));
    co_return;
  }
  // Settled before anything is sent, so a missing name or email is shown at its field without a
  // request.
  const auto identity = resolveGuestIdentity();
  if (!identity) co_return;
  QPointer<MeetHomeState> self(this);
  busy_ = true;
  Q_EMIT changed();
  try {
    const auto looked = co_await config_.backend->lookupRoom(*code);
    if (!self || !shown()) co_return;
    if (!looked.ok()) {
      if (const MeetFailure* f = looked.failure())
        toast(f->message);
      else {
        log(QStringLiteral("join failed: %1").arg(looked.errorText()));
        toast(joinFailedText(looked.errorText()));
      }
    } else if (looked->exists && looked->status == QStringLiteral("not_started")) {
      lookup_ = looked.value();
      lookupCode_ = *code;
      // Raised so that a look-up of the link field still under way cannot put an older answer over
      // this one.
      ++lookupGeneration_;
      recordServerSkew(looked.value());
      startAwaitingHost(*code);
    } else if (looked->joinable()) {
      stopAwaitingHost();
      // Where the server names no meeting id, the code itself serves as the id.
      const QString meetingId = looked->meetingId.value_or(*code);
      // The user's own running meeting: in as its host, with the lobby's choices (a meeting
      // that has not started is waited for above, never started from here).
      if (const std::optional<MeetHostAuth> own = co_await ownRunningMeetingAuth(meetingId, *code)) {
        if (!self || !shown()) co_return;
        const auto token = co_await config_.backend->hostToken(meetingId);
        if (!self || !shown()) co_return;
        if (!token.ok()) {
          if (const MeetFailure* f = token.failure())
            toast(f->message);
          else {
            log(QStringLiteral("join failed: %1").arg(token.errorText()));
            toast(joinFailedText(token.errorText()));
          }
        } else {
          MeetHomeRoomRequest request{meetingId, looked->title, token.value(), *own, micOn_, camOn_};
          MeetHomeHost* host = host_;
          co_await openRoomRoute([host, request]() { return host->openRoom(request); });
        }
        // This branch returns from inside the try and never reaches the end of the method, so it
        // has to clear busy_ itself.
        if (self && shown()) {
          busy_ = false;
          Q_EMIT changed();
        }
        co_return;
      }
      if (!self || !shown()) co_return;
      const auto joined = co_await config_.backend->requestJoin(meetingId, identity->second, identity->first);
      if (!self || !shown()) co_return;
      if (!joined.ok()) {
        if (const MeetFailure* f = joined.failure())
          toast(f->message);
        else {
          log(QStringLiteral("join failed: %1").arg(joined.errorText()));
          toast(joinFailedText(joined.errorText()));
        }
      } else {
        MeetHomeWaitingRequest request;
        request.meetingId = meetingId;
        request.title = looked->title;
        request.guestToken = joined->guestToken;
        request.displayName = identity->second;
        request.avatarSeed = lobbyAvatarSeed();
        request.avatarUrl = lobbyAvatarUrl();
        request.microphoneOn = micOn_;
        request.cameraOn = camOn_;
        if (looked->lobby && looked->lobby->hasContent()) {
          request.lobby = looked->lobby;
          request.lobbyCode = *code;
        }
        // Prefers the server time of this very answer; without one, the skew recorded by an
        // earlier look-up is passed on.
        request.serverSkewMs = looked->serverTime ? now().msecsTo(looked->serverTime->toUTC()) : serverSkewMs_;
        MeetHomeHost* host = host_;
        co_await openRoomRoute([host, request]() { return host->openWaitingRoom(request); });
      }
    } else {
      lookup_ = looked.value();
      lookupCode_ = *code;
      ++lookupGeneration_;
      // Reached when the meeting neither waits for its start nor can be joined: an existing one is
      // told as ended, the rest as not found.
      toast(looked->exists ? meetText("This meeting has already ended.")
                           : meetText("Meeting not found — check the link."));
    }
  } catch (...) {
    const QString error = errorOf(std::current_exception());
    log(QStringLiteral("join failed: %1").arg(error));
    if (self) toast(joinFailedText(error));
  }
  if (self && shown()) {
    busy_ = false;
    Q_EMIT changed();
  }
}

// Gives the host's credentials if the meeting is among the user's running ones. A missing
// callback, a failed list or no match all give nullopt, and the caller then goes on as a guest, so
// a failure here does not stop the join.
QCoro::Task<std::optional<MeetHostAuth>> MeetHomeState::ownRunningMeetingAuth(QString meetingId, QString code) {
  if (!config_.ownMeetingAuth) co_return std::nullopt;
  const auto hidden = [this] { return !shown(); };
  const auto active = co_await meetGuarded(this, config_.backend->activeMeetings(), hidden);
  if (!active || !active->ok()) co_return std::nullopt;
  // The code may be a meeting id or a meeting code, so it is compared with both, besides the id
  // from the look-up.
  bool mine = false;
  for (const ActiveMeeting& m : active->value())
    if (m.meetingId == meetingId || m.meetingId == code || m.meetingCode == code) mine = true;
  if (!mine) co_return std::nullopt;
  const auto auth = co_await meetGuarded(this, config_.ownMeetingAuth(), hidden);
  if (!auth) co_return std::nullopt;
  co_return *auth;
}

// Replaces an earlier wait, whose timer is cancelled first. The first poll comes after one
// interval, which suits the caller: it has just looked the code up.
void MeetHomeState::startAwaitingHost(const QString& code) {
  cancel(awaitingHostTimer_);
  awaitingHostCode_ = code;
  QPointer<MeetHomeState> self(this);
  every(awaitingHostTimer_, kAwaitingHostPollMs, [self, code] {
    if (self) meetDetach(self->pollAwaitingHost(code), self.data());
  });
  Q_EMIT changed();
}

void MeetHomeState::stopAwaitingHost() {
  cancel(awaitingHostTimer_);
  // Emits changed() only if there was a wait to end, so callers may call it without asking first.
  if (awaitingHostCode_) {
    awaitingHostCode_.reset();
    Q_EMIT changed();
  }
}

// The code names the wait this poll belongs to. It is compared before the request and again when
// the answer arrives, so an answer for a wait that was ended or replaced is dropped.
QCoro::Task<void> MeetHomeState::pollAwaitingHost(QString code) {
  if (!shown() || busy_ || awaitingHostCode_ != code) co_return;
  const auto answer = co_await meetGuarded(this, config_.backend->lookupRoom(code),
                                           [this, code] { return !shown() || awaitingHostCode_ != code; });
  if (!answer) co_return;
  if (!answer->ok()) co_return;  // the next tick tries again
  const RoomLookup looked = answer->value();
  lookup_ = looked;
  lookupCode_ = code;
  ++lookupGeneration_;
  // Still not started: the skew is refreshed and the wait goes on with its timer untouched.
  if (looked.exists && looked.status == QStringLiteral("not_started")) {
    recordServerSkew(looked);
    Q_EMIT changed();
    co_return;
  }
  // Ended before joining, so that no tick is left over. Should the look-up inside joinMeeting()
  // again find the meeting not started, it begins a new wait.
  stopAwaitingHost();
  Q_EMIT changed();
  // The code that was polled, whatever the field holds by now.
  if (looked.joinable()) co_await joinMeeting(code);
}

// The skew is server time minus local time, in milliseconds: a local 12:00:00 against a server's
// 12:00:05 gives 5000. An answer without a server time keeps the former value.
void MeetHomeState::recordServerSkew(const RoomLookup& lookup) {
  if (!lookup.serverTime) return;
  serverSkewMs_ = now().msecsTo(lookup.serverTime->toUTC());
}

// ----- look-up of the link field -----

void MeetHomeState::scheduleLookup() {
  const auto code = MeetConfig::parseMeetingInput(link_);
  if (!code) {
    cancel(lookupDebounce_);
    // An answer still on its way belongs to text that is gone.
    ++lookupGeneration_;
    // Signals only if an answer was there to drop; typing on in an unreadable link stays quiet.
    if (lookup_ || lookupCode_) {
      lookup_.reset();
      lookupCode_.reset();
      Q_EMIT changed();
    }
    return;
  }
  if (code == lookupCode_) return;
  // Each new code restarts the delay, so a quick run of edits leads to one look-up, after the last
  // of them.
  cancel(lookupDebounce_);
  QPointer<MeetHomeState> self(this);
  lookupDebounce_ = scheduler().schedule(std::chrono::milliseconds(kLookupDebounceMs), [self, code = *code] {
    if (!self) return;
    // The timer has fired, so its handle is spent; it is zeroed so that a later cancel() does not
    // use it.
    self->lookupDebounce_ = 0;
    meetDetach(self->runLookup(code), self.data());
  });
}

QCoro::Task<void> MeetHomeState::runLookup(QString code) {
  if (!shown() || lookupBusy_) co_return;
  // Example: this run takes number 4 and the field is emptied while it waits, which makes the
  // counter 5. The answer for 4 is then not stored, though the busy flag is still cleared.
  const quint64 generation = ++lookupGeneration_;
  lookupBusy_ = true;
  Q_EMIT changed();
  const auto looked = co_await meetGuarded(this, config_.backend->lookupRoom(code));
  // No answer means the guard gave up and the home may be gone, so no member is touched, not even
  // the flag.
  if (!looked) co_return;
  lookupBusy_ = false;
  if (!shown()) co_return;
  if (!looked->ok()) {
    log(QStringLiteral("lookup failed (%1)").arg(looked->errorText()));
  } else if (generation == lookupGeneration_) {
    lookup_ = looked->value();
    lookupCode_ = code;
    recordServerSkew(looked->value());
  }
  Q_EMIT changed();
}

// ----- running meetings -----

void MeetHomeState::configureActiveMeetingRefresh() {
  cancel(activeTimer_);
  if (!activeMeetingsEnabled()) return;
  QPointer<MeetHomeState> self(this);
  // The first load comes right after the current turn and shows itself as loading; the repeated
  // ones below refresh quietly.
  scheduler().schedule(std::chrono::milliseconds(0), [self] {
    if (self && self->shown()) meetDetach(self->loadActiveMeetings(true), self.data());
  });
  every(activeTimer_, kActiveRefreshMs, [self] {
    if (self && !self->roomOpen_) meetDetach(self->loadActiveMeetings(false), self.data());
  });
}

QCoro::Task<void> MeetHomeState::loadActiveMeetings(bool showLoading) {
  if (!activeMeetingsEnabled() || roomOpen_ || activeMeetingsLoading_ || disposed_) co_return;
  QPointer<MeetHomeState> self(this);
  const quint64 generation = ++activeGeneration_;
  activeMeetingsLoading_ = true;
  // A quiet refresh of a list already loaded does not announce its beginning, so the view is not
  // told to show loading each time.
  if (showLoading || !activeMeetingsLoaded_) Q_EMIT changed();
  try {
    const auto auth = co_await config_.hostAuth();
    // Without a sign-in nothing is fetched and no error is set; the flag is simply lowered at the
    // end.
    if (self && shown() && auth) {
      const auto loaded = co_await config_.backend->activeMeetings();
      if (self && shown() && generation == activeGeneration_) {
        if (loaded.ok()) {
          const QDateTime at = now();
          QHash<QString, MeetEvent> timers;
          for (const ActiveMeeting& m : loaded.value()) {
            if (!m.startedAt) continue;
            // The running time is measured between two server times, so a wrong local clock does
            // not spoil it: started 10:00:00, server now 10:05:00 gives 300000 ms as of the local
            // moment "at". A start after the server's time counts as 0.
            const QDateTime server = m.serverTime ? m.serverTime->toUTC() : at;
            timers.insert(m.meetingId, MeetEvent::timer(m.meetingId, std::max<qint64>(0, m.startedAt->msecsTo(server)), at));
          }
          // List and timers are replaced together and the error cleared. A failed load touches
          // neither, so the last good list stays beside the error.
          activeMeetings_ = loaded.value();
          activeTimers_ = timers;
          activeMeetingsError_.reset();
        } else if (const MeetFailure* f = loaded.failure()) {
          activeMeetingsError_ = *f;
        } else {
          activeMeetingsError_ = MeetFailure::network(loaded.errorText());
        }
        activeMeetingsLoaded_ = true;
      }
    }
  } catch (...) {
    if (self && shown()) {
      activeMeetingsError_ = MeetFailure::network(errorOf(std::current_exception()));
      activeMeetingsLoaded_ = true;
    }
  }
  // A load overtaken by an end leaves the flag to the newer one.
  if (!self || generation != activeGeneration_) co_return;
  activeMeetingsLoading_ = false;
  if (shown()) Q_EMIT changed();
}

// Kept apart from busy_: the stored id bars a second rejoin and tells which meeting is being
// entered, until the room's task has ended.
QCoro::Task<void> MeetHomeState::rejoinMeeting(ActiveMeeting meeting) {
  if (!canHost() || rejoiningMeetingId_ || disposed_) co_return;
  QPointer<MeetHomeState> self(this);
  rejoiningMeetingId_ = meeting.meetingId;
  Q_EMIT changed();
  try {
    const auto auth = co_await config_.hostAuth();
    if (!self || !shown()) co_return;
    if (!auth) {
      toast(meetText("Sign in to rejoin the meeting."));
    } else {
      const auto token = co_await config_.backend->hostToken(meeting.meetingId);
      if (!self || !shown()) co_return;
      if (!token.ok()) {
        if (const MeetFailure* f = token.failure())
          toast(f->message);
        else {
          log(QStringLiteral("rejoin failed: %1").arg(token.errorText()));
          toast(meetText("Could not rejoin the meeting."));
        }
      } else {
        const QString title = meeting.title.trimmed();
        MeetHomeRoomRequest request{meeting.meetingId, title.isEmpty() ? std::nullopt : std::optional<QString>(title),
                                    token.value(), *auth, micOn_, camOn_};
        MeetHomeHost* host = host_;
        co_await openRoomRoute([host, request]() { return host->openRoom(request); });
      }
    }
  } catch (...) {
    log(QStringLiteral("rejoin failed: %1").arg(errorOf(std::current_exception())));
    if (self) toast(meetText("Could not rejoin the meeting."));
  }
  if (self && shown()) {
    rejoiningMeetingId_.reset();
    Q_EMIT changed();
  }
}

QString MeetHomeState::endConfirmationText(const ActiveMeeting& meeting) {
  // A meeting without a title is named by its code.
  const QString name = meeting.title.trimmed().isEmpty() ? meeting.meetingCode : meeting.title.trimmed();
  const int n = meeting.participantCount;
  // With someone inside, the number is told too: one person gives "1 person will be disconnected",
  // three give "3 people". An empty meeting gets the shorter sentence.
  if (n > 0) {
    return meetText("\"%1\" will close for everyone.").arg(name) + QLatin1Char(' ') +
           meetText(n == 1 ? "%1 person will be disconnected, and the link will stop working."
                           : "%1 people will be disconnected, and the link will stop working.",
                    n) +
           QLatin1Char(' ') + meetText("This cannot be undone.");
  }
  return meetText("\"%1\" will close and its link will stop working. This cannot be undone.").arg(name);
}

QCoro::Task<void> MeetHomeState::endMeeting(ActiveMeeting meeting) {
  if (!canHost() || endingMeetingId_ || disposed_ || !host_) co_return;
  QPointer<MeetHomeState> self(this);
  try {
    const auto answer = co_await host_->confirmEnd(meetText("End this meeting?"), endConfirmationText(meeting));
    // Anything but a clear yes leaves the meeting alone; the id is set after this, so a declined
    // question leaves no mark on the list.
    if (!self || !shown() || answer != true) co_return;
    endingMeetingId_ = meeting.meetingId;
    Q_EMIT changed();
    const auto auth = co_await config_.hostAuth();
    if (!self || !shown()) co_return;
    if (!auth) {
      toast(meetText("Sign in to end the meeting."));
    } else {
      const auto ended = co_await config_.backend->endMeeting(meeting.meetingId);
      if (!self || !shown()) co_return;
      if (ended.ok()) {
        // Taken out at once, so the meeting disappears before the fresh list has arrived.
        activeMeetings_.removeIf([&](const ActiveMeeting& m) { return m.meetingId == meeting.meetingId; });
        activeTimers_.remove(meeting.meetingId);
        // A list load that started before the end must not bring the meeting back.
        ++activeGeneration_;
        // The overtaken load no longer lowers this flag, as its generation is old. Left set, it
        // would make the load started below return at once.
        activeMeetingsLoading_ = false;
        toast(meetText("Meeting ended."));
        meetDetach(loadActiveMeetings(false), this);
      } else if (const MeetFailure* f = ended.failure()) {
        toast(f->message);
      } else {
        log(QStringLiteral("end meeting failed: %1").arg(ended.errorText()));
        toast(meetText("Could not end the meeting."));
      }
    }
  } catch (...) {
    log(QStringLiteral("end meeting failed: %1").arg(errorOf(std::current_exception())));
    if (self) toast(meetText("Could not end the meeting."));
  }
  if (self && shown()) {
    endingMeetingId_.reset();
    Q_EMIT changed();
  }
}

QCoro::Task<void> MeetHomeState::copyActiveMeetingLink(ActiveMeeting meeting) {
  // The server's own join link goes first; the link built from the id stands in when there is
  // none.
  const QString link = meeting.joinUrl.isEmpty() ? config_.backend->meetLink(meeting.meetingId) : meeting.joinUrl;
  QPointer<MeetHomeState> self(this);
  bool written = false;
  try {
    written = host_ && co_await host_->writeClipboard(link);
  } catch (...) {
    written = false;
  }
  if (!self) co_return;
  toast(written ? meetText("Meeting link copied.") : meetText("Could not copy the meeting link."));
}

// ----- waiting line -----

void MeetHomeState::configureWaitingAheadRefresh() {
  cancel(waitingTimer_);
  // Tested after the cancel, so a new launch request without a reference also stops the old count.
  if (!canCountWaiting()) return;
  QPointer<MeetHomeState> self(this);
  scheduler().schedule(std::chrono::milliseconds(0), [self] {
    if (self && self->shown()) meetDetach(self->loadWaitingAhead(), self.data());
  });
  every(waitingTimer_, kWaitingRefreshMs, [self] {
    if (self && !self->roomOpen_) meetDetach(self->loadWaitingAhead(), self.data());
  });
}

QCoro::Task<void> MeetHomeState::loadWaitingAhead() {
  if (roomOpen_ || !canCountWaiting() || disposed_) co_return;
  QPointer<MeetHomeState> self(this);
  const quint64 generation = ++waitingGeneration_;
  // Copied before the first wait, since the launch request can be replaced while the sign-in is
  // being fetched.
  const QString reference = *config_.launchRequest.externalReference;
  try {
    const auto auth = co_await config_.hostAuth();
    if (!self || !auth) co_return;
    const auto list = co_await config_.backend->waitingList(*auth, reference);
    // A slower answer of an older load never replaces a newer count.
    if (!self || !shown() || generation != waitingGeneration_) co_return;
    if (list.ok()) {
      waitingAhead_ = int(list->size());
    } else {
      log(QStringLiteral("waiting count unavailable (%1)").arg(list.errorText()));
      // Emptied rather than set to zero, which would say that nobody is waiting.
      waitingAhead_.reset();
    }
    Q_EMIT changed();
  } catch (...) {
    log(QStringLiteral("waiting count unavailable (%1)").arg(errorOf(std::current_exception())));
  }
}

// ----- recent meeting content -----

QCoro::Task<void> MeetHomeState::loadHistory() {
  if (!historyEnabled() || historyLoading_ || disposed_) co_return;
  QPointer<MeetHomeState> self(this);
  historyLoading_ = true;
  Q_EMIT changed();
  try {
    const auto auth = co_await config_.hostAuth();
    if (self && shown() && auth) {
      const auto loaded = co_await config_.backend->collaborationHistory();
      if (self && shown()) {
        if (loaded.ok()) {
          history_ = loaded.value();
          // Set by the first success and kept from then on; openRoomRoute() reads it to decide
          // whether to load the history again.
          historyLoaded_ = true;
        } else if (const MeetFailure* f = loaded.failure()) {
          toast(f->message);
        } else {
          log(QStringLiteral("recent meetings failed: %1").arg(loaded.errorText()));
          toast(MeetFailure::kInvalidResponseMessage);
        }
      }
    }
  } catch (...) {
    log(QStringLiteral("recent meetings failed: %1").arg(errorOf(std::current_exception())));
  }
  if (!self) co_return;
  // Lowered on each way out while the home lives, also without a sign-in or after an error, as the
  // flag would otherwise block later loads.
  historyLoading_ = false;
  if (shown()) Q_EMIT changed();
}

// ----- texts of the lists -----

QString meetHistoryEntryDate(const MeetCollaborationHistoryEntry& entry, const QDateTime& now, const QTimeZone& zone,
                             const QLocale& locale) {
  // The start is preferred, then the end, then the creation. With none of them, or an invalid one
  // chosen, the text is empty.
  const std::optional<QDateTime> at = entry.startedAt ? entry.startedAt : entry.endedAt ? entry.endedAt : entry.createdAt;
  if (!at || !at->isValid()) return {};
  // The entry and now are both moved into the given zone before their days are compared: 23:30 UTC
  // on the 3rd is 00:30 on the 4th at UTC+1.
  const QDateTime local = at->toTimeZone(zone);
  const QDate today = now.toTimeZone(zone).date();
  QString day;
  // Calendar days: 24 hours before now is another day across a change of the clocks.
  if (local.date() == today)
    day = meetText("Today");
  else if (local.date() == today.addDays(-1))
    day = meetText("Yesterday");
  else
    day = locale.toString(local.date(), QLocale::LongFormat);
  // Hours and minutes in the locale's order and clock (some short formats carry seconds).
  QString format = locale.timeFormat(QLocale::ShortFormat);
  // Takes the seconds out with the sign before them: "HH:mm:ss" becomes "HH:mm", and "h:mm:ss AP"
  // becomes "h:mm AP".
  format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
  return day + QStringLiteral(" · ") + locale.toString(local.time(), format);
}

QString meetHistoryEntrySummary(const MeetCollaborationHistoryEntry& entry) {
  QStringList parts;
  if (entry.hasRecordings) parts << meetText("Recording");
  if (entry.hasTranscript) parts << meetText("Transcript");
  if (entry.hasSummary) parts << meetText("Summary");
  if (entry.hasChat) parts << meetText("Chat");
  if (entry.hasWhiteboard) parts << meetText("Whiteboard");
  if (entry.hasReviews) parts << meetText("Reviews");
  return parts.isEmpty() ? meetText("No retained content") : parts.join(QStringLiteral(" · "));
}

// Starts with the meeting code; a count of zero or below reads as empty, and the connected host is
// added at the end.
QString meetActiveMeetingDetail(const ActiveMeeting& meeting) {
  QString text = meeting.meetingCode + QStringLiteral(" · ");
  const int n = meeting.participantCount;
  if (n <= 0)
    text += meetText("Empty · closes ~5 min after everyone leaves");
  else
    text += meetText(n == 1 ? "%1 participant" : "%1 participants", n);
  if (meeting.hostPresent) text += QStringLiteral(" · ") + meetText("host connected");
  return text;
}

// An exception_ptr can be looked into only by throwing it again. A null pointer, or something not
// derived from std::exception, ends in "unknown error".
QString meetHomeErrorText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

}  // namespace tesmo::meet
