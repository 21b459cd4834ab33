#pragma once
// One WebRTC peer connection of a LiveKit session on GStreamer webrtcbin: the publisher (we
// offer; our tracks and the "_reliable" and "_lossy" data channels) or the subscriber (the
// server offers; remote tracks and the server's data channels). No GStreamer type appears here;
// everything it reports arrives on the Qt thread.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "tesmo_meet/src/livekit/livekit_receive_codecs.h"
#include "tesmo_meet/src/livekit/livekit_signal_client.h"

namespace platform {
class LocalVideoTrack;
}

namespace tesmo::meet::livekit {

enum class LkPeerRole { publisher, subscriber };
enum class LkPeerState { fresh, connecting, connected, failed, closed };

// One encoding of a published video track (a simulcast layer when a track has several; each
// is sent with its own SSRC and its RTP stream id).
struct LkVideoEncoding {
  QString rid;  // "q", "h", "f"
  int width = 0;
  int height = 0;
  int framerate = 15;
  int bitrate = 0;  // bit/s
};

// How a published track captures and encodes. `source` is a GStreamer description ending in
// raw audio or video (empty: the system's default device).
struct LkSendTrackOptions {
  bool video = false;
  // Our id of the track (the cid of its AddTrack): the track id of the m-line's msid, so that
  // the server matches the track to its publication.
  QString trackId;
  QString source;
  // Audio: Opus with discontinuous transmission, and the voice processing of the capture.
  bool dtx = true;
  bool noiseSuppression = false;
  bool echoCancellation = false;
  bool autoGainControl = false;
  // Video: the capture size and rate, and the encodings (several: simulcast).
  int captureWidth = 640;
  int captureHeight = 360;
  int captureFramerate = 20;
  QList<LkVideoEncoding> encodings;
};

struct LkPeerOptions {
  QStringList iceAddresses;  // empty: every interface
  // The ICE servers of the join answer: STUN, and TURN over UDP, TCP or TLS with credentials.
  QList<LkIceServer> iceServers;
  // Only relayed candidates (through a TURN server) are used.
  bool relayOnly = false;
  bool measureRemoteMedia = false;
  // While measuring: the others' audio still goes through the playback (mixer, echo probe,
  // output) as in the program, measured on its way there (benchmarks of the program's cost).
  bool measureThroughPlayback = false;
};

// The webrtcbin forms of ICE servers: the first STUN server ("stun://host:port"; the ICE agent
// takes one) and every TURN server ("turn(s)://user:password@host:port?transport=udp|tcp", user
// and password percent-encoded). URLs of other schemes and TURN without credentials are left out.
struct LkWebrtcIceServers {
  QString stun;
  QStringList turn;
};
LkWebrtcIceServers webrtcIceServers(const QList<LkIceServer>& servers);

class LiveKitPeer : public QObject {
  Q_OBJECT
 public:
  LiveKitPeer(LkPeerRole role, LkPeerOptions options, QObject* parent = nullptr);
  ~LiveKitPeer() override;

  bool start(QString* error);
  void close();
  LkPeerRole role() const { return role_; }
  LkPeerState state() const { return state_; }

  // Publisher: the data channels (before the first offer), and our sources. `source` is a
  // GStreamer description ending in raw audio or video (empty: the system's default device).
  // Each call adds one m-line; negotiate() sends the offer.
  void createDataChannels();
  bool addAudioSource(const QString& source, QString* error);
  bool addVideoSource(const QString& source, QString* error);
  // Adds a track (one m-line); returns its slot (0 when it could not be built). The capture
  // runs through a selector so that replaceSource switches devices without a new m-line.
  int addSendTrack(const LkSendTrackOptions& options, QString* error);
  // Captures a published track from another source (a device switch); the m-line, its SSRCs
  // and the publication stay.
  bool replaceSource(int slot, const QString& source, QString* error);
  // A published video track starts a new local track (for a new capture): its outgoing frames
  // pass the new track's frame processors from now on, the old track's no longer. None for an
  // unknown or audio slot.
  std::shared_ptr<platform::LocalVideoTrack> newLocalVideoTrack(int slot);
  // Unpublishes a track: nothing more is sent, its capture stops, and its m-line is offered
  // inactive from now on (renegotiates).
  void retireTrack(int slot);
  // Muted: nothing is sent (the publication stays).
  void setMuted(int slot, bool muted);
  // Stops a track's capture (the device is released; nothing is sent); replaceSource starts one
  // again.
  void stopCapture(int slot);
  bool captureRunning(int slot) const;
  // Video: whether the frames this track sends are delivered as localFrame (the self view).
  void setLocalViewed(int slot, bool viewed);
  // What the capture applies now: "noiseSuppression", "echoCancellation", "autoGainControl"
  // as booleans (empty when the slot has no voice processing).
  QVariantMap appliedAudioProcessing(int slot) const;
  // Applies new voice-processing switches to a live microphone (restarts its capture).
  bool restartAudio(int slot, const LkSendTrackOptions& options, QString* error);
  // Subscriber: plays the remote audio on another output (a GStreamer sink description; empty:
  // the default output).
  bool setAudioOutput(const QString& sinkDescription, QString* error);
  // Subscriber: whether the decoded frames of a remote video stream are delivered.
  void setStreamViewed(const QString& streamId, bool viewed);
  // Publisher: offers; with iceRestart, with new ICE credentials (the checks start over on
  // every path, as after a network change).
  void negotiate(bool iceRestart = false);
  void setRemoteAnswer(const QString& sdp);
  // Later TURN servers (a resumed session's answer names them again).
  void addIceServers(const QList<LkIceServer>& servers);
  // Whether an ICE restart of ours is not on both sides yet (iceRestarted follows when it is).
  bool iceRestartPending() const;
  // The description we sent last (the publisher's offer, the subscriber's answer).
  QString localDescriptionSdp() const;
  // The data channels of this connection (ours on the publisher, the server's on the subscriber).
  QList<LkDataChannel> dataChannels() const;

  // Subscriber: the server's offer; the answer follows as localDescription. An offer with new
  // ICE credentials restarts ICE here too (the answer then carries new ones of ours).
  void setRemoteOffer(const QString& sdp);

  void addRemoteCandidate(const QString& candidateInit);
  // Sends a data packet on "_reliable" or "_lossy" (false when that channel is not open).
  bool sendData(const QByteArray& bytes, bool reliable);

 Q_SIGNALS:
  void localDescription(const QString& type, const QString& sdp);
  void localCandidate(const QString& candidateInit);
  void stateChanged(tesmo::meet::livekit::LkPeerState state);
  void dataReceived(const QByteArray& bytes);
  void dataChannelsOpen();
  // A remote track arrived (subscriber); streamId is the m-line's msid stream (LiveKit:
  // "<participant sid>|<track sid>") and trackId its track.
  void remoteTrack(const QString& kind, const QString& streamId, const QString& trackId);
  // Measurements of remote media (measureRemoteMedia): one decoded audio buffer with the last
  // RMS level, one decoded video frame.
  void remoteAudio(const QString& streamId, double levelDb);
  void remoteVideoFrame(const QString& streamId, int width, int height);
  // A remote video is decoded in that codec ("VP8", "H264", "VP9"; its first frames follow).
  void remoteVideoCodec(const QString& streamId, const QString& encoding);
  // A remote track that nothing here decodes (its packets are dropped): from the offer when no
  // codec of its m-line is one we decode, or when its packets come in another.
  void remoteTrackUndecodable(const tesmo::meet::livekit::LkUndecodableTrack& track);
  // A decoded frame of a viewed stream (setStreamViewed), as 32-bit RGB.
  void remoteFrame(const QString& streamId, const QImage& frame);
  // A frame a viewed track of ours sends (setLocalViewed), as 32-bit RGB.
  void localFrame(int slot, const QImage& frame);
  void failedWith(const QString& error);
  // Both sides took the ICE restart's new credentials (its offer and answer are applied).
  void iceRestarted();

 public:
  struct Private;

 private:
  LkPeerRole role_;
  LkPeerOptions options_;
  LkPeerState state_ = LkPeerState::fresh;
  std::shared_ptr<Private> d_;
  friend struct Private;
};

}  // namespace tesmo::meet::livekit
