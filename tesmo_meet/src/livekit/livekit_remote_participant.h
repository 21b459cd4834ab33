#pragma once
// A remote participant of the LiveKit room session, with what the session keeps of each track it
// publishes: the publication as the server lists it, whether its media comes, the codec it is
// decoded in, what the media server was told of it, what the screen wants of the participant's
// videos, what arrived of it, and its frames for the views. A participant who leaves takes all of it along.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

#include "tesmo_meet/src/livekit/livekit_signal_client.h"
#include "tesmo_meet/src/session/meet_room_participant.h"

namespace tesmo::meet {

class MeetVideoFeed;

// What arrived of one remote participant's media (when measuring).
struct LiveKitRemoteMediaStats {
  QString participantIdentity;
  qint64 audioBuffers = 0;
  double audioLevelDb = -200;  // the last measured RMS level
  qint64 videoFrames = 0;
  int videoWidth = 0;
  int videoHeight = 0;
  qint64 firstAudioMs = -1;  // since connectRoom was called
  qint64 firstVideoMs = -1;
};

// What the media server was told of a remote video track.
struct LiveKitSentVideoSettings {
  bool unsubscribed = false;
  livekit::LkTrackSettings settings;
};

// One track a remote participant publishes, as this session has it.
struct LiveKitRemoteTrack {
  livekit::LkTrack publication;  // as the server last listed it
  bool subscribed = false;       // an offer brought its media (decodable or not)
  bool denied = false;           // the publisher does not let us subscribe to it
  QString codec;                 // video: the codec it is decoded in (empty before its first packets)
  // Video: the codecs it was offered in when nothing here decodes them (none: it can be decoded).
  std::optional<QStringList> undecodable;
  std::optional<LiveKitSentVideoSettings> sent;  // video: what the server was told (none: nothing)
  std::optional<LiveKitRemoteMediaStats> stats;  // what arrived of it (when measuring)
  QPointer<MeetVideoFeed> feed;  // video: its frames for the views (made when a view asks)

  // Its media comes and may be shown.
  bool received() const { return subscribed && !denied; }
  // Nothing is known of it beyond its publication.
  bool blank() const { return !subscribed && !denied && codec.isEmpty() && !undecodable && !sent && !stats; }
};

class LiveKitRemoteParticipant {
 public:
  LiveKitRemoteParticipant() = default;
  LiveKitRemoteParticipant(const LiveKitRemoteParticipant&) = delete;
  LiveKitRemoteParticipant& operator=(const LiveKitRemoteParticipant&) = delete;

  // As the server last described the participant (its tracks in the server's order).
  const livekit::LkParticipant& info() const { return info_; }
  QString sid() const { return info_.sid; }
  QString identity() const { return info_.identity; }

  // The state of a listed track (null when the participant does not publish it).
  LiveKitRemoteTrack* track(const QString& trackSid);
  const LiveKitRemoteTrack* track(const QString& trackSid) const;
  // The listed video track of that source (null when none).
  const LiveKitRemoteTrack* videoTrack(MeetVideoSource source) const;
  // The tracks in the server's order.
  QList<LiveKitRemoteTrack*> tracks();
  QList<const LiveKitRemoteTrack*> tracks() const;

  // What the screen wants of the participant's camera or screen share (none: nothing said).
  std::optional<MeetRemoteVideoSettings> wish(MeetVideoSource source) const;
  void setWish(MeetVideoSource source, const MeetRemoteVideoSettings& settings) { wishes_.insert(int(source), settings); }
  const QHash<int, MeetRemoteVideoSettings>& wishes() const { return wishes_; }

  // What an update changed of the tracks.
  struct Changes {
    QList<LiveKitRemoteTrack> removed;  // no longer published: their last state
    QStringList muteChanged;            // track sids whose publication was muted or unmuted
    QStringList added;                  // track sids newly listed
  };
  // Takes the server's newer description. A newly listed track takes what arrived for it before
  // (from `early`, by track sid, when given).
  Changes update(const livekit::LkParticipant& info, QHash<QString, LiveKitRemoteTrack>* early);

 private:
  livekit::LkParticipant info_;
  QHash<QString, LiveKitRemoteTrack> tracks_;  // by track sid, one per listed track
  QHash<int, MeetRemoteVideoSettings> wishes_;  // by MeetVideoSource
};

// The source a remote video of that kind is published as.
livekit::LkTrackSource liveKitVideoSource(MeetVideoSource source);

}  // namespace tesmo::meet
