// The room session's remote video as the screen shows it: per remote camera and screen share,
// what the media server is asked for (LiveKit's track settings and subscription updates).
#include "platform/log.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"

namespace tesmo::meet {

using namespace livekit;

namespace {

// What the screen asked for a participant's video is kept by the participant's identity: one who
// comes back under a new sid (a full rejoin, theirs or ours) keeps it. A sid not known yet keys
// it until it is.
QString wishKeyOfIdentity(const QString& identity) { return QStringLiteral("i:") + identity; }
QString wishKeyOfSid(const QString& sid) { return QStringLiteral("s:") + sid; }

}  // namespace

void LiveKitMeetRoomSession::setRemoteVideoSettings(const QString& participantSid, MeetVideoSource source,
                                                    MeetRemoteVideoSettings settings) {
  if (closed_) return;
  QString key = wishKeyOfSid(participantSid);
  for (const LkParticipant& p : remotes_)
    if (p.sid == participantSid && !p.identity.isEmpty()) key = wishKeyOfIdentity(p.identity);
  videoWishes_.insert({key, int(source)}, settings);
  applyRemoteVideoSettings();
}

LkTrackSettings LiveKitMeetRoomSession::trackSettingsFor(const MeetRemoteVideoSettings& settings) const {
  LkTrackSettings out;
  out.disabled = !settings.visible;
  if (settings.size.isValid() && !settings.size.isEmpty()) {
    out.width = quint32(settings.size.width());
    out.height = quint32(settings.size.height());
  } else {
    out.quality = 0;  // no size known: the lowest layer, as before anything was said
  }
  return out;
}

void LiveKitMeetRoomSession::applyRemoteVideoSettings(bool resendAll) {
  // Without a signal, nothing goes out now: the next (re)connect sends it all.
  if (closed_ || !local_ || !signal_->isOpen()) return;
  if (resendAll) sentVideoSettings_.clear();
  QSet<QString> present;
  bool changed = false;
  for (const LkParticipant& p : remotes_) {
    for (const LkTrack& t : p.tracks) {
      if (t.kind != LkTrackKind::video) continue;
      present.insert(t.sid);
      const MeetVideoSource source = t.source == LkTrackSource::screenShare ? MeetVideoSource::screenShare : MeetVideoSource::camera;
      auto wish = videoWishes_.constFind({wishKeyOfIdentity(p.identity), int(source)});
      if (p.identity.isEmpty() || wish == videoWishes_.constEnd()) wish = videoWishes_.constFind({wishKeyOfSid(p.sid), int(source)});
      if (wish == videoWishes_.constEnd()) continue;  // nothing asked: the server's default
      const SentVideoSettings want{wish->paused, trackSettingsFor(*wish)};
      const auto sent = sentVideoSettings_.constFind(t.sid);
      const bool wasUnsubscribed = sent != sentVideoSettings_.constEnd() && sent->unsubscribed;
      if (sent != sentVideoSettings_.constEnd() && wasUnsubscribed == want.unsubscribed &&
          (want.unsubscribed || sent->settings == want.settings))
        continue;
      if (want.unsubscribed != wasUnsubscribed || (resendAll && want.unsubscribed)) {
        signal_->sendSubscription({t.sid}, !want.unsubscribed);
        if (want.unsubscribed) subscribedTrackSids_.remove(t.sid);
        changed = true;
      }
      if (!want.unsubscribed) signal_->sendTrackSettings({t.sid}, want.settings);
      sentVideoSettings_.insert(t.sid, want);
    }
  }
  sentVideoSettings_.removeIf([&](const auto& it) { return !present.contains(it.key()); });
  if (changed) notify();
}

void LiveKitMeetRoomSession::dropEndedRemoteStats() {
  // A stream is "<participant sid>|<track sid>": it ended when that track is no longer there.
  QSet<QString> live;
  for (const LkParticipant& p : remotes_)
    for (const LkTrack& t : p.tracks) live.insert(p.sid + QLatin1Char('|') + t.sid);
  remoteStats_.removeIf([&live](const auto& it) { return !live.contains(it.key()); });
}

}  // namespace tesmo::meet
