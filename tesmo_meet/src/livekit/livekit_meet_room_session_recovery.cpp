// The room session's way back after a lost connection, as LiveKit's protocol has it: first a
// resume (the signal reconnects to the same participant, the client reports its state, both
// connections restart ICE), a full rejoin (a new participant that publishes the user's media
// again) when the server asks for one or a resume does not bring the media back, attempts with
// back-off over a window of half a minute, then the session ends with a network reason.
#include <QDateTime>
#include <algorithm>

#include "platform/log.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"
#include "tesmo_meet/src/livekit/livekit_peer.h"

namespace tesmo::meet {

using namespace livekit;

namespace {
const QString kLog = QStringLiteral("Tesmo Meet");
void log(const QString& line) { platform::logLine(kLog, line); }
// The pause before each attempt (LiveKit's clients': quick at first, then every 7 s).
constexpr int kRetryDelaysMs[] = {0, 300, 1200, 2700, 4800, 7000};
// Attempts go on for this long after the loss (the last one starts at its end); then the session
// gives up.
constexpr qint64 kRecoveryWindowMs = 31000;
// One attempt: the signal back and the media connected again.
constexpr int kAttemptLimitMs = 10000;
qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }
}  // namespace

void LiveKitMeetRoomSession::beginRecovery(bool fullRejoin, const QString& why) {
  if (closed_ || state_ == MeetConnectionState::disconnected || state_ == MeetConnectionState::failed) return;
  if (recovery_.active) {
    attemptFailed(why, fullRejoin);
    return;
  }
  recovery_ = Recovery{};
  recovery_.active = true;
  recovery_.fullRejoin = fullRejoin;
  recovery_.startedMs = now();
  log(QStringLiteral("connection lost (%1); %2").arg(why, fullRejoin ? QStringLiteral("joining again") : QStringLiteral("resuming")));
  signal_->abort();
  setState(MeetConnectionState::reconnecting);
  scheduleAttempt();
}

void LiveKitMeetRoomSession::scheduleAttempt() {
  attemptTimer_.stop();
  constexpr int steps = int(std::size(kRetryDelaysMs));
  const qint64 elapsed = now() - recovery_.startedMs;
  if (recovery_.attempts > 0 && elapsed >= kRecoveryWindowMs) {
    log(QStringLiteral("reconnect attempts exceeded"));
    endWith(MeetDisconnectReason::network);
    return;
  }
  // The last attempt comes at the window's end however quickly the earlier ones failed, so a
  // session never gives up before the window is over.
  const int delay = int(std::min<qint64>(kRetryDelaysMs[std::min(recovery_.attempts, steps - 1)], kRecoveryWindowMs - elapsed));
  retryTimer_.start(delay);
}

void LiveKitMeetRoomSession::runAttempt() {
  if (closed_ || !recovery_.active) return;
  ++recovery_.attempts;
  recovery_.resumed = false;
  attemptTimer_.start(kAttemptLimitMs);
  const bool resume = !recovery_.fullRejoin && local_ && publisher_ && subscriber_;
  log(QStringLiteral("reconnect attempt %1: %2").arg(recovery_.attempts).arg(resume ? QStringLiteral("resume") : QStringLiteral("full rejoin")));
  if (resume) {
    signal_->open(credentials_.url, credentials_.token, true, local_->sid);
  } else {
    // New connections and a new participant; onJoined publishes the user's media again.
    stopPeers();
    signal_->open(credentials_.url, credentials_.token);
  }
}

void LiveKitMeetRoomSession::attemptFailed(const QString& why, bool fullRejoinNext) {
  if (!recovery_.active) return;
  log(QStringLiteral("reconnect attempt %1 failed (%2)").arg(recovery_.attempts).arg(why));
  recovery_.fullRejoin = recovery_.fullRejoin || fullRejoinNext;
  recovery_.resumed = false;
  attemptTimer_.stop();
  signal_->abort();
  scheduleAttempt();
}

void LiveKitMeetRoomSession::onResumed(const QList<LkIceServer>& iceServers) {
  if (!recovery_.active || !publisher_ || !subscriber_) return;
  recovery_.resumed = true;
  if (!iceServers.isEmpty()) {
    iceServers_ = iceServers;
    publisher_->addIceServers(iceServers);
    subscriber_->addIceServers(iceServers);
  }
  sendSyncState();
  resendLocalState();
  applyRemoteVideoSettings(true);
  // Our side of the ICE restart; the server restarts the subscriber's with its next offer.
  publisher_->negotiate(true);
  checkRecovered();
}

bool LiveKitMeetRoomSession::primaryConnected() const { return primary_ && primary_->state() == LkPeerState::connected; }

void LiveKitMeetRoomSession::checkRecovered() {
  if (!recovery_.active || !recovery_.resumed || !signal_->isOpen()) return;
  if (!primaryConnected()) return;
  // After a resume, both restarts must have found a path.
  if ((publisher_ && publisher_->iceRestartPending()) || (subscriber_ && subscriber_->iceRestartPending())) return;
  finishRecovery();
}

void LiveKitMeetRoomSession::finishRecovery() {
  retryTimer_.stop();
  attemptTimer_.stop();
  log(QStringLiteral("reconnected after %1 attempt(s)").arg(recovery_.attempts));
  recovery_ = {};
  setState(MeetConnectionState::connected);
}

void LiveKitMeetRoomSession::sendSyncState() {
  LkSyncState state;
  state.answerSdp = subscriber_->localDescriptionSdp();
  state.answerId = subscriberOfferId_;
  state.offerSdp = publisher_->localDescriptionSdp();
  state.offerId = publisherOfferId_;
  for (const LocalTrack* t : {&microphone_, &camera_, &screen_}) {
    if (!t->slot || t->sid.isEmpty()) continue;
    LkTrack track;
    track.sid = t->sid;
    track.name = t->name;
    track.kind = t->source == LkTrackSource::microphone ? LkTrackKind::audio : LkTrackKind::video;
    track.source = t->source;
    track.muted = t->muted;
    state.publishTracks << LkPublishedTrack{t->trackId, track};
  }
  state.dataChannels = publisher_->dataChannels() + subscriber_->dataChannels();
  for (const auto& p : remotes_) {
    for (const LiveKitRemoteTrack* t : std::as_const(*p).tracks()) {
      if (!t->sent) continue;
      if (t->sent->unsubscribed) state.unsubscribedTrackSids << t->publication.sid;
      else if (t->sent->settings.disabled) state.disabledTrackSids << t->publication.sid;
    }
  }
  signal_->sendSyncState(state);
}

void LiveKitMeetRoomSession::resendLocalState() {
  // A mute while the signal was down never reached the server.
  for (LocalTrack* t : {&microphone_, &camera_, &screen_})
    if (t->slot && !t->sid.isEmpty()) signal_->sendMute(t->sid, t->muted);
}

void LiveKitMeetRoomSession::republishChoices() {
  republishing_ = true;
  [](QPointer<LiveKitMeetRoomSession> self) -> QCoro::Task<void> {
    // The choices as they are now, not as they were at the first connect: a microphone the
    // user muted is published muted (and one never switched on not at all).
    if (self && self->microphoneChoice_.published && self->canPublishMicrophone()) {
      if (const MeetStepError e = co_await self->publishTrack(LkTrackSource::microphone, self->microphoneOptions(),
                                                              self->microphoneChoice_.muted))
        log(QStringLiteral("could not publish the microphone again: ") + *e);
    }
    if (self && self->cameraChoice_.published && self->canPublishCamera() && !self->sourceFor(MeetDeviceKind::camera).isEmpty()) {
      if (const MeetStepError e =
              co_await self->publishTrack(LkTrackSource::camera, self->cameraOptions(), self->cameraChoice_.muted))
        log(QStringLiteral("could not publish the camera again: ") + *e);
    }
    if (self) self->republishing_ = false;
    if (self && !self->screenChoice_.isEmpty()) {
      if (const MeetStepError e = co_await self->startScreenShare(self->screenChoice_))
        log(QStringLiteral("could not share the screen again: ") + *e);
    }
    if (self) self->notify();
  }(QPointer<LiveKitMeetRoomSession>(this));
}

}  // namespace tesmo::meet
