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
#include "tesmo_meet/src/livekit/livekit_peer.h"
#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/media/meet_capture_devices.h"
#include "tesmo_meet/src/media/meet_local_media.h"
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
  // Where devices come from (none: the GStreamer device monitor).
  std::shared_ptr<MeetDeviceCatalog> devices;
  // The screen captured when sharing starts without a picked source (empty: the X11 display).
  QString screenSource;
  // The audio-processing switches the session starts with (the meeting screens: all on).
  MeetAudioProcessingOptions audioProcessing;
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

  // ----- local media -----
  bool microphoneEnabled() const;
  bool cameraEnabled() const;
  bool screenShareEnabled() const { return screen_.slot != 0; }
  bool canPublishMicrophone() const;
  bool canPublishCamera() const;
  // Switching on publishes the track (once; later it is unmuted); switching off mutes the
  // microphone and camera (the publication stays) and unpublishes the screen share.
  QCoro::Task<MeetStepError> setMicrophoneEnabled(bool enabled);
  QCoro::Task<MeetStepError> setCameraEnabled(bool enabled);
  QCoro::Task<MeetStepError> setScreenShareEnabled(bool enabled, std::optional<MeetScreenShareSelection> selection = {});

  MeetAudioProcessingOptions audioProcessing() const { return audioProcessing_; }
  MeetAppliedAudioProcessing appliedAudioProcessing() const { return applied_; }
  bool audioProcessingBusy() const { return audioProcessingBusy_; }
  QCoro::Task<MeetStepError> setAudioProcessing(MeetAudioProcessingOptions options);
  MeetCameraFacing cameraFacing() const { return facing_; }

  MeetDeviceState devices() const { return devices_; }
  bool deviceBusy() const { return deviceBusy_; }
  QCoro::Task<void> refreshDevices();
  // Dropped (not queued) while another switch runs.
  QCoro::Task<void> selectDevice(MeetDeviceKind kind, QString id);

  MeetBackgroundEffects* backgroundEffects() const { return effects_; }

  // A view of a remote participant's camera or screen share (scaled to fit, not mirrored); an
  // empty view of zero size when that video is not there (muted, not subscribed, left). The
  // caller owns it. Our own camera is previewed by the lobby.
  QWidget* buildVideo(const MeetRoomParticipant& participant, MeetVideoSource source = MeetVideoSource::camera,
                      QWidget* parent = nullptr);

  // The SID of our published track of that source (empty when none).
  QString localTrackSid(livekit::LkTrackSource source) const;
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
  // Internal: a track we asked to publish is published (or failed: error set).
  void localTrackSettled(const QString& cid, const QString& error);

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

  // One published local track.
  struct LocalTrack {
    int slot = 0;  // in the publisher peer; 0: not published
    QString sid;
    QString trackId;  // a new id for every new capture track (background effects follow it)
    bool muted = false;
  };
  struct PendingTrack {
    livekit::LkTrackSource source;
    livekit::LkSendTrackOptions options;
  };
  QCoro::Task<MeetStepError> publishTrack(livekit::LkTrackSource source, livekit::LkSendTrackOptions options);
  void onTrackPublished(const QString& cid, const livekit::LkTrack& track);
  void setLocalMuted(LocalTrack& track, bool muted);
  livekit::LkSendTrackOptions microphoneOptions() const;
  livekit::LkSendTrackOptions cameraOptions() const;
  QString sourceFor(MeetDeviceKind kind) const;
  void rereadAppliedAudioProcessing();
  void rereadCameraFacing();
  QCoro::Task<void> selectPreferredDevices(MeetRoomConnectOptions options);
  void resetLocalTracks();
  void shareCameraFrames();
  void initLocalMedia();
  friend class LiveKitCameraAccess;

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

  LocalTrack microphone_;
  LocalTrack camera_;
  LocalTrack screen_;
  QHash<QString, PendingTrack> pending_;  // by cid
  int trackCounter_ = 0;
  // The camera's entry in the process's table of local video tracks.
  QString sharedCameraTrackId_;
  std::shared_ptr<platform::LocalVideoTrack> sharedCameraTrack_;
  MeetAudioProcessingOptions audioProcessing_;
  MeetAppliedAudioProcessing applied_;
  bool audioProcessingBusy_ = false;
  MeetSerialChain* audioChain_ = nullptr;
  MeetCameraFacing facing_ = MeetCameraFacing::unknown;
  std::shared_ptr<MeetDeviceCatalog> catalog_;
  MeetDeviceState devices_;
  bool deviceBusy_ = false;
  std::optional<QString> microphoneId_;
  std::optional<QString> speakerId_;
  std::optional<QString> cameraId_;
  std::unique_ptr<MeetCameraTrackAccess> cameraAccess_;
  MeetBackgroundEffects* effects_ = nullptr;
  QHash<QString, QList<QPointer<QWidget>>> views_;  // by remote stream id
};

class LiveKitMeetRoomSessionFactory : public MeetRoomSessionFactory {
 public:
  explicit LiveKitMeetRoomSessionFactory(LiveKitMediaOptions media = {}) : media_(std::move(media)) {}
  std::unique_ptr<MeetRoomSession> create() override;

 private:
  LiveKitMediaOptions media_;
};

}  // namespace tesmo::meet
