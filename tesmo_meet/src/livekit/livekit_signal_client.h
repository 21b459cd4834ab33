#pragma once
// Our client of LiveKit's signalling: protobuf messages over a secure WebSocket to "<url>/rtc",
// with the room access token in the query. It joins, carries the offers, answers (with their
// ids) and ICE candidates of the two peer connections (publisher and subscriber), track publishing, the
// participant and speaker updates, name updates, leave with its reason, and keeps the
// connection alive with pings. No protobuf type appears here.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <optional>

class QWebSocket;

namespace tesmo::meet::livekit {

enum class LkTrackKind { audio, video, data };
enum class LkTrackSource { unknown, camera, microphone, screenShare, screenShareAudio };
enum class LkSignalTarget { publisher, subscriber };

// The media server's reasons for a participant leaving (numbers of the wire protocol).
enum class LkDisconnectReason {
  unknown = 0, clientInitiated = 1, duplicateIdentity = 2, serverShutdown = 3, participantRemoved = 4,
  roomDeleted = 5, stateMismatch = 6, joinFailure = 7, migration = 8, signalClose = 9, roomClosed = 10,
  connectionTimeout = 14, mediaFailure = 15,
};
// What the server wants the client to do after a leave message.
enum class LkLeaveAction { disconnect = 0, resume = 1, reconnect = 2 };

struct LkTrack {
  QString sid;
  QString name;
  LkTrackKind kind = LkTrackKind::audio;
  LkTrackSource source = LkTrackSource::unknown;
  bool muted = false;
  QString mid;
  QString stream;
};

struct LkPermission {
  bool canSubscribe = false;
  bool canPublish = false;
  bool canPublishData = false;
  bool canUpdateMetadata = false;
  QList<LkTrackSource> canPublishSources;  // empty: every source
};

struct LkParticipant {
  enum class State { joining, joined, active, disconnected };
  QString sid;
  QString identity;
  QString name;
  QString metadata;
  State state = State::joining;
  quint32 version = 0;
  LkPermission permission;
  QList<LkTrack> tracks;
};

struct LkIceServer {
  QStringList urls;
  QString username;
  QString credential;
};

struct LkJoin {
  QString roomSid;
  QString roomName;
  LkParticipant participant;
  QList<LkParticipant> otherParticipants;
  QList<LkIceServer> iceServers;
  bool subscriberPrimary = false;
  int pingIntervalSeconds = 0;
  int pingTimeoutSeconds = 0;
  QString serverVersion;
};

struct LkSpeaker {
  QString sid;
  float level = 0;
  bool active = false;
};

// A simulcast layer as announced to the server (quality 0 low, 1 medium, 2 high).
struct LkVideoLayer {
  int quality = 0;
  quint32 width = 0;
  quint32 height = 0;
  quint32 bitrate = 0;
};

struct LkAddTrack {
  QString cid;  // the client's id of the track, echoed in the answer
  QString name;
  LkTrackKind kind = LkTrackKind::audio;
  LkTrackSource source = LkTrackSource::unknown;
  quint32 width = 0;
  quint32 height = 0;
  bool muted = false;
  bool disableDtx = false;
  bool disableRed = false;
  QList<LkVideoLayer> layers;
};

// What a subscriber wants of one remote track: paused, or the size it is shown at (the server
// picks the simulcast layer), or a quality when the size is not known.
struct LkTrackSettings {
  bool disabled = false;
  quint32 width = 0;
  quint32 height = 0;
  int quality = 2;  // 0 low, 1 medium, 2 high (used when no size is given)
  bool operator==(const LkTrackSettings&) const = default;
};

// A track we publish as the server answered it (its cid: our id of the track).
struct LkPublishedTrack {
  QString cid;
  LkTrack track;
};
struct LkDataChannel {
  QString label;
  quint32 id = 0;
  LkSignalTarget target = LkSignalTarget::publisher;
};
// The state a client reports after resuming a session: its current descriptions, what it
// publishes, its data channels, and the remote tracks it unsubscribed or paused.
struct LkSyncState {
  QString answerSdp;  // the subscriber connection's answer
  quint32 answerId = 0;  // the id of the offer it answers
  QString offerSdp;   // the publisher connection's offer
  quint32 offerId = 0;
  QList<LkPublishedTrack> publishTracks;
  QList<LkDataChannel> dataChannels;
  QStringList unsubscribedTrackSids;
  QStringList disabledTrackSids;
};

// The largest signal message taken from the server: far above any LiveKit message (a join
// answer of a large room with its participants' metadata); a larger frame or message drops the
// connection (Qt's own limit is about 2 GiB).
inline constexpr qint64 kLiveKitMaxSignalMessageBytes = 16 * 1024 * 1024;

// The ping interval and time-out a join answer announces (seconds), as timer lengths: a value
// that is not positive takes LiveKit's default (5 s and 15 s), one above a minute counts as a
// minute (a real server announces seconds), so that a server that falls silent after announcing
// huge times is still noticed within a minute.
inline constexpr qint64 kLiveKitMaxPingSeconds = 60;
struct LkPingTiming {
  int intervalMs = 5000;
  int timeoutMs = 15000;
};
LkPingTiming livekitPingTiming(qint64 intervalSeconds, qint64 timeoutSeconds);

// The address of the signalling socket: "<url>/rtc" with the token and the client's options.
// ws(s) and http(s) URLs are accepted (http becomes ws); a path of the URL is kept in front of
// "/rtc". With reconnect set, the query asks to resume the session of participantSid.
QUrl livekitSignalUrl(const QString& url, const QString& token, bool reconnect = false,
                      const QString& participantSid = {});

class LiveKitSignalClient : public QObject {
  Q_OBJECT
 public:
  explicit LiveKitSignalClient(QObject* parent = nullptr);
  ~LiveKitSignalClient() override;

  // Opens the socket; joined() (or reconnected()) follows, or closed() on failure.
  void open(const QString& url, const QString& token, bool reconnect = false, const QString& participantSid = {});
  // Closes the socket without a leave message (closed() is not emitted).
  void abort();
  bool isOpen() const;

  // Offers carry their id (LiveKit numbers each side's offers from 1); an answer carries the id
  // of the offer it answers (0: an offer without one).
  void sendOffer(const QString& sdp, quint32 id);
  void sendAnswer(const QString& sdp, quint32 offerId);
  // candidateInit: the JSON text {"candidate","sdpMid","sdpMLineIndex"} as browsers write it.
  void sendTrickle(const QString& candidateInit, LkSignalTarget target);
  void sendAddTrack(const LkAddTrack& request);
  void sendMute(const QString& trackSid, bool muted);
  void sendUpdateName(const QString& name, quint32 requestId);
  void sendLeave(LkDisconnectReason reason);
  void sendTrackSettings(const QStringList& trackSids, const LkTrackSettings& settings);
  // Subscribes to (or unsubscribes from) remote tracks.
  void sendSubscription(const QStringList& trackSids, bool subscribe);
  void sendSyncState(const LkSyncState& state);

  // How long without any message from the server counts as a lost signal (from the join).
  int pingTimeoutMs() const { return pingTimeoutMs_; }

 Q_SIGNALS:
  void joined(const tesmo::meet::livekit::LkJoin& join);
  // The server resumed our session; the ICE servers to use from now on.
  void reconnected(const QList<tesmo::meet::livekit::LkIceServer>& iceServers);
  // A new access token from the server: the next (re)connect must use it.
  void tokenRefreshed(const QString& token);
  // id: the server's id of its offer, or of the offer of ours it answers (0 when it sent none).
  void offerReceived(const QString& sdp, quint32 id);
  void answerReceived(const QString& sdp, quint32 id);
  void trickleReceived(const QString& candidateInit, tesmo::meet::livekit::LkSignalTarget target);
  void participantsUpdated(const QList<tesmo::meet::livekit::LkParticipant>& participants);
  void trackPublished(const QString& cid, const tesmo::meet::livekit::LkTrack& track);
  void trackUnpublished(const QString& trackSid);
  void speakersChanged(const QList<tesmo::meet::livekit::LkSpeaker>& speakers);
  void trackMuted(const QString& trackSid, bool muted);
  void subscriptionPermissionChanged(const QString& participantSid, const QString& trackSid, bool allowed);
  void requestFailed(quint32 requestId, const QString& message);
  void leaveReceived(tesmo::meet::livekit::LkDisconnectReason reason, tesmo::meet::livekit::LkLeaveAction action);
  // The socket closed or failed, or the server stopped answering pings; `error` says why.
  void closed(const QString& error);

 private:
  void onBinary(const QByteArray& bytes);
  void send(const QByteArray& bytes);
  void sendPing();
  void fail(const QString& error);
  void failOversized();

  QWebSocket* socket_ = nullptr;
  QTimer pingTimer_;
  QTimer silenceTimer_;
  int pingTimeoutMs_ = 15000;
  bool reconnecting_ = false;
  bool failed_ = false;
};

}  // namespace tesmo::meet::livekit

Q_DECLARE_METATYPE(tesmo::meet::livekit::LkJoin)
