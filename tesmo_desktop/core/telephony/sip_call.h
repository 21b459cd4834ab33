#pragma once
// One call of the softphone: the INVITE dialog that carries its signalling and the media
// session that carries its audio, reporting the call states the engine maps to CallStatus.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "media/media_engine.h"
#include "media/media_session.h"
#include "sip/sip_dialog.h"
#include "tesmo_desktop/core/telephony/call_types.h"

namespace tesmo {

// The call states the user agent reports, in the order a call usually meets them.
enum class SipCallState { none, initiation, connecting, progress, stream, accepted, confirmed, muted, unmuted, hold, unhold, refer, ended, failed };
QString toString(SipCallState state);

// The application's view of a call state (for a call that is or becomes current). Muting and
// unmuting change no status: the call keeps the one it has (current), so a muted call that
// still rings stays ringing and a muted held call stays held.
CallStatus callStatusFor(SipCallState state, sip::CallDirection direction, CallStatus current);

class SipCall : public QObject {
  Q_OBJECT
 public:
  // A new outgoing call to target (see sip::CallAgent::targetUri); nullptr when the user
  // agent is not started or the target is not dialable. Nothing is sent before start().
  static std::shared_ptr<SipCall> outgoing(sip::CallAgent& agent, media::MediaEngine& engine, const QString& target);
  // Wraps a new incoming session (180 Ringing already sent). Its media is made by the
  // factory when the call is answered (a call refused while ringing never needs any).
  using MediaFactory = std::function<media::MediaSession*()>;
  static std::shared_ptr<SipCall> incoming(sip::InviteSession* session, MediaFactory mediaFactory);
  // Outgoing with a given media session (test parties use a tone source).
  static std::shared_ptr<SipCall> outgoing(sip::CallAgent& agent, media::MediaSession* media, const QString& target);
  ~SipCall() override;

  // Reports the first states (initiation; for an incoming call progress as well) and, for an
  // outgoing call, prepares the offer and sends the INVITE.
  void start();

  QString callId() const;
  sip::CallDirection direction() const { return direction_; }
  bool isIncoming() const { return direction_ == sip::CallDirection::incoming; }
  QString remoteDisplayName() const;
  // The far end's user part: its number or extension.
  QString remoteUser() const;
  QString remoteUri() const;
  // "\"Name\" <sip:user@host>" (or "<sip:user@host>" without a name).
  QString remoteIdentity() const;
  SipCallState lastState() const { return lastState_; }
  bool isEnded() const { return lastState_ == SipCallState::ended || lastState_ == SipCallState::failed; }
  bool isEstablished() const { return session_ && session_->isEstablished(); }
  bool isOnHold() const { return onHold_; }
  bool isMuted() const { return muted_; }
  // SIP status of the final answer that ended the call (0 when none).
  int endCode() const { return endCode_; }
  QString endCause() const { return endCause_; }
  // The call was ended here because its audio connection (ICE or DTLS) failed; such a call
  // ends as failed.
  bool mediaFailed() const { return mediaFailed_; }

  // Answers an incoming ringing call (audio only); false when there is nothing to answer.
  bool answer();
  // Incoming, ringing: plays our audio to the caller before answering (183 with SDP);
  // answer() later confirms the same description.
  bool sendEarlyMedia();
  // Ends the call: with a code, an incoming unanswered call is refused with it; without,
  // an unanswered incoming call gets 480, an outgoing one is cancelled, an established one
  // gets BYE.
  void hangup(std::optional<int> code = std::nullopt);
  // Hold (true) or resume (false) by re-INVITE (sendonly offered, then sendrecv again); the
  // hold and unhold states follow the far end's answer. A request made while the call cannot
  // re-offer yet (answered but not acknowledged, an offer or answer under way in either
  // direction) waits until it can; the last request wins. A request that fails (refused by
  // the far end, or its offer could not be made) is reported by holdFailed, and the state the
  // call is really in is reported again. False when there is no answered or answering call
  // to hold (nothing is queued then).
  bool hold(bool onHold);
  // The hold (or resume) the user asked for and the far end has not agreed to yet.
  bool isHoldPending() const { return !isEnded() && holdWanted_ != onHold_; }
  bool mute(bool muted);
  bool sendDtmf(const QString& tones);
  // REFER for a blind transfer; nullptr when the call is not established.
  sip::ReferRequest* refer(const QString& referToUri);

  media::MediaSession* media() const { return media_; }
  sip::InviteSession* session() const { return session_; }
  // INVITE sent to first far-end audio frame decoded (outgoing); -1 until then.
  qint64 setupTimeMs() const { return setupMs_; }

 Q_SIGNALS:
  void stateChanged(tesmo::SipCallState state);
  // The media direction negotiated with the far end (e.g. recvonly when it holds us).
  void mediaDirectionChanged(tesmo::media::MediaDirection direction);
  // A keypad tone of the far end (telephone event).
  void dtmfReceived(QChar digit);
  // A hold (wanted true) or resume (false) did not take effect; the call stays as it was.
  void holdFailed(bool wanted, const QString& reason);

 private:
  SipCall(sip::InviteSession* session, media::MediaSession* media, sip::CallDirection direction);
  void wire();
  void wireMedia();
  bool ensureMedia();
  void report(SipCallState state);
  void onLocalDescription(media::SdpType type, const QString& sdp);
  void onRemoteApplied();
  void onNegotiationFailed(const QString& reason);
  void onMediaFailed();
  void takeOffer(const QByteArray& sdp);
  void takeQueuedOffer();
  void onEnded(bool remote, int code, const QString& cause);
  void reportAcceptedOnce();
  bool canReoffer() const;
  void pumpHold();
  void failHold(const QString& reason);

  enum class Pending { none, initialAnswer, reofferAnswer, reinviteAnswer };
  QPointer<sip::InviteSession> session_;
  QPointer<media::MediaSession> media_;
  MediaFactory mediaFactory_;
  sip::CallDirection direction_;
  SipCallState lastState_ = SipCallState::none;
  Pending pending_ = Pending::none;
  QByteArray queuedOffer_;  // a far-end re-offer that waits until the media has taken in an answer
  bool answering_ = false;
  bool earlyMedia_ = false;
  bool earlySent_ = false;
  QByteArray earlyAnswer_;
  bool answerSent_ = false;
  bool earlyApplied_ = false;
  bool answerApplied_ = false;
  bool twoHundredReceived_ = false;
  bool acceptedReported_ = false;
  bool streamReported_ = false;
  bool onHold_ = false;       // as the far end agreed
  bool holdWanted_ = false;   // as the user asked last
  bool holdInFlight_ = false; // our hold or resume offer is being made or is out
  bool holdSent_ = false;     // what the offer in flight asks for
  int glareRetries_ = 0;      // re-INVITEs of ours refused 491 in a row
  int mediaWaits_ = 0;        // turns waited for the media to be free
  bool muted_ = false;
  bool wasEstablished_ = false;
  bool mediaFailed_ = false;
  int endCode_ = 0;
  QString endCause_;
  QElapsedTimer inviteTimer_;
  qint64 setupMs_ = -1;
};

// The far end of an event's call as the services that show or look up callers want it
// (empty without a call).
inline QString remoteIdentityOf(const CallEvent& event) { return event.call ? event.call->remoteIdentity() : QString(); }

}  // namespace tesmo
