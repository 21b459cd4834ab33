/*
 * Carries out the user's media actions in the room: microphone, camera, screen share, devices,
 * background, hand and reactions. Each action checks the room state, awaits the session or the
 * server, shows a toast on failure and, where views depend on it, emits changed(). Choices worth
 * keeping go through savePreference into one queue that drainSaves writes out in order. The room
 * state and the session can go away during an await, so they are held by QPointer and checked
 * again afterwards.
 */
#include "tesmo_meet/src/room/state/meet_room_media.h"

#include "tesmo_meet/src/media/meet_lobby_rules.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/room/sheets/meet_screen_share_picker.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {
constexpr char kPausedByCall[] = "Meeting capture is paused during the phone call.";
}  // namespace

// Both fields take part, so the same device id under two kinds does not hash alike by design.
size_t qHash(const MeetDevicePick& pick, size_t seed) { return ::qHash(pick.deviceId, seed) ^ size_t(pick.kind); }

MeetRoomMedia::MeetRoomMedia(MeetRoomState* state, QObject* parent) : QObject(parent), state_(state) {
  // The position kept from an earlier meeting; the user has chosen none in this room yet.
  if (state_ && state_->params().displayPreferences)
    shareFeedPosition_ = state_->params().displayPreferences->loadScreenShareFeedPosition();
}

// A session without media counts as none, so callers may use session->media() without a check of
// their own until their first await.
MeetRoomSession* MeetRoomMedia::mediaSession() const {
  MeetRoomSession* session = state_ ? state_->session() : nullptr;
  return session && session->media() ? session : nullptr;
}

MeetSessionMedia* MeetRoomMedia::sessionMedia() const {
  MeetRoomSession* session = mediaSession();
  return session ? session->media() : nullptr;
}

// Works in a fixed order: phone call, session, lock, then the switch itself. The lock is checked
// only on the way to "on", and a refusal goes to reportLocked, which may turn the press into a
// request to the host.
QCoro::Task<void> MeetRoomMedia::toggleSource(MeetMediaSourceKind kind) {
  if (!state_) co_return;
  if (state_->mediaInterrupted()) {
    // Also for a locked source: the phone call is what the user needs to know about.
    state_->toast(meetText(kPausedByCall));
    co_return;
  }
  if (!state_->session()) co_return;
  const bool on = kind == MeetMediaSourceKind::camera ? state_->cameraEnabled() : state_->microphoneEnabled();
  // Turning a source off is always possible; turning a locked one on is not.
  if (!on && state_->sourceLocked(kind)) {
    reportLocked(kind);
    co_return;
  }
  // The panel may be closed while the device is switching; after the await, members are touched
  // only if this object and the room state still exist.
  QPointer<MeetRoomMedia> self(this);
  const MeetStepError error = co_await state_->setSourceEnabled(kind, !on);
  if (!self || !state_) co_return;
  if (error) {
    // Only the camera tells a missing device from one that failed; a microphone gets the same
    // message for both.
    if (kind == MeetMediaSourceKind::camera && meetMediaFaultOf(*error) == MeetMediaFault::missing)
      state_->toast(meetText("No camera found"));
    else
      state_->toast(kind == MeetMediaSourceKind::camera ? meetText("Camera unavailable.")
                                                        : meetText("Microphone unavailable."));
  }
  // Sent after a failure too, so the buttons are drawn again from the actual state.
  Q_EMIT changed();
}

// Does nothing when the source is already on, where toggleSource alone would switch it off.
// Otherwise the phone call and lock checks of toggleSource apply.
QCoro::Task<void> MeetRoomMedia::turnOn(MeetMediaSourceKind kind) {
  if (!state_ || !state_->session()) co_return;
  const bool on = kind == MeetMediaSourceKind::camera ? state_->cameraEnabled() : state_->microphoneEnabled();
  if (on) co_return;
  co_await toggleSource(kind);
}

// Ends in one of three ways: a toast that the source is locked when the policy allows no requests,
// a toast that the host was already asked, or a new request.
void MeetRoomMedia::reportLocked(MeetMediaSourceKind kind) {
  if (!state_) return;
  const bool camera = kind == MeetMediaSourceKind::camera;
  const MeetMediaPolicy& policy = state_->policy();
  const bool requestsAllowed =
      kind == MeetMediaSourceKind::camera ? policy.cameraRequestsAllowed : policy.microphoneRequestsAllowed;
  if (!requestsAllowed) {
    state_->toast(camera ? meetText("The host has locked your camera.") : meetText("The host has locked your microphone."));
    return;
  }
  if (state_->accessPending(kind)) {
    state_->toast(camera ? meetText("You have already asked the host about your camera.")
                         : meetText("You have already asked the host about your microphone."));
    return;
  }
  meetDetach(askForAccess(kind), this);
}

QCoro::Task<void> MeetRoomMedia::askForAccess(MeetMediaSourceKind kind) {
  if (!state_) co_return;
  const auto auth = state_->participantAuth();
  if (!auth || state_->accessPending(kind)) co_return;
  // From here on only this pointer is used, so the answer is still handled when this object is
  // gone but the room is not.
  QPointer<MeetRoomState> state = state_;
  // Set before the request goes out, so a second press while it is under way is told that the host
  // was already asked.
  state->setAccessPending(kind, true);
  const auto result = co_await state->params().api.requestMediaAccess(*auth, state->meetingId(), kind);
  if (!state || state->disposed()) co_return;
  if (result.ok()) {
    // The request stays pending until the host's decision arrives.
    state->toast(kind == MeetMediaSourceKind::camera ? meetText("Asked the host for your camera.")
                                                     : meetText("Asked the host for your microphone."));
    co_return;
  }
  // A request that failed must not stay pending, or the user could not ask again.
  state->setAccessPending(kind, false);
  const MeetFailure* failure = result.failure();
  if (failure && failure->statusCode == 429) state->toast(meetText("You have already asked. Give the host a moment."));
  else state->toast(result.errorText());
}

// Stops a running share, or lets the delegate pick a source and starts one. Without a delegate in
// the parameters the built-in picker is used. A message from the picker is shown and ends the
// attempt, while a cancelled pick ends it silently.
QCoro::Task<void> MeetRoomMedia::toggleShare() {
  QPointer<MeetRoomSession> session = mediaSession();
  if (!session || !state_) co_return;
  QPointer<MeetRoomMedia> self(this);
  std::shared_ptr<MeetScreenShareDelegate> delegate = state_->params().screenShareDelegate;
  if (!delegate) delegate = std::make_shared<MeetScreenSharePickerDelegate>();
  MeetStepError error;
  if (session->media()->screenShareEnabled()) {
    error = co_await session->media()->setScreenShareEnabled(false);
    // Awaited even when stopping failed, so the delegate gets its finish call either way.
    co_await delegate->finish();
  } else {
    const MeetScreenSharePick pick = co_await delegate->prepare(qobject_cast<QWidget*>(parent()));
    // The picker can stay open for long, and the room or session may be gone by the time it
    // answers.
    if (!self || !state_ || !session) co_return;
    if (!pick.message.isEmpty()) {
      state_->toast(pick.message);
      co_return;
    }
    if (!pick.selection) co_return;  // cancelled
    error = co_await session->media()->setScreenShareEnabled(true, pick.selection);
  }
  if (!self || !state_) co_return;
  if (error) state_->toast(meetText("Screen sharing is not available here."));
  Q_EMIT changed();
}

QCoro::Task<void> MeetRoomMedia::selectDevice(MeetDevicePick pick) {
  QPointer<MeetRoomSession> session = mediaSession();
  if (!session) co_return;
  QPointer<MeetRoomMedia> self(this);
  co_await session->media()->selectDevice(pick.kind, pick.deviceId);
  if (!self || !state_ || !session || state_->disposed()) co_return;
  // Sent before the check below, so views show the device actually in use even when the pick was
  // refused.
  Q_EMIT changed();
  // A pick the session refused (busy, unknown) is not remembered.
  if (session->media()->devices().selectedIdOf(pick.kind) == std::optional<QString>(pick.deviceId))
    savePreferredDevice(pick.kind, pick.deviceId);
}

// Sets just the one id that was picked; the other fields stay empty, which marks them as
// unchanged.
void MeetRoomMedia::savePreferredDevice(MeetDeviceKind kind, const QString& id) {
  MeetJoinPreferencesChange change;
  switch (kind) {
    case MeetDeviceKind::camera:
      change.cameraId = id;
      break;
    case MeetDeviceKind::speaker:
      change.speakerId = id;
      break;
    case MeetDeviceKind::microphone:
      change.microphoneId = id;
      break;
  }
  savePreference(change);
}

// Changes are queued because each save loads, edits and stores the whole record. If a camera pick
// and a speaker pick ran side by side, both could load the old record and the later save would
// lose the other's choice.
void MeetRoomMedia::savePreference(MeetJoinPreferencesChange change) {
  if (!state_ || !state_->params().preferences) return;
  saves_.push_back(std::move(change));
  if (!saving_) meetDetach(drainSaves(), this);
}

QCoro::Task<void> MeetRoomMedia::drainSaves() {
  saving_ = true;
  QPointer<MeetRoomMedia> self(this);
  // The store outlives the room (it keeps the choices for the process).
  const std::shared_ptr<MeetPreferencesStore> store = state_ ? state_->params().preferences : nullptr;
  while (store && self && !saves_.empty()) {
    // Taken off the queue before the awaits, so changes added meanwhile simply line up behind it
    // and are handled by the same loop.
    const MeetJoinPreferencesChange change = saves_.front();
    saves_.pop_front();
    // Loaded again for each change, so it builds on what the previous round saved. With nothing
    // stored yet, the defaults are the base.
    const std::optional<MeetJoinPreferences> loaded = co_await store->load();
    MeetJoinPreferences next = loaded.value_or(MeetJoinPreferences::defaults()).copyWith(change);
    // An empty field means "no change", so clearing the effect needs a word of its own: "none" is
    // stored as no effect, "blur" as "blur".
    if (change.backgroundEffectId)
      next.backgroundEffectId = *change.backgroundEffectId == QLatin1String("none") ? std::nullopt : change.backgroundEffectId;
    // Needs only locals and the shared store, so a change already taken is still saved if this
    // object goes away during the load.
    co_await store->save(next);
    if (!self) co_return;
  }
  if (self) saving_ = false;
}

void MeetRoomMedia::setMirrorSelfView(bool mirrored) {
  // An unchanged value ends here, without a save or a signal.
  if (!state_ || state_->mirrorSelfView() == mirrored) return;
  state_->setMirrorSelfView(mirrored);
  MeetJoinPreferencesChange change;
  change.mirrorSelfView = mirrored;
  savePreference(change);
  Q_EMIT changed();
}

QCoro::Task<void> MeetRoomMedia::setNoiseSuppression(bool on) {
  MeetSessionMedia* media = sessionMedia();
  if (!media) co_return;
  QPointer<MeetRoomMedia> self(this);
  const MeetStepError error = co_await media->setAudioProcessing(MeetAudioProcessingOptions::all(on));
  if (!self || !state_) co_return;
  if (error) {
    state_->toast(meetText("Could not change audio processing."));
    co_return;
  }
  // Reached only once the session took the setting, so a failed change is not remembered for the
  // next meeting.
  MeetJoinPreferencesChange change;
  change.noiseSuppression = on;
  savePreference(change);
  Q_EMIT changed();
}

void MeetRoomMedia::setShareFeedPosition(MeetScreenShareFeedPosition position) {
  shareFeedPosition_ = position;
  // Tells a choice made in this room from the position the constructor loaded.
  shareFeedPositionChosen_ = true;
  if (state_ && state_->params().displayPreferences) state_->params().displayPreferences->saveScreenShareFeedPosition(position);
  Q_EMIT changed();
}

bool MeetRoomMedia::backgroundEffectsAvailable() const {
  MeetSessionMedia* media = sessionMedia();
  return media && media->backgroundEffects() &&
         media->backgroundEffects()->capability().state == MeetBackgroundCapabilityState::available;
}

bool MeetRoomMedia::backgroundEffectsChecking() const {
  MeetSessionMedia* media = sessionMedia();
  return media && media->backgroundEffects() &&
         media->backgroundEffects()->capability().state == MeetBackgroundCapabilityState::checking;
}

bool MeetRoomMedia::blurOn() const {
  MeetSessionMedia* media = sessionMedia();
  return media && media->backgroundEffects() &&
         media->backgroundEffects()->effect().kind == MeetBackgroundEffectKind::blur;
}

QCoro::Task<void> MeetRoomMedia::toggleBlur() {
  MeetSessionMedia* media = sessionMedia();
  QPointer<MeetBackgroundEffects> effects = media ? media->backgroundEffects() : nullptr;
  // A change already in progress is not interrupted; the press is dropped.
  if (!effects || effects->busy()) co_return;
  // Blur goes to none, and every other effect goes to blur, so a chosen background image is
  // replaced rather than blurred.
  MeetBackgroundEffect next = MeetBackgroundEffect::none();
  if (effects->effect().kind != MeetBackgroundEffectKind::blur) {
    next.id = QStringLiteral("blur");
    next.label = meetText("Blur");
    next.kind = MeetBackgroundEffectKind::blur;
  }
  QPointer<MeetRoomMedia> self(this);
  const MeetStepError error = co_await effects->setBackgroundEffect(next);
  if (!self || !state_) co_return;
  // A failure can come back as the result or be left in the effects' own error. Only when both are
  // empty is the effect remembered, and it is read back from the effects instead of taken from
  // `next`.
  if (error) state_->toast(meetText("Could not change your background."));
  else if (effects && effects->error()) state_->toast(*effects->error());
  else if (effects) rememberBackgroundEffect(effects->effect());
  Q_EMIT changed();
}

void MeetRoomMedia::rememberBackgroundEffect(const MeetBackgroundEffect& effect) {
  MeetJoinPreferencesChange change;
  change.backgroundEffectId = effect.kind == MeetBackgroundEffectKind::none ? QStringLiteral("none") : effect.id;
  savePreference(change);
}

QCoro::Task<void> MeetRoomMedia::loadCustomBackground() {
  if (customBackgroundLoaded_ || !state_) co_return;
  const std::shared_ptr<MeetCustomBackgroundStore> store = state_->params().backgroundStore;
  // Set before the load, so a second call returns at once, even while the first is still waiting
  // for the store.
  customBackgroundLoaded_ = true;
  if (!store) co_return;
  QPointer<MeetRoomMedia> self(this);
  const std::optional<MeetCustomBackground> saved = co_await store->load();
  if (self) customBackground_ = saved;
}

bool MeetRoomMedia::ownHandRaised() const {
  return state_ && state_->interactions() && state_->interactions()->isHandRaised(state_->selfParticipantId());
}

QCoro::Task<void> MeetRoomMedia::sendReaction(MeetReaction reaction) {
  if (!state_) co_return;
  const auto auth = state_->participantAuth();
  if (!auth) co_return;
  QPointer<MeetRoomState> state = state_;
  const auto result = co_await state->params().api.sendReaction(*auth, state->meetingId(), reaction);
  // Success is silent here; only a refusal gets a toast, with its own wording when reactions come
  // too fast.
  if (!state || result.ok()) co_return;
  const MeetFailure* failure = result.failure();
  state->toast(failure && failure->code == MeetFailureCode::rateLimited ? meetText("One moment \u2014 that was too quick.")
                                                                        : result.errorText());
}

QCoro::Task<void> MeetRoomMedia::toggleOwnHand() {
  if (!state_ || !state_->interactions()) co_return;
  const auto auth = state_->participantAuth();
  if (!auth) co_return;
  QPointer<MeetRoomState> state = state_;
  // The wanted position is sent, not a "toggle": with the hand up `raise` is false, and with it
  // down true.
  const bool raise = !ownHandRaised();
  const auto result = co_await state->params().api.setHand(*auth, state->meetingId(), raise);
  if (!state) co_return;
  if (!result.ok()) {
    const MeetFailure* failure = result.failure();
    state->toast(failure && failure->code == MeetFailureCode::rateLimited
                     ? meetText("One moment \u2014 that was too quick.")
                     : result.errorText());
  }
  Q_EMIT changed();
}

}  // namespace tesmo::meet
