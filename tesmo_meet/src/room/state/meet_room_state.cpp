/*
 * Builds the shared state of a meeting room from its start parameters, answers questions about
 * authority, locks and devices, and tears everything down. The constructor takes over the session
 * and creates the controllers with their sync objects, which get the API, the participant's
 * authority and the meeting id through one context. The authority and lock checks are computed on
 * each call from the parameters, the current policy and locks, and the live session, so no cached
 * answer can go stale. State changes reach the screen through rebuild, which falls silent once
 * dispose has set its flag.
 */
#include "tesmo_meet/src/room/state/meet_room_state.h"

#include <QRandomGenerator>

#include "platform/log.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {
const platform::Logger log(QStringLiteral("Tesmo Meet"));
}

MeetRoomFeatures MeetRoomFeatures::fromCapabilities(const MeetCapabilities& c) {
  MeetRoomFeatures f;
  f.cohostManagement = c.supports(QStringLiteral("cohostManagement"));
  f.cohostWaitingRoom = c.supports(QStringLiteral("cohostWaitingRoom"));
  f.mobileLayoutV2 = c.supports(QStringLiteral("mobileLayoutV2"));
  f.reactions = c.supports(QStringLiteral("reactions"));
  f.chat = c.supports(QStringLiteral("chat"));
  f.chatAttachments = c.supports(QStringLiteral("chatAttachments"));
  f.whiteboard = c.supports(QStringLiteral("whiteboard"));
  f.participantMediaControls = c.supports(QStringLiteral("participantMediaControls"));
  f.chatAttachmentPreview = c.supports(QStringLiteral("chatAttachmentPreview"));
  f.filePresentations = c.supports(QStringLiteral("filePresentations"));
  f.meetingRecording = c.supports(QStringLiteral("meetingRecording"));
  f.meetingTranscription = c.supports(QStringLiteral("meetingTranscription"));
  f.meetingSummary = c.supports(QStringLiteral("meetingSummary"));
  f.meetingReviews = c.supports(QStringLiteral("meetingReviews"));
  f.whiteboardEnhancements = c.supports(QStringLiteral("whiteboardEnhancements"));
  f.hostPrivacyControls = c.supports(QStringLiteral("hostPrivacyControls"));
  return f;
}

// The pointer list is written by hand: a flag added to the struct but not here stays false, even
// in a room meant to have everything.
MeetRoomFeatures MeetRoomFeatures::all() {
  MeetRoomFeatures f;
  for (bool* flag : {&f.cohostManagement, &f.cohostWaitingRoom, &f.mobileLayoutV2, &f.reactions, &f.chat,
                     &f.chatAttachments, &f.whiteboard, &f.participantMediaControls, &f.chatAttachmentPreview,
                     &f.filePresentations, &f.meetingRecording, &f.meetingTranscription, &f.meetingSummary,
                     &f.meetingReviews, &f.whiteboardEnhancements, &f.hostPrivacyControls}) {
    *flag = true;
  }
  return f;
}

// A server offering just reactions or chatAttachments gives false here; those flags do not count
// as collaboration.
bool MeetRoomFeatures::anyCollaboration() const {
  return chat || whiteboard || participantMediaControls || filePresentations || meetingRecording ||
         meetingTranscription || whiteboardEnhancements || hostPrivacyControls;
}

// The initializers rely on the declaration order in the class: params_ comes first, then
// scheduler_, which repair_, waiting_ and notices_ all receive. After the move, read params_ and
// not the params argument.
MeetRoomState::MeetRoomState(MeetRoomParams params, QObject* parent)
    : QObject(parent),
      params_(std::move(params)),
      scheduler_(params_.scheduler ? params_.scheduler : &socketio::Scheduler::system()),
      repair_(scheduler_, params_.repairMinIntervalMs, [this] { meetDetach(runRepair(), this); }),
      waiting_(scheduler_),
      notices_(scheduler_) {
  policy_ = params_.token.policy.value_or(MeetMediaPolicy{});
  mirrorSelfView_ = params_.mirrorSelfView;
  locks_ = params_.token.mediaLocks;
  // From here session_ is the sole owner and params_.session is empty; without a handed-over
  // session both are null.
  session_ = std::move(params_.session);

  chat_ = new MeetChatController(this);
  whiteboard_ = new MeetWhiteboardController(params_.scheduler, this);
  capture_ = new MeetCaptureController(this);
  const MeetRoomContext ctx = context();
  chatSync_ = new MeetChatSync(ctx, chat_, this);
  whiteboardSync_ = new MeetWhiteboardSync(ctx, whiteboard_, this);
  captureSync_ = new MeetCaptureSync(ctx, capture_, isHost(), this);
  presentation_ = new MeetPresentationController(ctx, this);
  // Names the other participants' records carry go through the room's rule.
  QPointer<MeetRoomState> self(this);
  // The resolver captures a guarded pointer, so a call arriving after the room is gone returns the
  // given name unchanged.
  auto names = [self](const QString& id, const QString& given) {
    return self ? self->participantNameFor(id, given) : given;
  };
  whiteboardSync_->setNameResolver(names);
  presentation_->setNameResolver(names);
}

MeetRoomState::~MeetRoomState() { dispose(); }

MeetRoomContext MeetRoomState::context() const {
  return MeetRoomContext{params_.api, participantAuth(), params_.meetingId, params_.scheduler};
}

// The order decides when several flags hold: a review hides a fatal failure, and a fatal failure
// hides the connecting view.
MeetRoomState::View MeetRoomState::view() const {
  if (reviewing_) return View::review;
  if (fatal_) return View::error;
  if (connecting_ || !session_) return View::connecting;
  return View::room;
}

// The host's authority wins when both are present; with neither, requests carry no participant
// authority.
std::optional<MeetHostAuth> MeetRoomState::participantAuth() const {
  if (params_.hostAuth) return MeetHostAuth(*params_.hostAuth);
  if (params_.moderatorAuth) return MeetHostAuth(*params_.moderatorAuth);
  return std::nullopt;
}

// Holding moderator credentials is not enough: the role comes from the local participant in the
// live session, so a promotion or demotion counts as soon as the session shows it. Without a
// session the answer is false.
bool MeetRoomState::isCoHost() const {
  if (!params_.moderatorAuth || !session_) return false;
  for (const MeetRoomParticipant& p : session_->participants()) {
    if (p.isLocal) return p.role == MeetParticipantRole::cohost;
  }
  return false;
}

// Without hostPrivacyControls not even the host manages the policy. A co-host also needs
// cohostsMayManageMedia in the current policy.
bool MeetRoomState::canManagePolicy() const {
  if (!params_.features.hostPrivacyControls) return false;
  return isHost() || (isCoHost() && policy_.cohostsMayManageMedia);
}

// Hosts and co-hosts are exempt from locks. For others the held locks are checked first, then the
// media server's permission.
bool MeetRoomState::sourceLocked(MeetMediaSourceKind kind) const {
  if (!params_.features.hostPrivacyControls || isHost() || isCoHost()) return false;
  if (kind == MeetMediaSourceKind::camera ? locks_.camera : locks_.microphone) return true;
  if (MeetSessionMedia* media = session_ ? session_->media() : nullptr) {
    // The publish permission counts only while connected. With locks_.camera false and
    // canPublishCamera() false, the camera is locked when connected but not during a reconnect.
    if (session_->connectionState() == MeetConnectionState::connected) {
      return kind == MeetMediaSourceKind::camera ? !media->canPublishCamera() : !media->canPublishMicrophone();
    }
  }
  return false;
}

// The user's choices, also while a full rejoin has yet to publish them again: the controls keep
// showing them and a phone call pauses them.
bool MeetRoomState::microphoneEnabled() const {
  MeetSessionMedia* media = session_ ? session_->media() : nullptr;
  return media && media->microphoneChosen();
}

bool MeetRoomState::cameraEnabled() const {
  MeetSessionMedia* media = session_ ? session_->media() : nullptr;
  return media && media->cameraChosen();
}

// Switching off skips the lock check, so a locked user can still turn a running device off.
QCoro::Task<MeetStepError> MeetRoomState::setSourceEnabled(MeetMediaSourceKind kind, bool on) {
  MeetSessionMedia* media = session_ ? session_->media() : nullptr;
  if (!media) co_return MeetStepError(meetText("This session has no local media."));
  // Whatever path asks, a source the host locked is not turned on.
  if (on && sourceLocked(kind)) {
    co_return MeetStepError(kind == MeetMediaSourceKind::camera ? meetText("The host has locked your camera.")
                                                                : meetText("The host has locked your microphone."));
  }
  if (kind == MeetMediaSourceKind::camera) co_return co_await media->setCameraEnabled(on);
  co_return co_await media->setMicrophoneEnabled(on);
}

void MeetRoomState::setAccessPending(MeetMediaSourceKind kind, bool pending) {
  if (pending == accessPending(kind)) return;
  if (pending) pendingAccessSources_.insert(int(kind));
  else pendingAccessSources_.remove(int(kind));
  rebuild();
}

void MeetRoomState::setMirrorSelfView(bool mirrored) {
  if (mirrored == mirrorSelfView_) return;
  mirrorSelfView_ = mirrored;
  rebuild();
}

void MeetRoomState::toast(const QString& text) {
  if (disposed_ || leaving_) return;
  Q_EMIT toastRequested(text);
}

// Unlike toast, this is not held back by leaving_ or disposed_, so events reported while leaving
// still go out.
void MeetRoomState::emitEvent(const MeetEvent& event) {
  if (params_.onEvent) params_.onEvent(event);
  if (params_.client) params_.client->emitEvent(event);
}

QString MeetRoomState::uuid() {
  quint8 b[16];
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(b), reinterpret_cast<quint32*>(b) + 4);
  // The high four bits become version 4 and the low four stay random: 0xA7 becomes 0x47.
  b[6] = quint8((b[6] & 0x0F) | 0x40);
  // The top two bits become binary 10, the UUID variant: 0xF3 becomes 0xB3.
  b[8] = quint8((b[8] & 0x3F) | 0x80);
  const QByteArray hex = QByteArray(reinterpret_cast<const char*>(b), 16).toHex();
  // The 32 hex digits are cut at 8, 12, 16 and 20, giving 36 characters with the dashes.
  return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' +
                             hex.mid(20, 12));
}

void MeetRoomState::rebuild() {
  if (!disposed_) Q_EMIT changed();
}

// Waiting on scheduler_ lets a manual clock drive the delay.
QCoro::Task<void> MeetRoomState::sleep(int ms) { co_await meetSleep(*scheduler_, std::chrono::milliseconds(ms), this); }

void MeetRoomState::dispose() {
  if (disposed_) return;
  // Set before the teardown so that a repeated call returns at once and rebuild and toast emit
  // nothing while the parts shut down.
  disposed_ = true;
  QObject::disconnect(interruptionSubscription_);
  interruptionQueue_.clear();
  waiting_.cancelTimers();
  repair_.stop();
  QObject::disconnect(roomDataSubscription_);
  // Each controller is disconnected before its dispose, so signals it emits while closing no
  // longer reach this object.
  chat_->disconnect(this);
  chat_->dispose();
  whiteboard_->disconnect(this);
  whiteboard_->dispose();
  capture_->disconnect(this);
  capture_->dispose();
  presentation_->disconnect(this);
  presentation_->dispose();
  // The interaction objects start out null, unlike the controllers made in the constructor, hence
  // the checks.
  if (interactionSync_) interactionSync_->stop();
  if (interactions_) {
    interactions_->disconnect(this);
    interactions_->dispose();
  }
  notices_.cancelTimers();
  if (session_) {
    // The session closes on its own and is freed once closed (also a handed-over one).
    session_->disconnect(this);
    // Releasing ownership and clearing the parent keep this object's destruction from deleting the
    // session while close() is still pending; the callback captures the session and not this room.
    MeetRoomSession* session = session_.release();
    session->setParent(nullptr);
    QCoro::connect(session->close(), session, [session] { session->deleteLater(); });
  }
}

}  // namespace tesmo::meet
