// What the room tells its user without interrupting (joins and leaves with their sounds, a chat
// message out of sight, the host's decisions, policy changes) as notices that show for 4 s, at
// most three at a time; and the two questions that do interrupt: the capture notice and a
// moderator's request to turn a device on.
#include <QRegularExpression>

#include "tesmo_meet/src/models/meet_json.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

// Rebuilds twice over a notice's life: now, to show it, and again from the callback handed to the
// queue.
void MeetRoomState::pushNotice(const QString& text, std::optional<MeetPresenceKind> kind) {
  if (disposed_) return;
  // The queue's timers go with the room (dispose cancels them).
  notices_.push(text, kind, [this] { rebuild(); });
  rebuild();
}

void MeetRoomState::announcePresence() {
  // Without a live connection the participant list is not compared, so a dropped connection or the
  // user's own leaving is not announced as everybody else leaving.
  if (leaving_ || fatal_ || !session_ || session_->connectionState() != MeetConnectionState::connected) return;
  const QList<MeetRoomParticipant> participants = session_->participants();
  QList<MeetPresenceChange> changes = presence_.update(participants);
  // Leavers keep the name they had; names go out as the viewer may see them, and a blank
  // published name is never replaced by the participant's internal identity.
  for (const MeetRoomParticipant& p : participants) lastNames_.insert(p.identity, p.name);
  // Someone who left is no longer in participants, so the name comes from lastNames_, which
  // nothing here removes. The name rule is applied now, under the current policy, and not when the
  // name was stored.
  for (MeetPresenceChange& change : changes) {
    change.name = participantNameFor(change.identity, lastNames_.value(change.identity));
  }
  for (const MeetPresenceAnnouncement& a : meetPresenceAnnouncements(changes)) {
    if (params_.soundPlayer) params_.soundPlayer->play(a.sound);
    pushNotice(a.message, a.sound == MeetSound::participantJoined ? MeetPresenceKind::joined : MeetPresenceKind::left);
  }
}

void MeetRoomState::announceChat(const QJsonObject& payload) {
  const QJsonValue value = payload.value(QStringLiteral("message"));
  if (!value.isObject()) return;
  const MeetChatMessage message = MeetChatMessage::fromJson(value.toObject());
  static const QRegularExpression space(QStringLiteral("\\s+"));
  QString text;
  // The body wins whenever it has visible text, even with files attached. "sent a file" needs
  // attachments and a blank body; a blank body without attachments leaves the text empty, and no
  // notice is shown.
  if (message.attachments.isEmpty() || !message.body.trimmed().isEmpty()) {
    text = QString(message.body).replace(space, QStringLiteral(" ")).trimmed();
  } else {
    text = meetText("sent a file");
  }
  if (text.isEmpty()) return;
  // The limit counts UTF-16 units after runs of whitespace became single spaces: 60 stay whole,
  // while 61 become the first 60 plus an ellipsis.
  if (text.size() > 60) text = text.left(60) + QStringLiteral("\u2026");
  pushNotice(participantNameFor(message.participantId, message.senderName) + QStringLiteral(": ") + text, std::nullopt);
}

void MeetRoomState::announceGrant(const QJsonObject& payload) {
  const bool camera = meetTextForm(payload.value(QStringLiteral("source"))) == QLatin1String("camera");
  // The payload may state the outcome as a boolean "allowed" or as the decision "approved"; either
  // one grants. Anything else, including a payload with neither field, reads as locked.
  const bool allowed = payload.value(QStringLiteral("allowed")).toBool(false) ||
                       meetTextForm(payload.value(QStringLiteral("decision"))) == QLatin1String("approved");
  // Either outcome ends the wait for this source, so the pending mark goes before the text is
  // chosen. A source other than "camera" is taken as the microphone.
  pendingAccessSources_.remove(int(camera ? MeetMediaSourceKind::camera : MeetMediaSourceKind::microphone));
  const QString text = allowed ? (camera ? meetText("The host allowed your camera.") : meetText("The host allowed your microphone."))
                               : (camera ? meetText("The host has locked your camera.")
                                         : meetText("The host has locked your microphone."));
  pushNotice(text, std::nullopt);
}

// Each setting is compared by itself, so one update that changes all three pushes three notices,
// and an update that changes none pushes nothing. The actor stays "The host" unless changedBy
// carries a displayName, which goes through meetSafeName with "The host" as its fallback.
void MeetRoomState::announcePolicyChange(const MeetMediaPolicy& before, const MeetMediaPolicy& after,
                                         const QJsonValue& changedBy) {
  QString actor = meetText("The host");
  if (changedBy.isObject() && changedBy.toObject().contains(QStringLiteral("displayName"))) {
    actor = meetSafeName(meetTextForm(changedBy.toObject().value(QStringLiteral("displayName"))), actor);
  }
  if (before.cameraLocked != after.cameraLocked) {
    pushNotice((after.cameraLocked ? meetText("%1 turned off cameras for participants.")
                                   : meetText("%1 allowed participants to use their camera."))
                   .arg(actor),
               std::nullopt);
  }
  if (before.microphoneLocked != after.microphoneLocked) {
    pushNotice((after.microphoneLocked ? meetText("%1 muted participants and locked microphones.")
                                       : meetText("%1 allowed participants to unmute."))
                   .arg(actor),
               std::nullopt);
  }
  // Compares the exact visibility value, so a move between two settings other than off also tells
  // the user that names were hidden.
  if (before.hideParticipantNames != after.hideParticipantNames) {
    pushNotice((after.hideParticipantNames == MeetNameVisibility::off ? meetText("%1 made participant names visible again.")
                                                                      : meetText("%1 hid participant names."))
                   .arg(actor),
               std::nullopt);
  }
}

QCoro::Task<void> MeetRoomState::showCaptureNotice(MeetCaptureState state) {
  // MeetCaptureSync shows each state version once and never to the host.
  if (disposed_ || isHost() || !prompts_) co_return;
  // The question can stay open for long, and the room state may be destroyed meanwhile. After each
  // wait self is tested first, because reading disposed_ on a destroyed object would itself be
  // invalid.
  QPointer<MeetRoomState> self(this);
  QString text;
  if (state.recordingActive() && state.transcriptionActive()) {
    text = meetText("This meeting is being recorded and transcribed. Continuing acknowledges this notice.");
  } else if (state.recordingActive()) {
    text = meetText("This meeting is being recorded. Continuing acknowledges this notice.");
  } else {
    text = meetText("This meeting is being transcribed. Continuing acknowledges this notice.");
  }
  const auto choice = co_await prompts_->askCapture(meetText("Meeting capture notice"), text);
  if (!self || disposed_) co_return;
  // Leaving returns before the acknowledgement, so a user who declines by leaving is not recorded
  // as having accepted. Any other choice acknowledges, provided there is still a participant
  // login.
  if (choice == MeetRoomPrompts::CaptureChoice::leave) {
    co_await leave();
    co_return;
  }
  if (participantAuth()) co_await captureSync_->acknowledge();
}

QCoro::Task<void> MeetRoomState::showMediaRequest(MeetMediaEnableRequest request) {
  // An expired or already handled request is dropped, and so is one that arrives while another
  // question is open. The last is not marked as handled, so it can still be asked if it is
  // delivered again later.
  if (disposed_ || request.expired() || handledMediaRequests_.contains(request.id) || mediaRequestOpen_ || !prompts_) {
    co_return;
  }
  QPointer<MeetRoomState> self(this);
  // Both marks are set before the wait. Set afterwards, a second delivery of the same request
  // would open a second question over the first.
  handledMediaRequests_.insert(request.id);
  mediaRequestOpen_ = true;
  const bool camera = request.source == MeetMediaSource::camera;
  const QString text =
      (camera ? meetText("%1 asks you to enable your camera.\n\nThis will allow attendees of the meeting to see you.")
              : meetText("%1 asks you to enable your microphone.\n\nThis will allow attendees of the meeting to hear you."))
          .arg(request.requesterName);
  auto answer = co_await prompts_->askMediaRequest(meetText("Participation Request"), text, request.expiresAt);
  if (!self || disposed_) co_return;
  mediaRequestOpen_ = false;
  const auto auth = participantAuth();
  // Closing the question without an answer, or letting it expire, sends nothing to the server.
  if (!auth || !answer || *answer == QLatin1String("expired")) co_return;
  if (*answer == QLatin1String("accepted")) {
    // The device is switched on before the answer goes out, so the server hears the real result.
    // If the camera cannot start, the user sees a toast and "accepted" is replaced by "failed".
    const MeetStepError error =
        co_await setSourceEnabled(camera ? MeetMediaSourceKind::camera : MeetMediaSourceKind::microphone, true);
    if (!self || disposed_) co_return;
    if (error) {
      toast(camera ? meetText("Your camera could not be enabled.") : meetText("Your microphone could not be enabled."));
      answer = QStringLiteral("failed");
    }
  }
  const auto sent = co_await params_.api.respondMediaRequest(*auth, params_.meetingId, request.id, *answer);
  if (!self || disposed_) co_return;
  if (!sent.ok()) toast(meetText("Could not send your response."));
}

}  // namespace tesmo::meet
