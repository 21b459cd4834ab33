#pragma once
// INVITE dialogs (RFC 3261) on top of the user agent: one InviteSession per call, outgoing
// (UAC) or incoming (UAS), with ACK, CANCEL, BYE, re-INVITE, UPDATE session refresh
// (RFC 4028), REFER with NOTIFY progress (RFC 3515), early media and the error answers.
// The SDP comes from and goes to the owner (the media layer); this layer only carries it.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "sip/sip_user_agent.h"

namespace tesmo::sip {

enum class CallDirection { incoming, outgoing };

class InviteSession;

// Progress of one REFER sent on a dialog; settles once. The far end's 202 only says it will try:
// how the transfer went comes by NOTIFY (RFC 3515), so the REFER settles on the NOTIFY that
// carries the new call's final answer.
class ReferRequest : public QObject {
  Q_OBJECT
 public:
  // How long the outcome is waited for when no NOTIFY says otherwise: after the 202 until the
  // first NOTIFY, and after a NOTIFY without an expiry.
  static constexpr int kOutcomeWaitMs = 64 * kTimerT1Ms;

  bool isSettled() const { return settled_; }
  // The far end answered the REFER with 202: it is trying the transfer.
  bool isTrying() const { return trying_; }

 Q_SIGNALS:
  // A NOTIFY reported a 2xx of the new call: the transfer went through.
  void accepted();
  // The REFER was refused or not answered, a NOTIFY reported a failure, the subscription ended
  // without an outcome, or none came in time.
  void failed(const QString& cause);
  // Every NOTIFY's status line (sipfrag), settled or not.
  void progress(int code);

 private:
  friend class InviteSession;
  explicit ReferRequest(QObject* parent);
  void settle(bool ok, const QString& cause = {});
  // Waits this long for the next word on the outcome.
  void waitForOutcome(int ms);
  bool settled_ = false;
  bool trying_ = false;
  QTimer outcomeTimer_;
};

class InviteSession : public QObject {
  Q_OBJECT
 public:
  enum class State { idle, inviting, ringing, early, answering, confirmed, terminated };
  Q_ENUM(State)

  CallDirection direction() const { return direction_; }
  State state() const { return state_; }
  QByteArray callId() const { return callId_; }
  // The far end as its From (incoming) or our To (outgoing) names it.
  QByteArray remoteDisplayName() const { return remoteDisplayName_; }
  QByteArray remoteUri() const { return remoteUri_; }
  QByteArray remoteUser() const { return uriUser(remoteUri_); }
  QByteArray requestUri() const { return requestUri_; }
  // The SDP offer of an incoming INVITE (empty when it came without one).
  QByteArray remoteOffer() const { return remoteOffer_; }
  bool isEstablished() const { return state_ == State::confirmed; }

  // Outgoing: sends the INVITE with this offer (once).
  void invite(const QByteArray& sdpOffer);
  // Incoming, not yet answered: a provisional answer (183 with an SDP answer: early media).
  void sendProvisional(int code, const QByteArray& reason, const QByteArray& sdp = {});
  // Incoming: 200 OK with this answer.
  void accept(const QByteArray& sdpAnswer);
  // Incoming, not yet answered: a final error answer (480, 486, 603, ...).
  void reject(int code, const QByteArray& reason);
  // Ends the call whatever its state: CANCEL (outgoing, not answered), 480 (incoming, not
  // answered) or BYE (established).
  void terminate();

  // re-INVITE with a new offer; the far end's answer comes by reinviteAnswered. Refused (false)
  // unless canReinvite().
  bool reinvite(const QByteArray& sdpOffer);
  // The dialog is confirmed (for an answered incoming call: its ACK arrived) and no INVITE
  // transaction runs in either direction (RFC 3261 section 14.1).
  bool canReinvite() const { return state_ == State::confirmed && !reinviteOutstanding_ && !reinviteIn_; }
  // Answer to the far end's re-INVITE (reinviteOffered); empty sdp or code >= 300 refuses it.
  void answerReinvite(const QByteArray& sdpAnswer);
  void refuseReinvite(int code, const QByteArray& reason);

  // REFER (blind transfer); nullptr when the dialog is not established.
  ReferRequest* refer(const QByteArray& referTo);
  // Far end's REFER: accepted by the owner (202, then NOTIFY with the given progress) or refused.
  void setAcceptsRefer(bool accept) { acceptsRefer_ = accept; }
  void notifyReferProgress(int code, const QByteArray& reason, bool final);

  // RFC 4028: the interval we ask for, and whether we refresh.
  static constexpr int kSessionExpires = 1800;
  static constexpr int kMinSE = 90;
  int sessionExpires() const { return sessionExpires_; }
  bool weRefresh() const { return weRefresh_; }
  // Sends a refresh UPDATE now (tests; the timer does it at half the interval).
  bool refreshSession();

 Q_SIGNALS:
  // Outgoing: a provisional answer (180/183); sdp is set for early media (183 with SDP).
  void provisional(int code, const QByteArray& sdp);
  // Outgoing: 2xx with the far end's answer (ACK already sent).
  void answered(const QByteArray& sdp);
  // Incoming: the ACK of our 2xx arrived.
  void confirmed();
  // Ended by BYE, CANCEL, an error answer or a transport failure. `remote` tells whether
  // the far end ended it; code is the SIP status when there was one.
  void ended(bool remote, int code, const QString& cause);
  // The far end's re-INVITE carries an offer; answer it with answerReinvite.
  void reinviteOffered(const QByteArray& sdp);
  // Our re-INVITE's answer (success: the SDP; failure: code >= 300).
  void reinviteAnswered(int code, const QByteArray& sdp);
  // The far end asked us to transfer the call (REFER); answered per setAcceptsRefer.
  void referReceived(const QByteArray& referTo);
  // A session refresh (RFC 4028) went through: our UPDATE was answered with success
  // (byUs) or the far end's UPDATE was answered.
  void sessionRefreshed(bool byUs);
  // An in-dialog INFO (application/dtmf-relay and the like).
  void infoReceived(const QByteArray& contentType, const QByteArray& body);

 private:
  friend class CallAgent;
  InviteSession(SipUserAgent* ua, CallDirection direction, QObject* parent);
  bool handleRequest(ServerTransaction* tx);
  void onInviteResponse(const SipMessage& response, bool isProvisional);
  void onInviteFailedLocally(const QString& cause);
  void sendAck(const SipMessage& response);
  SipMessage inDialogRequest(const QByteArray& method);
  void setState(State s);
  void finish(bool remote, int code, const QString& cause);
  void sendCancel();
  void sendBye();
  void applySessionTimer(const SipMessage& message, bool weAreUas);
  void startSessionTimerIfAny();
  void addSessionTimerHeaders(SipMessage& m, bool request) const;
  QByteArray contactHeader() const;
  void sendNotify(const QByteArray& frag, bool final);
  void onReferNotify(const SipMessage& notify);

  QPointer<SipUserAgent> ua_;
  CallDirection direction_;
  State state_ = State::idle;
  QByteArray callId_;
  QByteArray localTag_;
  // Our From in the dialog's requests: the INVITE's From (outgoing) or To (incoming) with our
  // tag, as the dialog was set up (RFC 3261 section 12.2.1.1).
  QByteArray localFrom_;
  QByteArray remoteTag_;
  QByteArray remoteTo_;    // their header value with tag
  QByteArray remoteDisplayName_;
  QByteArray remoteUri_;
  QByteArray requestUri_;
  QByteArray remoteTarget_;
  QList<QByteArray> routeSet_;
  quint32 localCseq_ = 1;
  QByteArray remoteOffer_;
  QPointer<OutgoingRequest> inviteOut_;
  QPointer<ServerTransaction> inviteIn_;
  QPointer<ServerTransaction> reinviteIn_;
  bool reinviteOutstanding_ = false;
  bool cancelPending_ = false;
  bool gotProvisional_ = false;
  bool acceptsRefer_ = false;
  quint32 remoteReferCseq_ = 0;
  QPointer<ReferRequest> lastRefer_;
  int sessionExpires_ = 0;
  bool weRefresh_ = false;
  QTimer sessionTimer_;
  QTimer ackTimer_;
};

// Owns the call dialogs of one user agent and routes the network's requests to them.
class CallAgent : public QObject {
  Q_OBJECT
 public:
  explicit CallAgent(SipUserAgent* ua, QObject* parent = nullptr);
  ~CallAgent() override;

  // A new outgoing session to target: a number or extension (completed with the account's
  // host and port), or a full sip:/sips: address. nullptr without a started user agent or
  // with an empty target. The INVITE leaves with InviteSession::invite.
  InviteSession* createOutgoing(const QString& target);
  // The Request-URI a dialled target becomes.
  static QByteArray targetUri(const QString& target, const QString& accountSipUri);
  SipUserAgent* userAgent() const { return ua_; }

 Q_SIGNALS:
  // A new incoming INVITE; 180 Ringing is already sent. Owners keep or delete the session.
  void incomingCall(tesmo::sip::InviteSession* session);

 private:
  bool onRequest(ServerTransaction* tx);
  QPointer<SipUserAgent> ua_;
  QList<QPointer<InviteSession>> sessions_;
};

}  // namespace tesmo::sip
