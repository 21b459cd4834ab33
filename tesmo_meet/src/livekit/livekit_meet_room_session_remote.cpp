// The room session's remote participants: their tracks as the server lists them, what arrives of
// each (subscriptions, codecs, measurements), and their videos as the screen shows them: per
// remote camera and screen share, what the media server is asked for (LiveKit's track settings
// and subscription updates).
#include <QDateTime>
#include <utility>

#include "platform/log.h"
#include "tesmo_meet/src/livekit/livekit_meet_room_session.h"

namespace tesmo::meet {

using namespace livekit;

namespace {

const QString kLog = QStringLiteral("Tesmo Meet");
void log(const QString& line) { platform::logLine(kLog, line); }
// What the server named as a log line shows it: the start of it.
QString shown(const QString& value) {
  constexpr qsizetype kShown = 120;
  if (value.size() <= kShown) return value;
  const qsizetype cut = value.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
  return value.left(cut) + QStringLiteral("… (%1 characters)").arg(value.size());
}

MeetVideoSource videoSourceOf(const LkTrack& t) {
  return t.source == LkTrackSource::screenShare ? MeetVideoSource::screenShare : MeetVideoSource::camera;
}

}  // namespace

// ----- the participants and their tracks -----
LiveKitRemoteParticipant* LiveKitMeetRoomSession::remote(const QString& sid) const {
  for (const auto& p : remotes_)
    if (p->sid() == sid) return p.get();
  return nullptr;
}

LiveKitRemoteTrack* LiveKitMeetRoomSession::remoteTrack(const QString& participantSid, const QString& trackSid, bool early) {
  if (LiveKitRemoteParticipant* p = participantSid.isEmpty() ? nullptr : remote(participantSid))
    if (LiveKitRemoteTrack* t = p->track(trackSid)) return t;
  for (const auto& p : remotes_)
    if (LiveKitRemoteTrack* t = p->track(trackSid)) return t;
  if (!early) {
    const auto it = unlisted_.find(trackSid);
    return it == unlisted_.end() ? nullptr : &it.value();
  }
  return &unlisted_[trackSid];
}

LiveKitRemoteTrack* LiveKitMeetRoomSession::remoteTrackOfStream(const QString& stream, bool early) {
  const QString trackSid = stream.section(QLatin1Char('|'), 1);
  if (trackSid.isEmpty()) return nullptr;
  return remoteTrack(stream.section(QLatin1Char('|'), 0, 0), trackSid, early);
}

void LiveKitMeetRoomSession::takeRemote(const LkParticipant& p) {
  if (LiveKitRemoteParticipant* known = remote(p.sid)) {
    if (p.version >= known->info().version) takeChanges(*known, known->update(p, &unlisted_));
    return;
  }
  auto added = std::make_unique<LiveKitRemoteParticipant>();
  const LiveKitRemoteParticipant::Changes changes = added->update(p, &unlisted_);
  takeChanges(*added, changes);
  // One who is back under a new sid (a full rejoin of theirs) while the old one is still listed
  // keeps what the screen asked for it.
  for (const auto& other : remotes_)
    if (!p.identity.isEmpty() && other->identity() == p.identity)
      for (auto it = other->wishes().begin(); it != other->wishes().end(); ++it)
        added->setWish(MeetVideoSource(it.key()), it.value());
  remotes_.push_back(std::move(added));
}

void LiveKitMeetRoomSession::dropRemote(const QString& sid) {
  const auto it = std::find_if(remotes_.begin(), remotes_.end(), [&](const auto& p) { return p->sid() == sid; });
  if (it == remotes_.end()) return;
  retireRemote(**it);
  remotes_.erase(it);
}

void LiveKitMeetRoomSession::retireRemote(const LiveKitRemoteParticipant& p) {
  for (const LiveKitRemoteTrack* t : p.tracks()) {
    if (t->subscribed) queueTrackEvent(TrackEvent::Kind::unsubscribed, p, t->publication);
    endFeed(*t);
  }
}

void LiveKitMeetRoomSession::endFeed(const LiveKitRemoteTrack& track) {
  if (!track.feed) return;
  track.feed->end();
  track.feed->deleteLater();
}

MeetVideoFeed* LiveKitMeetRoomSession::remoteFeed(const LiveKitRemoteParticipant& p, LiveKitRemoteTrack& track) {
  if (track.feed) return track.feed;
  auto* feed = new MeetVideoFeed(this);
  track.feed = feed;
  const QString stream = p.sid() + QLatin1Char('|') + track.publication.sid;
  // Decoded while a view of it is on screen: a view that is hidden (itself, or a page or window
  // around it) stops asking for frames until one of the feed's views shows again.
  connect(feed, &MeetVideoFeed::viewerAttached, this, [this, stream] {
    if (subscriber_) subscriber_->setStreamViewed(stream, true);
  });
  connect(feed, &MeetVideoFeed::shownChanged, this, [this, stream](bool shown) {
    if (!closed_ && subscriber_) subscriber_->setStreamViewed(stream, shown);
  });
  connect(feed, &MeetVideoFeed::viewersLeft, this, [this, stream] {
    if (subscriber_) subscriber_->setStreamViewed(stream, false);
  });
  return feed;
}

void LiveKitMeetRoomSession::takeChanges(const LiveKitRemoteParticipant& p, const LiveKitRemoteParticipant::Changes& changes) {
  for (const LiveKitRemoteTrack& gone : changes.removed) {
    if (gone.subscribed) queueTrackEvent(TrackEvent::Kind::unsubscribed, p, gone.publication);
    endFeed(gone);
  }
  for (const QString& sid : changes.muteChanged) {
    const LkTrack& t = p.track(sid)->publication;
    queueTrackEvent(t.muted ? TrackEvent::Kind::muted : TrackEvent::Kind::unmuted, p, t);
  }
  // What arrived before the server listed the track.
  for (const QString& sid : changes.added)
    if (p.track(sid)->subscribed) queueTrackEvent(TrackEvent::Kind::subscribed, p, p.track(sid)->publication);
}

void LiveKitMeetRoomSession::setSubscribed(LiveKitRemoteTrack& track, bool subscribed) {
  if (track.subscribed == subscribed) return;
  track.subscribed = subscribed;
  for (const auto& p : remotes_) {
    if (p->track(track.publication.sid) != &track) continue;
    queueTrackEvent(subscribed ? TrackEvent::Kind::subscribed : TrackEvent::Kind::unsubscribed, *p, track.publication);
    return;
  }
}

void LiveKitMeetRoomSession::queueTrackEvent(TrackEvent::Kind kind, const LiveKitRemoteParticipant& p, const LkTrack& t) {
  MeetTrackSource source = MeetTrackSource::unknown;
  switch (t.source) {
    case LkTrackSource::microphone: source = MeetTrackSource::microphone; break;
    case LkTrackSource::camera: source = MeetTrackSource::camera; break;
    case LkTrackSource::screenShare: source = MeetTrackSource::screenShare; break;
    case LkTrackSource::screenShareAudio: source = MeetTrackSource::screenShareAudio; break;
    case LkTrackSource::unknown: break;
  }
  trackEvents_ << TrackEvent{kind, MeetRemoteTrack{p.identity(), p.sid(), t.sid, source}};
}

void LiveKitMeetRoomSession::flushTrackEvents() {
  const QList<TrackEvent> events = std::exchange(trackEvents_, {});
  QPointer<LiveKitMeetRoomSession> self(this);
  for (const TrackEvent& e : events) {
    // A listener may close the session, or end it.
    if (!self || closed_) return;
    switch (e.kind) {
      case TrackEvent::Kind::subscribed: Q_EMIT trackSubscribed(e.track); break;
      case TrackEvent::Kind::muted: Q_EMIT trackMuted(e.track, true); break;
      case TrackEvent::Kind::unmuted: Q_EMIT trackMuted(e.track, false); break;
      case TrackEvent::Kind::unsubscribed: Q_EMIT trackUnsubscribed(e.track); break;
    }
  }
}

void LiveKitMeetRoomSession::pruneUnlisted() {
  for (auto it = unlisted_.begin(); it != unlisted_.end();) {
    it->subscribed = false;
    it->stats.reset();
    if (it->blank()) it = unlisted_.erase(it);
    else ++it;
  }
}

void LiveKitMeetRoomSession::onParticipants(const QList<LkParticipant>& participants) {
  for (const LkParticipant& p : participants) {
    if (local_ && p.sid == local_->sid) {
      // Our own tracks: the server's view of each, plus those it has not reported yet.
      const QList<LkTrack> known = local_->tracks;
      local_ = p;
      for (const LkTrack& t : known) {
        const bool reported = std::any_of(p.tracks.begin(), p.tracks.end(), [&](const LkTrack& r) { return r.sid == t.sid; });
        if (!reported) local_->tracks << t;
      }
      continue;
    }
    if (p.state == LkParticipant::State::disconnected) {
      dropRemote(p.sid);
      speakers_.remove(p.sid);
      continue;
    }
    takeRemote(p);
  }
  // Tracks that are not listed are no longer received.
  pruneUnlisted();
  notify();
}

void LiveKitMeetRoomSession::takeRemotes(const QList<LkParticipant>& participants) {
  // The server's list as it is now: those still there keep what the session knows of them.
  std::vector<std::unique_ptr<LiveKitRemoteParticipant>> before = std::move(remotes_);
  remotes_.clear();
  for (const LkParticipant& p : participants) {
    const auto it = std::find_if(before.begin(), before.end(), [&](const auto& r) { return r && r->sid() == p.sid; });
    if (it == before.end()) {
      takeRemote(p);
      continue;
    }
    takeChanges(**it, (*it)->update(p, &unlisted_));
    remotes_.push_back(std::move(*it));
  }
  for (const auto& gone : before)
    if (gone) retireRemote(*gone);
}

// A remote track that nothing here decodes: subscribed all the same (the server sends it), shown
// as a text in place of its picture, and said once in the log.
void LiveKitMeetRoomSession::onUndecodable(const LkUndecodableTrack& track) {
  const QString trackSid = track.streamId.section(QLatin1Char('|'), 1);
  const QString participantSid = track.streamId.section(QLatin1Char('|'), 0, 0);
  // The server's names, a few and short, for the screen and the log.
  QStringList encodings;
  for (const QString& e : track.encodings.mid(0, 4)) encodings << e.left(24);
  if (trackSid.isEmpty()) return;
  LiveKitRemoteTrack* t = remoteTrack(participantSid, trackSid, true);
  if (t->undecodable.value_or(QStringList()) == encodings) return;
  const bool known = t->undecodable.has_value();
  t->undecodable = encodings;
  setSubscribed(*t, true);
  if (!known) {
    QString who = participantSid;
    if (const LiveKitRemoteParticipant* p = remote(participantSid)) who = p->identity();
    log(QStringLiteral("cannot show a video of %1: it comes in %2, which this app does not decode")
            .arg(shown(who), encodings.isEmpty() ? QStringLiteral("an unnamed codec") : encodings.join(QStringLiteral(", "))));
  }
  notify();
}

const LiveKitRemoteTrack* LiveKitMeetRoomSession::remoteVideoTrack(const QString& participantSid, MeetVideoSource source) const {
  const LiveKitRemoteParticipant* p = remote(participantSid);
  return p ? p->videoTrack(source) : nullptr;
}

QString LiveKitMeetRoomSession::remoteVideoCodec(const QString& participantSid, MeetVideoSource source) const {
  const LiveKitRemoteTrack* t = remoteVideoTrack(participantSid, source);
  return t ? t->codec : QString();
}

QStringList LiveKitMeetRoomSession::remoteVideoUndecodable(const QString& participantSid, MeetVideoSource source) const {
  const LiveKitRemoteTrack* t = remoteVideoTrack(participantSid, source);
  return t ? t->undecodable.value_or(QStringList()) : QStringList();
}

QList<LiveKitRemoteMediaStats> LiveKitMeetRoomSession::remoteMediaStats() const {
  // Only streams that still run (a track unpublished, a participant gone: its stream ended).
  QList<LiveKitRemoteMediaStats> out;
  for (const auto& p : remotes_) {
    for (const LiveKitRemoteTrack* t : std::as_const(*p).tracks()) {
      if (!t->stats) continue;
      LiveKitRemoteMediaStats s = *t->stats;
      s.participantIdentity = p->identity();
      out << s;
    }
  }
  return out;
}

void LiveKitMeetRoomSession::countRemoteMedia(const QString& stream, std::optional<double> audioLevel, QSize videoSize) {
  LiveKitRemoteTrack* t = remoteTrackOfStream(stream, true);
  if (!t) return;
  LiveKitRemoteMediaStats& s = t->stats ? *t->stats : t->stats.emplace();
  const qint64 since = QDateTime::currentMSecsSinceEpoch() - connectStartedMs_;
  if (audioLevel) {
    s.audioBuffers += 1;
    s.audioLevelDb = *audioLevel;
    if (s.firstAudioMs < 0) s.firstAudioMs = since;
    return;
  }
  s.videoFrames += 1;
  s.videoWidth = videoSize.width();
  s.videoHeight = videoSize.height();
  if (s.firstVideoMs < 0) s.firstVideoMs = since;
}

// ----- what the screen wants of the remote videos -----
void LiveKitMeetRoomSession::setRemoteVideoSettings(const QString& participantSid, MeetVideoSource source,
                                                    MeetRemoteVideoSettings settings) {
  if (closed_) return;
  // A participant who is not (or no longer) listed has nothing to ask for.
  const LiveKitRemoteParticipant* target = remote(participantSid);
  if (!target) return;
  // Kept by the participant's identity: the same person under another sid (back from a full
  // rejoin while the old one is still listed) is shown the same way.
  for (const auto& p : remotes_)
    if (p.get() == target || (!target->identity().isEmpty() && p->identity() == target->identity())) p->setWish(source, settings);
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
  bool changed = false;
  for (const auto& p : remotes_) {
    for (LiveKitRemoteTrack* t : p->tracks()) {
      if (t->publication.kind != LkTrackKind::video) continue;
      if (resendAll) t->sent.reset();
      const std::optional<MeetRemoteVideoSettings> wish = p->wish(videoSourceOf(t->publication));
      if (!wish) continue;  // nothing asked: the server's default
      const LiveKitSentVideoSettings want{wish->paused, trackSettingsFor(*wish)};
      const bool wasUnsubscribed = t->sent && t->sent->unsubscribed;
      if (t->sent && wasUnsubscribed == want.unsubscribed && (want.unsubscribed || t->sent->settings == want.settings))
        continue;
      const QString sid = t->publication.sid;
      if (want.unsubscribed != wasUnsubscribed || (resendAll && want.unsubscribed)) {
        signal_->sendSubscription({sid}, !want.unsubscribed);
        if (want.unsubscribed) setSubscribed(*t, false);
        changed = true;
      }
      if (!want.unsubscribed) signal_->sendTrackSettings({sid}, want.settings);
      t->sent = want;
    }
  }
  if (changed) notify();
}

}  // namespace tesmo::meet
