#pragma once
// The audio of one call: SDP offer/answer with ICE and DTLS-SRTP, Opus or PCMU, keypad tones as
// telephone events, hold by direction, mute, and measured media. Everything runs behind this
// interface; its signals arrive on the thread that created the session (the Qt event loop).
//
// Signalling drives it:
//   outgoing call: createOffer() -> localDescriptionReady(offer, sdp) -> send INVITE;
//                  on the 200 OK: acceptAnswer(sdp) -> remoteDescriptionApplied()
//   incoming call: acceptOffer(sdp) -> localDescriptionReady(answer, sdp) -> send 200 OK
//   hold / unhold: setHold(true/false) -> localDescriptionReady(offer, sdp) -> re-INVITE;
//                  acceptAnswer(sdp) with the far end's answer
//   far-end re-INVITE: acceptOffer(sdp) -> localDescriptionReady(answer, sdp)
// Every description handed out carries all candidates (SIP has no trickle ICE). A step that
// fails (a malformed or unusable far-end description, a step out of turn) is reported by
// negotiationFailed(reason); a description refused before it is applied changes nothing.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "media/media_types.h"

namespace tesmo::media {

class MediaSession : public QObject {
  Q_OBJECT
 public:
  enum class State { idle, negotiating, connecting, connected, failed, closed };
  Q_ENUM(State)

  explicit MediaSession(MediaSessionOptions options, QObject* parent = nullptr);
  ~MediaSession() override;

  void createOffer();
  void acceptOffer(const QString& sdp);
  void acceptAnswer(const QString& sdp);
  // Our offer was refused (e.g. a re-INVITE answered 488 or 491): the session returns to the
  // state before it (a hold that was asked for is undone). After a refused first offer the
  // session cannot negotiate again; make a new one.
  void rollbackOffer();

  // Hold: offers sendonly and stops our outgoing audio; the far end answers recvonly (inactive
  // when it holds too). Unhold offers sendrecv again. The offer arrives by localDescriptionReady.
  void setHold(bool hold);
  bool isOnHold() const;
  // Mute: outgoing audio becomes silence; nothing is renegotiated.
  void setMuted(bool muted);
  bool isMuted() const;
  // Queues keypad tones (0-9, *, #, A-D) as RFC 4733 telephone events; false when a tone is not
  // a keypad digit, the far end did not accept telephone events, or we are not sending (hold).
  bool sendDtmf(const QString& tones);
  bool canSendDtmf() const;

  // Devices (ids from MediaEngine::audioDevices; empty: system default); a running call switches
  // at once. A device that cannot be opened is reported by deviceProblem and the one used instead
  // is what activeInputDevice / activeOutputDevice tell.
  void setInputDevice(const QString& deviceId);
  void setOutputDevice(const QString& deviceId);
  // The microphone actually capturing: the chosen device id, "default" for the system default,
  // or empty when no microphone could be opened (silence is sent then).
  QString activeInputDevice() const;
  // The speaker actually playing, in the same terms ("default"; empty while nothing plays). With
  // TESMO_AUDIO_SINK set, the sink it names plays every call (its description is given here).
  QString activeOutputDevice() const;

  State state() const;
  bool hasPendingOffer() const;
  // An exchange is under way: an offer or answer being made, a far-end description being
  // applied, or our offer waiting for its answer. A new offer now would be refused.
  bool isNegotiating() const;
  MediaDirection direction() const;  // negotiated, our point of view
  std::optional<AudioCodec> sendCodec() const;
  MediaStats stats() const;
  QString lastError() const;
  QString localDescription() const;  // the last one handed out

  // Stops media and frees the transport; the session answers nothing afterwards.
  void close();

 Q_SIGNALS:
  void localDescriptionReady(tesmo::media::SdpType type, const QString& sdp);
  void remoteDescriptionApplied();
  void negotiationFailed(const QString& reason);
  void stateChanged(tesmo::media::MediaSession::State state);
  void directionChanged(tesmo::media::MediaDirection direction);
  void firstAudioReceived(qint64 ms);
  void dtmfReceived(QChar digit);
  // A chosen device could not be opened; what is used instead is described in the text.
  void deviceProblem(const QString& text);

 private:
  struct Private;
  std::shared_ptr<Private> d;
};

}  // namespace tesmo::media
