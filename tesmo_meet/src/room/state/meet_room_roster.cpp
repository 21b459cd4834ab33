/*
 * Decides which moderation actions the viewer may take on others in the room, then sends those
 * actions to the meeting service and reports each outcome as a toast. Permissions are worked out
 * from the shared room state: the viewer's role, the feature switches, the media policy and the
 * roster entries. A public call starts a coroutine that checks the state, sends its request, and
 * checks the state again after the wait, since the room can close meanwhile. Waiting guests and
 * access requests leave the shown list before the service answers and are put back if it fails.
 * Actions that change a grant or a role reload the roster, which later permission checks read.
 */
#include "tesmo_meet/src/room/state/meet_room_roster.h"

#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

// What the user is told of a request that failed: the service's own message.
template <typename T>
QString failureText(const MeetResult<T>& result) {
  // A result that is not ok but carries no failure object still gives the user a message, the
  // generic one for an invalid response.
  if (const MeetFailure* f = result.failure()) return f->message;
  return MeetFailure::kInvalidResponseMessage;
}

// Ties an action to its stable name, which is looked up in both directions, and to the
// untranslated label that meetRosterActionLabel passes through meetText.
struct ActionInfo {
  MeetRosterAction action;
  const char* name;
  const char* label;
};
// An action's name and label come only from here, so a new enum value needs its own row; names
// must stay unique because the first match wins.
constexpr ActionInfo kActions[] = {
    {MeetRosterAction::muteMicrophone, "muteMicrophone", "Mute microphone"},
    {MeetRosterAction::requestMicrophone, "requestMicrophone", "Request microphone"},
    {MeetRosterAction::stopCamera, "stopCamera", "Turn off camera"},
    {MeetRosterAction::requestCamera, "requestCamera", "Request camera"},
    {MeetRosterAction::allowMicrophone, "allowMicrophone", "Allow them to unmute"},
    {MeetRosterAction::lockMicrophone, "lockMicrophone", "Prevent unmuting"},
    {MeetRosterAction::allowCamera, "allowCamera", "Allow their camera"},
    {MeetRosterAction::lockCamera, "lockCamera", "Prevent camera"},
    {MeetRosterAction::promote, "promote", "Make co-host"},
    {MeetRosterAction::demote, "demote", "Remove co-host"},
    {MeetRosterAction::remove, "remove", "Remove from meeting"},
};

const ActionInfo& infoOf(MeetRosterAction action) {
  for (const ActionInfo& info : kActions)
    if (info.action == action) return info;
  // Keeps the returned reference valid for an action without a row: it gets the first row, so its
  // name would read as muteMicrophone.
  return kActions[0];
}

}  // namespace

QString meetRosterActionName(MeetRosterAction action) { return QString::fromLatin1(infoOf(action).name); }

// The match is exact and case-sensitive. An unknown or empty name gives nullopt rather than a
// default action, unlike the lookup by enum.
std::optional<MeetRosterAction> meetRosterActionFromName(const QString& name) {
  for (const ActionInfo& info : kActions)
    if (name == QLatin1String(info.name)) return info.action;
  return std::nullopt;
}

QString meetRosterActionLabel(MeetRosterAction action) { return meetText(infoOf(action).label); }

MeetRoomRoster::MeetRoomRoster(MeetRoomState* state, QObject* parent) : QObject(parent), state_(state) {
  // Until another confirmation is set the answer is always no, so removing a participant and
  // admitting everyone end without sending a request.
  confirm_ = [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; };
}

bool MeetRoomRoster::canModerateWaitingRoom() const { return state_ && state_->waitingRoomAuthority().has_value(); }

// Both conditions matter: answer() dereferences participantAuth straight after this check, without
// testing it again.
bool MeetRoomRoster::canAnswerAccessRequests() const {
  return state_ && state_->participantAuth().has_value() && state_->canManagePolicy();
}

// Host and co-hosts may lower any hand, others only their own. Ownership is compared by
// participantId, not by the identity used for roster lookups.
bool MeetRoomRoster::canLowerHand(const MeetRaisedHand& hand) const {
  if (!state_) return false;
  return state_->isHost() || state_->isCoHost() || hand.participantId == state_->selfParticipantId();
}

// Builds the menu in display order. It is also the permission check: stillOffered calls it again
// before an action runs, so a rule changed here changes both what is shown and what is carried
// out.
QList<MeetRosterAction> MeetRoomRoster::actionsFor(const MeetRoomParticipant& target) const {
  QList<MeetRosterAction> out;
  // Nobody gets actions on themselves or on the host, whatever their own role.
  if (!state_ || target.isLocal || target.role == MeetParticipantRole::host) return out;
  const MeetRoomFeatures& f = state_->params().features;
  const bool host = state_->isHost();
  // The two flags exclude each other, so a viewer who counts as both is treated as host only.
  const bool cohost = !host && state_->isCoHost();
  // A co-host controls the media of standard participants only. For example, a co-host looking at
  // another co-host gets no mute or request entries, while the host does.
  if (f.participantMediaControls && (host || (cohost && target.role == MeetParticipantRole::participant))) {
    // One entry per device, chosen by its current state: microphone on and camera off gives
    // muteMicrophone and requestCamera.
    out << (target.mic ? MeetRosterAction::muteMicrophone : MeetRosterAction::requestMicrophone);
    out << (target.camera ? MeetRosterAction::stopCamera : MeetRosterAction::requestCamera);
  }
  if (state_->canManagePolicy()) {
    const MeetMediaPolicy& policy = state_->policy();
    const auto entry = state_->roster().constFind(target.identity);
    const bool known = entry != state_->roster().constEnd();
    // Held by the lock: allowed only by a grant. Not held (no entry counts as held): prevent.
    if (policy.microphoneLocked) {
      // With the policy locking microphones, an entry with its lock set and no grant offers
      // allowMicrophone; once the grant is there, the same entry offers lockMicrophone. With the
      // policy unlocked neither appears.
      if (known && !entry->mediaLocks.microphone) out << MeetRosterAction::lockMicrophone;
      else if (known && entry->grants.microphone) out << MeetRosterAction::lockMicrophone;
      else out << MeetRosterAction::allowMicrophone;
    }
    if (policy.cameraLocked) {
      if (known && !entry->mediaLocks.camera) out << MeetRosterAction::lockCamera;
      else if (known && entry->grants.camera) out << MeetRosterAction::lockCamera;
      else out << MeetRosterAction::allowCamera;
    }
  }
  // This switch covers removal as well as promoting and demoting, so with it off even the host's
  // list ends here.
  if (!f.cohostManagement) return out;
  // For the host, a standard participant gets promote and remove, a co-host gets demote and
  // remove. A co-host can only remove standard participants.
  if (host) {
    if (target.role == MeetParticipantRole::participant) out << MeetRosterAction::promote;
    if (target.role == MeetParticipantRole::cohost) out << MeetRosterAction::demote;
    out << MeetRosterAction::remove;
  } else if (cohost && target.role == MeetParticipantRole::participant) {
    out << MeetRosterAction::remove;
  }
  return out;
}

// The role is visible to every viewer, the locks only to those who manage the policy. A co-host
// with both locks reads "Co-host · mic locked, camera locked"; a standard participant without
// locks has no subtitle.
std::optional<QString> MeetRoomRoster::subtitleFor(const MeetRoomParticipant& participant) const {
  std::optional<QString> role;
  if (participant.role == MeetParticipantRole::host) role = meetText("Host");
  if (participant.role == MeetParticipantRole::cohost) role = meetText("Co-host");
  if (!state_ || !state_->policyEnabled() || !state_->canManagePolicy()) return role;
  const auto entry = state_->roster().constFind(participant.identity);
  if (entry == state_->roster().constEnd()) return role;
  QStringList locks;
  if (entry->mediaLocks.microphone) locks << meetText("mic locked");
  if (entry->mediaLocks.camera) locks << meetText("camera locked");
  if (locks.isEmpty()) return role;
  const QString lockText = locks.join(QStringLiteral(", "));
  return role ? *role + QStringLiteral(" \u00b7 ") + lockText : lockText;
}

// Prefers the roster's display name and falls back to the participant's own name when the entry is
// missing or its name is empty.
QString MeetRoomRoster::grantName(const MeetRoomParticipant& participant) const {
  if (!state_) return participant.name;
  const auto entry = state_->roster().constFind(participant.identity);
  if (entry != state_->roster().constEnd() && !entry->displayName.isEmpty()) return entry->displayName;
  return participant.name;
}

void MeetRoomRoster::apply(MeetRosterAction action, const MeetRoomParticipant& participant) {
  meetDetach(run(action, participant), this);
}

// Looks the person up again by identity and judges the current participant, not the copy the menu
// was built from. If the microphone was on then and is off now, muteMicrophone is no longer in the
// list and the answer is false. Without a session, or once the person has left, it is false too.
bool MeetRoomRoster::stillOffered(MeetRosterAction action, const QString& identity) const {
  if (!state_ || !state_->session()) return false;
  for (const MeetRoomParticipant& p : state_->session()->participants())
    if (p.identity == identity) return actionsFor(p).contains(action);
  return false;
}

// The target is taken by value because the coroutine outlives the caller's reference once it
// waits. After every wait the guarded pointers must be tested again before use.
QCoro::Task<void> MeetRoomRoster::run(MeetRosterAction action, MeetRoomParticipant target) {
  QPointer<MeetRoomRoster> self(this);
  QPointer<MeetRoomState> state = state_;
  if (!state) co_return;
  // A menu may have been opened before the room changed: the participant left, their
  // microphone went off, a role or the policy changed. The action runs only when the room still
  // offers it for them now.
  if (!stillOffered(action, target.identity)) co_return;
  const auto auth = state->participantAuth();
  const MeetApiService& api = state->params().api;
  const QString meetingId = state->meetingId();
  // Two names are kept: the participant's own for media and removal messages, and the one from
  // rosterName for role changes and the removal question. Both are read before any wait.
  const QString live = target.name;
  const QString shown = state->rosterName(target);
  // Meaningful only for the mute and request actions; anything other than the two microphone ones
  // maps to the camera.
  auto source = [](MeetRosterAction a) {
    return a == MeetRosterAction::muteMicrophone || a == MeetRosterAction::requestMicrophone ? MeetMediaSource::microphone
                                                                                             : MeetMediaSource::camera;
  };
  switch (action) {
    case MeetRosterAction::muteMicrophone:
    case MeetRosterAction::stopCamera: {
      if (!auth) co_return;
      const MeetMediaSource src = source(action);
      const auto answer = co_await api.muteParticipantMedia(*auth, meetingId, target.identity, src);
      if (!state) co_return;
      const bool microphone = src == MeetMediaSource::microphone;
      // Three outcomes: a failed request shows its message, true means the device was turned off
      // now, and false means the request succeeded but the device was already off.
      if (!answer.ok()) state->toast(failureText(answer));
      else if (*answer)
        state->toast((microphone ? meetText("Turned off %1’s microphone.") : meetText("Turned off %1’s camera.")).arg(live));
      else
        state->toast((microphone ? meetText("%1’s microphone is already off.") : meetText("%1’s camera is already off."))
                         .arg(live));
      co_return;
    }
    case MeetRosterAction::requestMicrophone:
    case MeetRosterAction::requestCamera: {
      if (!auth) co_return;
      const MeetMediaSource src = source(action);
      const auto answer = co_await api.requestParticipantMedia(*auth, meetingId, target.identity, src);
      if (!state) co_return;
      const bool microphone = src == MeetMediaSource::microphone;
      if (!answer.ok()) state->toast(failureText(answer));
      else
        state->toast((microphone ? meetText("Asked %1 to enable their microphone.") : meetText("Asked %1 to enable their camera."))
                         .arg(live));
      co_return;
    }
    case MeetRosterAction::allowMicrophone:
    case MeetRosterAction::lockMicrophone:
    case MeetRosterAction::allowCamera:
    case MeetRosterAction::lockCamera: {
      if (!auth || !state->canManagePolicy()) co_return;
      const bool microphone = action == MeetRosterAction::allowMicrophone || action == MeetRosterAction::lockMicrophone;
      // Four actions become one request with a source and a flag: lockCamera sends camera with
      // false, allowMicrophone sends microphone with true.
      const bool allowed = action == MeetRosterAction::allowMicrophone || action == MeetRosterAction::allowCamera;
      const QString name = self ? self->grantName(target) : target.name;
      const auto answer = co_await api.setParticipantMediaGrant(
          *auth, meetingId, target.identity, microphone ? MeetMediaSourceKind::microphone : MeetMediaSourceKind::camera,
          allowed);
      if (!state) co_return;
      if (!answer.ok()) {
        state->toast(failureText(answer));
        co_return;
      }
      const QString text = allowed ? (microphone ? meetText("Allowed %1 to use their microphone.")
                                                 : meetText("Allowed %1 to use their camera."))
                                   : (microphone ? meetText("Locked %1’s microphone.") : meetText("Locked %1’s camera."));
      state->toast(text.arg(name));
      // The menu and subtitle read locks and grants from the roster, so it is reloaded for the
      // next menu to offer the opposite action.
      co_await state->loadRoster();
      co_return;
    }
    case MeetRosterAction::promote:
    case MeetRosterAction::demote: {
      // Role changes are for the host alone, and the request takes no participant auth, so a
      // missing one does not stop it.
      if (!state->isHost()) co_return;
      const bool promote = action == MeetRosterAction::promote;
      const auto answer = co_await api.setParticipantRole(
          meetingId, target.identity, promote ? MeetParticipantRole::cohost : MeetParticipantRole::participant);
      if (!state) co_return;
      if (!answer.ok()) {
        state->toast(failureText(answer));
        co_return;
      }
      state->toast(promote ? meetText("%1 is now a co-host.").arg(shown)
                           : meetText("%1 is now a standard participant.").arg(shown));
      co_await state->loadRoster();
      co_return;
    }
    case MeetRosterAction::remove: {
      // The roster itself is needed here because the confirmation callback is its member.
      if (!auth || !self) co_return;
      // Removing somebody cannot be undone from here: the viewer confirms it first.
      const bool yes = co_await self->confirm_(meetText("Remove %1?").arg(shown),
                                               meetText("%1 leaves the meeting at once.").arg(shown),
                                               meetText("Remove"));
      // The question can stay open for long, so the room may be gone, closing or being left by the
      // time of the answer; then nobody is removed.
      if (!yes || !state || state->leaving() || state->disposed()) co_return;
      const auto answer = co_await api.kick(*auth, meetingId, target.identity);
      if (!state) co_return;
      if (!answer.ok()) state->toast(failureText(answer));
      else state->toast(meetText("Removed %1.").arg(live));
      co_return;
    }
  }
}

// Answers one guest and returns the outcome instead of showing it, so a single answer can toast it
// while admitAll counts it.
QCoro::Task<MeetRoomRoster::AdmissionResult> MeetRoomRoster::decide(WaitingGuest guest, bool admit) {
  QPointer<MeetRoomState> state = state_;
  if (!state) co_return AdmissionResult{};
  const auto auth = state->waitingRoomAuthority();
  if (!auth) co_return AdmissionResult{};
  // The guest leaves the list before the request goes out, so the list reacts at once; a failure
  // below puts the same guest back.
  state->dropWaitingGuest(guest.participantId);
  const auto outcome = co_await state->params().api.admit(*auth, state->meetingId(), guest.participantId, admit);
  if (!outcome.ok()) {
    if (state) state->restoreWaitingGuest(guest);
    co_return AdmissionResult{Admission::failed, failureText(outcome)};
  }
  const AdmissionOutcome& o = *outcome;
  // Somebody else may have answered first. That matters only if the result differs from what was
  // wanted: admitting a guest who is already admitted counts as applied, while declining that
  // guest reports "was already admitted".
  if (!o.applied && (admit != o.isAdmitted())) {
    QString message;
    if (!o.decision) message = meetText("%1 is no longer waiting.").arg(guest.name);
    else if (o.isAdmitted()) message = meetText("%1 was already admitted.").arg(guest.name);
    else message = meetText("%1 was already declined.").arg(guest.name);
    co_return AdmissionResult{Admission::alreadyDecided, message};
  }
  co_return AdmissionResult{Admission::applied, std::nullopt};
}

void MeetRoomRoster::admit(const WaitingGuest& guest, bool admit) {
  QPointer<MeetRoomState> state = state_;
  // A message is present only for a failure or an earlier contrary answer, so an applied decision
  // shows no toast.
  QCoro::connect(decide(guest, admit), this, [state](const AdmissionResult& result) {
    if (state && result.message) state->toast(*result.message);
  });
}

QCoro::Task<void> MeetRoomRoster::admitAll() {
  QPointer<MeetRoomRoster> self(this);
  QPointer<MeetRoomState> state = state_;
  if (!state || admittingAll_) co_return;
  // A copy is needed because decide() drops guests from the state's list while the loop runs.
  const QList<WaitingGuest> guests = state->waitingGuests();
  // With no guest or a single one there is nothing to do in bulk, and no question is asked.
  if (guests.size() < 2) co_return;
  const int n = int(guests.size());
  const bool yes = co_await confirm_(meetText("Admit all %1 people waiting?").arg(n),
                                     meetText("Everyone in the queue joins the meeting. You can still remove anyone afterward."),
                                     meetText("Admit all"));
  if (!yes || !self || !state || state->disposed()) co_return;
  admittingAll_ = true;
  Q_EMIT changed();
  int admitted = 0;
  int already = 0;
  int failed = 0;
  int tried = 0;
  for (const WaitingGuest& guest : guests) {
    // Guests are answered one at a time, and the conditions are tested before each, so losing the
    // authority stops the run between two guests.
    if (!self || !state || state->disposed() || !state->waitingRoomAuthority()) break;
    const AdmissionResult result = co_await decide(guest, true);
    ++tried;
    if (result.kind == Admission::applied) ++admitted;
    else if (result.kind == Admission::alreadyDecided) ++already;
    else ++failed;
  }
  if (!self) co_return;
  // Cleared and announced before the state is tested, so the roster does not stay busy when the
  // room went away during the run.
  admittingAll_ = false;
  Q_EMIT changed();
  if (!state) co_return;
  // The summary counts the guests the run actually tried: a run cut short (the authority was
  // lost) does not report the rest as admitted or as failed.
  QString text = meetText("Admitted %1 of %2", QString::number(admitted), QString::number(tried));
  // Parts with a zero count are left out. With five waiting, three tried, two admitted and one
  // contrary answer, the toast reads "Admitted 2 of 3 · 1 already answered."
  if (already > 0) text += QStringLiteral(" \u00b7 ") + meetText("%1 already answered", already);
  if (failed > 0) text += QStringLiteral(" \u00b7 ") + meetText("%1 could not be admitted", failed);
  state->toast(text + QLatin1Char('.'));
}

void MeetRoomRoster::answerAccessRequest(const MeetMediaAccessRequest& request, bool approve) {
  meetDetach(answer(request, approve), this);
}

QCoro::Task<void> MeetRoomRoster::answer(MeetMediaAccessRequest request, bool approve) {
  QPointer<MeetRoomState> state = state_;
  if (!state || !canAnswerAccessRequests()) co_return;
  const auto auth = state->participantAuth();
  const QString shown = state->accessRequestName(request);
  state->dropAccessRequest(request.id);
  const auto answer = co_await state->params().api.respondMediaAccess(*auth, state->meetingId(), request.id, approve);
  if (!state) co_return;
  if (!answer.ok()) {
    state->toast(failureText(answer));
    // Undoes the early drop of this request, then reloads the list so that it matches the service
    // again.
    state->reopenAccessRequest(request.id);
    co_await state->loadAccessRequests();
    co_return;
  }
  const bool camera = request.source == MeetMediaSourceKind::camera;
  // Approval names the device; a refusal uses the same text for both.
  const QString text = approve ? (camera ? meetText("Allowed %1 to use their camera.") : meetText("Allowed %1 to use their microphone."))
                               : meetText("Declined %1.");
  state->toast(text.arg(shown));
  co_await state->loadRoster();
}

void MeetRoomRoster::lowerHand(const MeetRaisedHand& hand) { meetDetach(lower(hand), this); }

QCoro::Task<void> MeetRoomRoster::lower(MeetRaisedHand hand) {
  QPointer<MeetRoomState> state = state_;
  if (!state || !canLowerHand(hand)) co_return;
  const auto auth = state->participantAuth();
  if (!auth) co_return;
  // Sends false for the hand's owner, who may be someone other than the viewer. Success shows no
  // toast, and nothing here changes the list of raised hands.
  const auto answer = co_await state->params().api.setHand(*auth, state->meetingId(), false, hand.participantId);
  if (state && !answer.ok()) state->toast(failureText(answer));
}

}  // namespace tesmo::meet
