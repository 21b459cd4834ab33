#pragma once
// The meeting room session on a LiveKit media server, on our own signalling client and two
// WebRTC peer connections (publisher and subscriber) with LiveKit's data channels.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "tesmo_meet/src/livekit/livekit_names.h"
#include "tesmo_meet/src/livekit/livekit_signal_client.h"
#include "tesmo_meet/src/session/meet_room_session.h"

namespace tesmo::meet {

namespace livekit {
class LiveKitPeer;
struct LkDataPacket;
}  // namespace livekit

// What the session's media uses beside the room settings: where ICE looks for local
// addresses (empty: every interface), and the GStreamer descriptions of the sources published
// as microphone and camera (empty: the system's default devices). Tests and the command-line
// tool publish a test tone and a test picture this way.
struct LiveKitMediaOptions {
  QStringList iceAddresses;
  QString microphoneSource;
  QString cameraSource;
  // Counts what arrives from remote participants (first frame times, audio level, video frames).
  bool measureRemoteMedia = false;
};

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

class LiveKitMeetRoomSession : public MeetRoomSession {
  Q_OBJECT
 public:
  explicit LiveKitMeetRoomSession(LiveKitMediaOptions media = {}, QObject* parent = nullptr);
  ~LiveKitMeetRoomSession() override;

  QCoro::Task<MeetResult<MeetDone>> connectRoom(MeetRoomConnectOptions options) override;
  QCoro::Task<void> disconnectRoom() override;
  QCoro::Task<void> close() override;

  QList<MeetRoomParticipant> participants() const override;
  MeetConnectionState connectionState() const override { return state_; }
  std::optional<MeetDisconnectReason> disconnectReason() const override { return reason_; }
  std::optional<MeetFailure> failure() const override { return failure_; }
  MeetRoomDataStream* roomData() const override { return data_; }

  bool microphoneEnabled() const { return microphonePublished_; }
  bool cameraEnabled() const { return cameraPublished_; }
  // Sends a data packet with a topic to the other participants (false when the data channel is
  // not open). For the command-line tool and tests: the meeting screens write through the
  // control plane, and the room-data stream never carries participants' packets.
  bool publishData(const QString& topic, const QByteArray& payload, bool reliable = true);
  // Media measurements of the remote participants (measureRemoteMedia only).
  QList<LiveKitRemoteMediaStats> remoteMediaStats() const;

  // The disconnect reason for the media server's reason.
  static MeetDisconnectReason reasonFor(livekit::LkDisconnectReason reason);

 Q_SIGNALS:
  // A data packet a participant sent (kept out of roomData()).
  void participantData(const QString& identity, const QString& topic, const QByteArray& payload);
  // Internal: the join settled (empty error: joined).
  void joinSettled(const QString& error);

 private:
  void setState(MeetConnectionState state);
  void notify();
  void onJoined(const livekit::LkJoin& join);
  void onParticipants(const QList<livekit::LkParticipant>& participants);
  void onSignalClosed(const QString& error);
  void onLeave(livekit::LkDisconnectReason reason, livekit::LkLeaveAction action);
  void onDataBytes(const QByteArray& bytes);
  void endWith(MeetDisconnectReason reason);
  void publishLocalName();
  void startPeers(const livekit::LkJoin& join);
  void stopPeers();
  void startReconnect(bool resume);
  void publishInitialMedia(bool microphone, bool camera);
  MeetRoomParticipant snapshot(const livekit::LkParticipant& p, bool isLocal) const;

  LiveKitMediaOptions media_;
  livekit::LiveKitSignalClient* signal_ = nullptr;
  QPointer<livekit::LiveKitPeer> publisher_;
  QPointer<livekit::LiveKitPeer> subscriber_;
  MeetRoomDataStream* data_ = nullptr;
  MeetConnectionState state_ = MeetConnectionState::idle;
  std::optional<MeetDisconnectReason> reason_;
  std::optional<MeetFailure> failure_;
  bool closed_ = false;
  bool joining_ = false;
  std::optional<QString> applicationName_;
  MeetRoomCredentials credentials_;
  std::optional<livekit::LkParticipant> local_;
  QList<livekit::LkParticipant> remotes_;
  QSet<QString> speakers_;
  QSet<QString> subscribedTrackSids_;
  QSet<QString> deniedTrackSids_;
  QHash<QString, LiveKitRemoteMediaStats> remoteStats_;  // by stream id (participant sid|track sid)
  bool wantMicrophone_ = false;  // asked for on joining; published again after a rejoin
  bool wantCamera_ = false;
  bool microphonePublished_ = false;
  bool cameraPublished_ = false;
  quint32 nextRequestId_ = 1;
  quint32 nameRequestId_ = 0;
  int reconnectAttempts_ = 0;
  qint64 connectStartedMs_ = 0;
};

class LiveKitMeetRoomSessionFactory : public MeetRoomSessionFactory {
 public:
  explicit LiveKitMeetRoomSessionFactory(LiveKitMediaOptions media = {}) : media_(std::move(media)) {}
  std::unique_ptr<MeetRoomSession> create() override;

 private:
  LiveKitMediaOptions media_;
};

}  // namespace tesmo::meet
