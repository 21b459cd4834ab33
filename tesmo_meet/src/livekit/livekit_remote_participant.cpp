/*
 * Pairs the server's latest track list, which gives the order, with a hash of what the session
 * knows of each track, keyed by sid. Lookups walk the list and fetch the state by sid; update()
 * replaces list and hash together so that they keep matching. Pointers handed out point into the
 * hash and must not be kept across an update().
 */
#include "tesmo_meet/src/livekit/livekit_remote_participant.h"

namespace tesmo::meet {

using namespace livekit;

LkTrackSource liveKitVideoSource(MeetVideoSource source) {
  return source == MeetVideoSource::screenShare ? LkTrackSource::screenShare : LkTrackSource::camera;
}

LiveKitRemoteTrack* LiveKitRemoteParticipant::track(const QString& trackSid) {
  const auto it = tracks_.find(trackSid);
  return it == tracks_.end() ? nullptr : &it.value();
}

const LiveKitRemoteTrack* LiveKitRemoteParticipant::track(const QString& trackSid) const {
  const auto it = tracks_.constFind(trackSid);
  return it == tracks_.constEnd() ? nullptr : &it.value();
}

// With several video tracks of one source, the first in the server's order is taken.
const LiveKitRemoteTrack* LiveKitRemoteParticipant::videoTrack(MeetVideoSource source) const {
  const LkTrackSource wanted = liveKitVideoSource(source);
  for (const LkTrack& t : info_.tracks)
    if (t.kind == LkTrackKind::video && t.source == wanted) return track(t.sid);
  return nullptr;
}

QList<LiveKitRemoteTrack*> LiveKitRemoteParticipant::tracks() {
  QList<LiveKitRemoteTrack*> out;
  for (const LkTrack& t : info_.tracks)
    if (LiveKitRemoteTrack* state = track(t.sid)) out << state;
  return out;
}

QList<const LiveKitRemoteTrack*> LiveKitRemoteParticipant::tracks() const {
  QList<const LiveKitRemoteTrack*> out;
  for (const LkTrack& t : info_.tracks)
    if (const LiveKitRemoteTrack* state = track(t.sid)) out << state;
  return out;
}

std::optional<MeetRemoteVideoSettings> LiveKitRemoteParticipant::wish(MeetVideoSource source) const {
  const auto it = wishes_.constFind(int(source));
  if (it == wishes_.constEnd()) return std::nullopt;
  return *it;
}

LiveKitRemoteParticipant::Changes LiveKitRemoteParticipant::update(const LkParticipant& info,
                                                                   QHash<QString, LiveKitRemoteTrack>* early) {
  Changes changes;
  QHash<QString, LiveKitRemoteTrack> next;
  for (const LkTrack& t : info.tracks) {
    // A sid listed twice counts once: its state has already moved to `next`, so a second pass
    // would report it as added with blank state.
    if (next.contains(t.sid)) continue;
    LiveKitRemoteTrack state;
    if (auto it = tracks_.find(t.sid); it != tracks_.end()) {
      state = std::move(it.value());
      tracks_.erase(it);
      // Compared before the new publication overwrites the old one below.
      if (state.publication.muted != t.muted) changes.muteChanged << t.sid;
    } else {
      if (early)
        if (auto it = early->find(t.sid); it != early->end()) {
          state = std::move(it.value());
          early->erase(it);
        }
      changes.added << t.sid;
    }
    state.publication = t;
    next.insert(t.sid, std::move(state));
  }
  // What is still in tracks_ was not listed again. Walking the old info_ reports it in the
  // server's order, so info_ is replaced only afterwards.
  for (const LkTrack& t : info_.tracks)
    if (auto it = tracks_.find(t.sid); it != tracks_.end()) {
      changes.removed << std::move(it.value());
      tracks_.erase(it);
    }
  tracks_ = std::move(next);
  info_ = info;
  return changes;
}

}  // namespace tesmo::meet
