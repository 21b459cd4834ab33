#pragma once
// The meeting room session on a LiveKit media server, on our own signalling client and two
// WebRTC peer connections (publisher and subscriber) with LiveKit's data channels.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "tesmo_meet/src/livekit/livekit_names.h"
#include "tesmo_meet/src/livekit/livekit_peer.h"
#include "tesmo_meet/src/livekit/livekit_remote_participant.h"
#include "tesmo_meet/src/media/meet_background_effects.h"
#include "tesmo_meet/src/media/meet_capture_devices.h"
#include "tesmo_meet/src/media/meet_local_media.h"
#include "tesmo_meet/src/livekit/livekit_signal_client.h"
#include "tesmo_meet/src/session/meet_room_session.h"
#include "tesmo_meet/src/session/meet_video_feed.h"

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
  // While measuring, the others' audio still plays through the program's playback (to a null
  // output): what the program costs, not only what decoding costs.
  bool measureThroughPlayback = false;
  // Where devices come from (none: the GStreamer device monitor).
  std::shared_ptr<MeetDeviceCatalog> devices;
  // The screen captured when sharing starts without a picked source (empty: the X11 display).
  QString screenSource;
  // The audio-processing switches the session starts with (the meeting screens: all on).
  MeetAudioProcessingOptions audioProcessing;
  // Only relayed ICE candidates, through the TURN servers the media server names (a network that
  // lets nothing else through; tests and the command-line tool force it).
  bool relayOnly = false;
};

class LiveKitMeetRoomSession : public MeetRoomSession, public MeetSessionMedia {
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
  MeetSessionMedia* media() override { return this; }

  // ----- local media -----
  bool microphoneEnabled() const override;
  bool cameraEnabled() const override;
  // The microphone and camera as the user has them: what is published, or, while a full rejoin
  // has yet to publish them again, the choice that it will publish.
  bool microphoneChosen() const override;
  bool cameraChosen() const override;
  bool screenShareEnabled() const override { return screen_.slot != 0; }
  bool canPublishMicrophone() const override;
  bool canPublishCamera() const override;
  // Switching on publishes the track (once; later it is unmuted); switching off mutes the
  // microphone and camera (the publication stays) and unpublishes the screen share.
  QCoro::Task<MeetStepError> setMicrophoneEnabled(bool enabled) override;
  QCoro::Task<MeetStepError> setCameraEnabled(bool enabled) override;
  QCoro::Task<MeetStepError> setScreenShareEnabled(bool enabled,
                                                   std::optional<MeetScreenShareSelection> selection = {}) override;

  MeetAudioProcessingOptions audioProcessing() const override { return audioProcessing_; }
  MeetAppliedAudioProcessing appliedAudioProcessing() const override { return applied_; }
  bool audioProcessingBusy() const override { return audioProcessingBusy_; }
  QCoro::Task<MeetStepError> setAudioProcessing(MeetAudioProcessingOptions options) override;
  MeetCameraFacing cameraFacing() const override { return facing_; }

  MeetDeviceState devices() const override { return devices_; }
  bool deviceBusy() const override { return deviceBusy_; }
  QCoro::Task<void> refreshDevices() override;
  // Dropped (not queued) while another switch runs.
  QCoro::Task<void> selectDevice(MeetDeviceKind kind, QString id) override;

  MeetBackgroundEffects* backgroundEffects() const override { return effects_; }

  // The video of a participant's camera or screen share (null when it is not there: muted, not
  // subscribed, left); a remote one's frames are decoded while a view of it is on screen. For the
  // local participant: the self view, the frames our published track sends (from its own
  // capture), while it is published and not muted.
  MeetVideoFeed* videoFeed(const MeetRoomParticipant& participant, MeetVideoSource source = MeetVideoSource::camera) override;

  // ----- remote video -----
  // What the screen does with a remote participant's camera or screen share. The stage calls it
  // for every tile whenever it lays them out; the session keeps it (also across reconnects and
  // a republished track) and tells the media server only what changed: a paused track is
  // unsubscribed, an invisible one paused at the server, a visible one sent in the simulcast
  // layer that covers its size. Until the screen says anything, the server sends its lowest layer.
  void setRemoteVideoSettings(const QString& participantSid, MeetVideoSource source,
                              MeetRemoteVideoSettings settings) override;

  // The SID of our published track of that source (empty when none).
  QString localTrackSid(livekit::LkTrackSource source) const;
  // Our id of that track (the cid of its publication, the track id of its msid; empty when none).
  QString localTrackId(livekit::LkTrackSource source) const;
  // Whether our capture of that source runs (a server-side mute stops it).
  bool localCaptureRunning(livekit::LkTrackSource source) const;
  // Sends a data packet with a topic to the other participants (false when the data channel is
  // not open). For the command-line tool and tests: the meeting screens write through the
  // control plane, and the room-data stream never carries participants' packets.
  bool publishData(const QString& topic, const QByteArray& payload, bool reliable = true);
  // A remote participant as the session has it (null when not listed): for tests.
  const LiveKitRemoteParticipant* remoteParticipant(const QString& sid) const { return remote(sid); }
  // Media measurements of the remote participants (measureRemoteMedia only).
  QList<LiveKitRemoteMediaStats> remoteMediaStats() const;
  // The codec a remote participant's camera or screen share is decoded in ("VP8", "H264",
  // "VP9"; empty before its first packets), and the codecs it was offered in when nothing here
  // decodes them (empty when it can be decoded): such a video shows a text in place of the picture.
  QString remoteVideoCodec(const QString& participantSid, MeetVideoSource source) const override;
  QStringList remoteVideoUndecodable(const QString& participantSid, MeetVideoSource source) const override;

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
  void publishInitialMedia(bool microphone, bool camera);
  void onUndecodable(const livekit::LkUndecodableTrack& track);
  // The remote track of a participant's camera or screen share (null when none).
  const LiveKitRemoteTrack* remoteVideoTrack(const QString& participantSid, MeetVideoSource source) const;
  MeetRoomParticipant snapshot(const livekit::LkParticipant& p, const LiveKitRemoteParticipant* remote) const;
  // The remote participant of that sid (null when none).
  LiveKitRemoteParticipant* remote(const QString& sid) const;
  // The state of a remote track named by its participant's sid (may be empty) and its own; with
  // `early`, one kept for a track the server has not listed yet (null otherwise when unlisted).
  LiveKitRemoteTrack* remoteTrack(const QString& participantSid, const QString& trackSid, bool early);
  // The state of the track a stream carries (LiveKit names a stream "<participant sid>|<track sid>").
  LiveKitRemoteTrack* remoteTrackOfStream(const QString& stream, bool early);
  // Takes the server's description of a remote participant (a new one joins the list's end).
  void takeRemote(const livekit::LkParticipant& p);
  // The server's whole list of the others (a join's): those no longer listed go.
  void takeRemotes(const QList<livekit::LkParticipant>& participants);
  // The participant left: everything of it goes.
  void dropRemote(const QString& sid);
  // The feed of a remote video track (made at the first ask).
  MeetVideoFeed* remoteFeed(const LiveKitRemoteParticipant& p, LiveKitRemoteTrack& track);
  // A remote track went: its feed ends.
  static void endFeed(const LiveKitRemoteTrack& track);
  // The self view of a source is attached to a view.
  bool selfViewed(livekit::LkTrackSource source) const;
  // A participant that is no longer listed: its received tracks end.
  void retireRemote(const LiveKitRemoteParticipant& p);
  // What an update of a participant changed of its tracks.
  void takeChanges(const LiveKitRemoteParticipant& p, const LiveKitRemoteParticipant::Changes& changes);
  // A remote track's media comes or stops (said, for a listed track, with the next `changed`).
  void setSubscribed(LiveKitRemoteTrack& track, bool subscribed);
  // The track events since the last `changed` (in their order), sent just before it.
  struct TrackEvent {
    enum class Kind { subscribed, muted, unmuted, unsubscribed } kind;
    MeetRemoteTrack track;
  };
  void queueTrackEvent(TrackEvent::Kind kind, const LiveKitRemoteParticipant& p, const livekit::LkTrack& t);
  void flushTrackEvents();
  // Counts what arrived of a remote stream: a buffer of sound at that level, or a video frame.
  void countRemoteMedia(const QString& stream, std::optional<double> audioLevel, QSize videoSize = {});
  // What arrived early for tracks the server still does not list goes, as their streams ended;
  // what was learnt of them (codec, refusal) stays until they are listed.
  void pruneUnlisted();

  // ----- reconnecting (livekit_meet_room_session_recovery.cpp) -----
  // A lost signal, a failed connection or the server's leave: resume the session (the same
  // participant: signal resumed, state sent, ICE restarted) or, when the server wants it or a
  // resume fails, join anew; attempts with back-off until the window is over.
  void beginRecovery(bool fullRejoin, const QString& why);
  void scheduleAttempt();
  void runAttempt();
  void attemptFailed(const QString& why, bool fullRejoinNext);
  void onResumed(const QList<livekit::LkIceServer>& iceServers);
  void checkRecovered();
  void finishRecovery();
  void sendSyncState();
  // After a resume: what the server may have missed while the signal was down.
  void resendLocalState();
  // After a full rejoin: the user's current microphone, camera and screen-share choices.
  void republishChoices();
  bool primaryConnected() const;

  // One published local track.
  struct LocalTrack {
    int slot = 0;  // in the publisher peer; 0: not published
    QString sid;
    QString trackId;  // our id of it: the cid of its publication, the track id of its msid
    QString name;
    livekit::LkTrackSource source = livekit::LkTrackSource::unknown;
    bool muted = false;
  };
  struct PendingTrack {
    livekit::LkTrackSource source;
    livekit::LkSendTrackOptions options;
    bool muted = false;
  };
  // What the user chose for a source, kept across a full rejoin: published at all, muted.
  struct MediaChoice {
    bool published = false;
    bool muted = false;
  };
  QCoro::Task<MeetStepError> publishTrack(livekit::LkTrackSource source, livekit::LkSendTrackOptions options,
                                          bool muted = false);
  void onTrackPublished(const QString& cid, const livekit::LkTrack& track);
  void setLocalMuted(LocalTrack& track, bool muted);
  LocalTrack* localTrackBySid(const QString& sid);
  // The server muted or unpublished a track of ours.
  void onServerMute(const QString& trackSid, bool muted);
  void onServerUnpublish(const QString& trackSid);
  QCoro::Task<MeetStepError> startScreenShare(QString source);
  // Remote video settings (livekit_meet_room_session_remote.cpp).
  void applyRemoteVideoSettings(bool resendAll = false);
  livekit::LkTrackSettings trackSettingsFor(const MeetRemoteVideoSettings& settings) const;
  livekit::LkSendTrackOptions microphoneOptions() const;
  livekit::LkSendTrackOptions cameraOptions() const;
  QString sourceFor(MeetDeviceKind kind) const;
  MediaChoice& choiceOf(livekit::LkTrackSource source);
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
  QPointer<livekit::LiveKitPeer> primary_;  // the one the server names primary (the subscriber)
  MeetRoomDataStream* data_ = nullptr;
  MeetConnectionState state_ = MeetConnectionState::idle;
  std::optional<MeetDisconnectReason> reason_;
  std::optional<MeetFailure> failure_;
  bool closed_ = false;
  bool joining_ = false;
  std::optional<QString> applicationName_;
  MeetRoomCredentials credentials_;  // the token is replaced by a refreshed one
  QList<livekit::LkIceServer> iceServers_;  // from the join answer (and a resume's)
  std::optional<livekit::LkParticipant> local_;
  // The remote participants in the room's order, each with its tracks and what the screen wants
  // of its videos.
  std::vector<std::unique_ptr<LiveKitRemoteParticipant>> remotes_;
  // What arrived for tracks the server has not listed yet (by track sid): the track takes it
  // when it is listed.
  QHash<QString, LiveKitRemoteTrack> unlisted_;
  QList<TrackEvent> trackEvents_;
  QSet<QString> speakers_;
  // Offer ids (LiveKit numbers the offers of each side; an answer names the offer it answers):
  // our publisher's latest offer, and the server's latest offer to our subscriber.
  quint32 publisherOfferId_ = 0;
  quint32 subscriberOfferId_ = 0;
  // The user's current choices, published again after a full rejoin.
  MediaChoice microphoneChoice_;
  MediaChoice cameraChoice_;
  QString screenChoice_;  // the shared source's capture while sharing
  // A full rejoin's new connection is publishing the choices again.
  bool republishing_ = false;
  quint32 nextRequestId_ = 1;
  quint32 nameRequestId_ = 0;
  qint64 connectStartedMs_ = 0;
  struct Recovery {
    bool active = false;
    bool fullRejoin = false;   // the next attempt joins anew
    bool resumed = false;      // this attempt's signal is back; waiting for the media
    int attempts = 0;
    qint64 startedMs = 0;
  } recovery_;
  QTimer retryTimer_;    // the back-off before the next attempt
  QTimer attemptTimer_;  // how long one attempt may take

  LocalTrack microphone_;
  LocalTrack camera_;
  LocalTrack screen_;
  QHash<QString, PendingTrack> pending_;  // by cid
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
  QHash<int, QPointer<MeetVideoFeed>> selfFeeds_;  // by source (LkTrackSource)
};

class LiveKitMeetRoomSessionFactory : public MeetRoomSessionFactory {
 public:
  explicit LiveKitMeetRoomSessionFactory(LiveKitMediaOptions media = {}) : media_(std::move(media)) {}
  std::unique_ptr<MeetRoomSession> create() override;

 private:
  LiveKitMediaOptions media_;
};

}  // namespace tesmo::meet
