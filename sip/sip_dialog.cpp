/*
 * Runs calls on top of a SIP user agent. CallAgent receives the incoming requests, finds the
 * session by Call-ID and local tag, and creates an InviteSession for a new INVITE or for a call
 * placed here. The session moves from idle or ringing to confirmed and terminated, and builds its
 * later requests from the target, route set, tags and CSeq it stored while the call was set up.
 * Session timer values are first stored by applySessionTimer() and then armed by
 * startSessionTimerIfAny(), which needs the confirmed state. An end is announced through finish(),
 * once per session.
 */
#include "sip/sip_dialog.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace tesmo::sip {

namespace {

// Keep in step with the branches of handleRequest(). CANCEL has no branch there: it arrives as the
// cancelled signal of the INVITE's transaction.
const QByteArray kAllow = "INVITE, ACK, CANCEL, BYE, OPTIONS, REFER, NOTIFY, INFO, UPDATE";

// An empty result means no usable address; callers then keep the target they have, or decline a
// REFER.
QByteArray uriOf(const QByteArray& headerValue) {
  const std::optional<NameAddr> na = parseNameAddr(headerValue);
  return na ? na->uri : QByteArray();
}

bool isSdp(const SipMessage& m) {
  return !m.body().isEmpty() && m.header("Content-Type").toLower().startsWith("application/sdp");
}

// "SIP/2.0 200 OK" -> 200; 0 when the body is not a status line.
int sipfragCode(const QByteArray& body) {
  // A sipfrag body may go on with headers after the status line, so just its first line is read.
  const QByteArray line = body.trimmed().split('\n').value(0).trimmed();
  if (!line.startsWith("SIP/2.0 ")) return 0;
  bool ok = false;
  const int code = line.mid(8, 3).toInt(&ok);
  return ok ? code : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
ReferRequest::ReferRequest(QObject* parent) : QObject(parent) {
  outcomeTimer_.setSingleShot(true);
  connect(&outcomeTimer_, &QTimer::timeout, this, [this] { settle(false, QStringLiteral("No transfer outcome")); });
}

void ReferRequest::settle(bool ok, const QString& cause) {
  // The first outcome wins. The flag is set before the signal goes out, so a late NOTIFY, a
  // timeout or a call back from a listener changes nothing.
  if (settled_) return;
  settled_ = true;
  outcomeTimer_.stop();
  if (ok) Q_EMIT accepted();
  else Q_EMIT failed(cause);
}

void ReferRequest::waitForOutcome(int ms) {
  // Starting a running timer restarts it, so each NOTIFY that reports progress renews the wait.
  if (!settled_) outcomeTimer_.start(ms);
}

// ---------------------------------------------------------------------------------------
InviteSession::InviteSession(SipUserAgent* ua, CallDirection direction, QObject* parent)
    : QObject(parent), ua_(ua), direction_(direction) {
  sessionTimer_.setSingleShot(true);
  // Single shot: a successful refresh arms the next period through startSessionTimerIfAny(). The
  // same timer serves both roles, with a shorter or longer delay depending on who refreshes.
  connect(&sessionTimer_, &QTimer::timeout, this, [this] {
    if (state_ != State::confirmed) return;
    if (weRefresh_) {
      refreshSession();
    } else {
      // The refresher let the session expire (RFC 4028 section 10).
      sendBye();
      finish(false, 408, QStringLiteral("Session Timer Expired"));
    }
  });
  ackTimer_.setSingleShot(true);
  connect(&ackTimer_, &QTimer::timeout, this, [this] {
    if (state_ != State::answering) return;
    sendBye();
    finish(false, 408, QStringLiteral("No ACK"));
  });
}

void InviteSession::setState(State s) { state_ = s; }

QByteArray InviteSession::contactHeader() const { return "<" + (ua_ ? ua_->contactUri() : QByteArray()) + ">"; }

// The first INVITE proposes kSessionExpires and leaves the refresher open. Once an interval is
// agreed, requests repeat it with the role, for example "90;refresher=uac" when this side
// refreshes.
void InviteSession::addSessionTimerHeaders(SipMessage& m, bool request) const {
  if (!ua_ || !ua_->settings().sessionTimers) return;
  m.addHeader("Supported", "timer");
  if (request) {
    const int expires = sessionExpires_ > 0 ? sessionExpires_ : kSessionExpires;
    QByteArray v = QByteArray::number(expires);
    // In a request we send we are the transaction's client (uac), whoever called whom.
    if (sessionExpires_ > 0) v += weRefresh_ ? ";refresher=uac" : ";refresher=uas";
    m.addHeader("Session-Expires", v);
    m.addHeader("Min-SE", QByteArray::number(kMinSE));
  }
}

// Stores interval and role but starts nothing, since an incoming INVITE is read long before the
// call is confirmed. An interval of 0 stands for no session timer; a missing header or a value
// below kMinSE leads there.
void InviteSession::applySessionTimer(const SipMessage& message, bool weAreUas) {
  sessionTimer_.stop();
  if (!ua_ || !ua_->settings().sessionTimers) return;
  const QByteArray se = message.header("Session-Expires");
  if (se.isEmpty()) {
    sessionExpires_ = 0;
    return;
  }
  const int expires = se.split(';').value(0).trimmed().toInt();
  if (expires < kMinSE) {
    sessionExpires_ = 0;
    return;
  }
  sessionExpires_ = expires;
  // The same text means opposite things by direction: "1800;refresher=uas" in a request we answer
  // makes us refresh, while in an answer to our own request it makes the peer refresh.
  const std::optional<QByteArray> refresher = headerParam(se, "refresher");
  // For a request without a refresher the answering side chooses: the asking side (uac).
  const QByteArray role = refresher && !refresher->isEmpty() ? refresher->toLower() : QByteArray("uac");
  // Roles of the transaction that carried the header, not of the dialog.
  weRefresh_ = weAreUas ? role == "uas" : role == "uac";
}

void InviteSession::startSessionTimerIfAny() {
  sessionTimer_.stop();
  if (sessionExpires_ <= 0 || state_ != State::confirmed) return;
  // The refresher acts at half the interval: 90 s gives 90 * 500 = 45000 ms. The other side waits
  // until shortly before expiry: 90 - min(32, 30) = 60 s, or 1800 - 32 = 1768 s for a long
  // interval.
  const int ms = weRefresh_ ? sessionExpires_ * 500 : (sessionExpires_ - std::min(32, sessionExpires_ / 3)) * 1000;
  sessionTimer_.start(ms);
}

// Callers check ua_ first. The CSeq is raised before use, so each new request of the dialog has a
// higher number than the last; ACK is built elsewhere because it must reuse the INVITE's number.
SipMessage InviteSession::inDialogRequest(const QByteArray& method) {
  SipMessage r = ua_->createRequest(method, remoteTarget_, remoteTo_, callId_, ++localCseq_, localTag_);
  // The peer matches the dialog by its tags, and From must stay as it was when the call was set
  // up; for an incoming call that is the caller's To plus our tag.
  if (!localFrom_.isEmpty()) r.setHeader("From", localFrom_);
  for (const QByteArray& route : routeSet_) r.addHeader("Route", route);
  if (method == "INVITE" || method == "UPDATE" || method == "REFER" || method == "NOTIFY")
    r.addHeader("Contact", contactHeader());
  return r;
}

void InviteSession::invite(const QByteArray& sdpOffer) {
  // Works once per session: the state leaves idle below and does not come back.
  if (!ua_ || direction_ != CallDirection::outgoing || state_ != State::idle) return;
  SipMessage req = ua_->createRequest("INVITE", requestUri_, "<" + requestUri_ + ">", callId_, localCseq_, localTag_);
  req.addHeader("Contact", contactHeader());
  req.addHeader("Allow", kAllow);
  addSessionTimerHeaders(req, true);
  req.addHeader("Content-Type", "application/sdp");
  req.setBody(sdpOffer);
  // Kept as the user agent wrote it, so that the ACK and later requests repeat the same From.
  localFrom_ = req.header("From");
  setState(State::inviting);
  inviteOut_ = ua_->sendRequest(req);
  if (!inviteOut_) {
    // Reported from the event loop, so the caller has returned from invite() before ended() is
    // emitted. The timer's context object drops the call if the session is deleted meanwhile.
    QTimer::singleShot(0, this, [this] { finish(false, 0, QStringLiteral("Connection Error")); });
    return;
  }
  connect(inviteOut_, &OutgoingRequest::provisional, this, [this](const SipMessage& r) { onInviteResponse(r, true); });
  connect(inviteOut_, &OutgoingRequest::answered, this, [this](const SipMessage& r) { onInviteResponse(r, false); });
  connect(inviteOut_, &OutgoingRequest::failedLocally, this, &InviteSession::onInviteFailedLocally);
}

void InviteSession::onInviteFailedLocally(const QString& cause) { finish(false, 0, cause); }

void InviteSession::onInviteResponse(const SipMessage& response, bool isProvisional) {
  const int code = response.statusCode();
  // If the answered request went out with a higher CSeq than the stored one, the counter follows,
  // so the next request in the dialog still counts upwards.
  localCseq_ = std::max(localCseq_, response.cseq());
  if (isProvisional) {
    gotProvisional_ = true;
    // terminate() was called before the first provisional answer. SIP allows a CANCEL only after
    // one, so it goes out now; even a 100 is enough.
    if (cancelPending_) {
      cancelPending_ = false;
      sendCancel();
      return;
    }
    if (state_ == State::terminated || code == 100) return;
    if (!response.toTag().isEmpty()) remoteTag_ = response.toTag();
    // A provisional answer with SDP can already carry media, such as an announcement, and so
    // counts as early instead of ringing.
    setState(isSdp(response) ? State::early : State::ringing);
    Q_EMIT provisional(code, isSdp(response) ? response.body() : QByteArray());
    return;
  }
  if (code >= 200 && code < 300) {
    // A 2xx settles the dialog: the To with the peer's tag, the target and the route set are taken
    // here and used from the ACK onwards. Without a usable Contact the original request URI stays
    // the target.
    remoteTo_ = response.header("To");
    remoteTag_ = response.toTag();
    remoteTarget_ = uriOf(response.header("Contact"));
    if (remoteTarget_.isEmpty()) remoteTarget_ = requestUri_;
    QList<QByteArray> rr = response.headerValues("Record-Route");
    // Proxies put their Record-Route on top, so the answer lists the one nearest the callee first.
    // The caller needs its own nearest proxy first: "P2, P1" becomes "P1, P2". The callee's side
    // in onRequest() keeps the order.
    std::reverse(rr.begin(), rr.end());
    routeSet_ = rr;
    // Comes after the target and routes are set, because the ACK is addressed with them, and also
    // for a call already given up, since a 2xx must be acknowledged in either case.
    sendAck(response);
    if (state_ == State::terminated || cancelPending_) {
      // Answered after we gave up: end it at once.
      cancelPending_ = false;
      // The state is moved by hand because terminate() has already announced the end through
      // finish(); neither answered() nor a second ended() may follow.
      state_ = State::confirmed;
      sendBye();
      state_ = State::terminated;
      return;
    }
    setState(State::confirmed);
    // The order matters: the timer starts only in the confirmed state and with the values read
    // from this answer.
    applySessionTimer(response, false);
    startSessionTimerIfAny();
    Q_EMIT answered(response.body());
    return;
  }
  if (state_ == State::terminated) return;
  // Any final code from 300 up ends the call, redirects included.
  finish(true, code, QString::fromUtf8(response.reasonPhrase()));
}

// The ACK of a 2xx is a request of its own in SIP. It carries the CSeq number of the INVITE it
// confirms, not the running counter, and goes out stateless because no answer to it will come.
void InviteSession::sendAck(const SipMessage& response) {
  SipMessage ack = ua_->createRequest("ACK", remoteTarget_, response.header("To"), callId_, response.cseq(), localTag_);
  if (!localFrom_.isEmpty()) ack.setHeader("From", localFrom_);
  for (const QByteArray& route : routeSet_) ack.addHeader("Route", route);
  ua_->sendStateless(ack);
}

void InviteSession::sendCancel() {
  if (!inviteOut_ || !ua_) return;
  // The server finds the INVITE to cancel by comparing fields, so the URI, top Via with its
  // branch, From, To, Call-ID and CSeq number are copied from the request as sent; only the CSeq
  // method differs.
  const SipMessage& invite = inviteOut_->request();
  SipMessage cancel = SipMessage::request("CANCEL", invite.requestUri());
  cancel.addHeader("Via", invite.topVia());
  for (const QByteArray& route : invite.headerValues("Route")) cancel.addHeader("Route", route);
  cancel.addHeader("Max-Forwards", "70");
  cancel.addHeader("From", invite.header("From"));
  cancel.addHeader("To", invite.header("To"));
  cancel.addHeader("Call-ID", invite.callId());
  cancel.addHeader("CSeq", QByteArray::number(invite.cseq()) + " CANCEL");
  if (OutgoingRequest* out = ua_->sendRequest(cancel)) Q_UNUSED(out);
}

void InviteSession::sendBye() {
  // An incoming INVITE without a usable Contact leaves no target, and then there is nowhere to
  // send the BYE.
  if (!ua_ || remoteTarget_.isEmpty()) return;
  ua_->sendRequest(inDialogRequest("BYE"));
}

void InviteSession::finish(bool remote, int code, const QString& cause) {
  // This guard is what makes ended() come once, even when a BYE from the peer crosses a local
  // terminate().
  if (state_ == State::terminated) return;
  setState(State::terminated);
  sessionTimer_.stop();
  ackTimer_.stop();
  // A transfer whose outcome never came is not reported once the call is gone.
  if (lastRefer_) lastRefer_->outcomeTimer_.stop();
  Q_EMIT ended(remote, code, cause);
}

void InviteSession::accept(const QByteArray& sdpAnswer) {
  if (direction_ != CallDirection::incoming || !inviteIn_ || inviteIn_->hasFinalResponse()) return;
  if (state_ == State::terminated) return;
  SipMessage ok = inviteIn_->makeResponse(200, "OK");
  ok.addHeader("Contact", contactHeader());
  ok.addHeader("Allow", kAllow);
  if (ua_ && ua_->settings().sessionTimers) {
    ok.addHeader("Supported", "timer");
    // The interval and role were read from the INVITE in onRequest(). In this transaction we are
    // the answering side, so "uas" names us. The timer itself starts when the ACK arrives.
    if (sessionExpires_ > 0) {
      ok.addHeader("Require", "timer");
      ok.addHeader("Session-Expires",
                   QByteArray::number(sessionExpires_) + (weRefresh_ ? ";refresher=uas" : ";refresher=uac"));
    }
  }
  ok.addHeader("Content-Type", "application/sdp");
  ok.setBody(sdpAnswer);
  inviteIn_->send(ok);
  setState(State::answering);
  // 64 times T1 is how long RFC 3261 has the answering side wait for the ACK. If none comes, the
  // handler in the constructor sends a BYE and ends the call with 408.
  ackTimer_.start(64 * kTimerT1Ms);
}

void InviteSession::sendProvisional(int code, const QByteArray& reason, const QByteArray& sdp) {
  if (direction_ != CallDirection::incoming || !inviteIn_ || inviteIn_->hasFinalResponse()) return;
  // Lets through 101 to 199; final answers go through accept() or reject(), which also move the
  // state.
  if (code <= 100 || code >= 200 || state_ == State::terminated) return;
  SipMessage r = inviteIn_->makeResponse(code, reason);
  r.addHeader("Contact", contactHeader());
  if (!sdp.isEmpty()) {
    r.addHeader("Content-Type", "application/sdp");
    r.setBody(sdp);
  }
  inviteIn_->send(r);
}

void InviteSession::reject(int code, const QByteArray& reason) {
  if (direction_ != CallDirection::incoming || !inviteIn_ || inviteIn_->hasFinalResponse()) return;
  inviteIn_->respond(code, reason);
  finish(false, code, QString::fromUtf8(reason));
}

void InviteSession::terminate() {
  switch (state_) {
    case State::terminated:
      return;
    case State::idle:
      finish(false, 0, QStringLiteral("Canceled"));
      return;
    case State::inviting:
    case State::ringing:
    case State::early:
      if (direction_ == CallDirection::incoming) {
        reject(480, "Temporarily Unavailable");
        return;
      }
      // Without a provisional answer the CANCEL is only noted, and onInviteResponse() sends it
      // later. The session ends here in both cases; the 487 that follows finds it terminated and
      // is ignored, while a 200 that crossed the CANCEL is acknowledged and closed with a BYE.
      if (gotProvisional_) sendCancel();
      else cancelPending_ = true;
      finish(false, 487, QStringLiteral("Canceled"));
      return;
    case State::answering:
    case State::confirmed:
      sendBye();
      finish(false, 0, QStringLiteral("Terminated"));
      return;
  }
}

// False means that nothing was sent and no signal follows; after true, the outcome comes through
// reinviteAnswered().
bool InviteSession::reinvite(const QByteArray& sdpOffer) {
  if (!canReinvite() || !ua_) return false;
  SipMessage req = inDialogRequest("INVITE");
  req.addHeader("Allow", kAllow);
  addSessionTimerHeaders(req, true);
  req.addHeader("Content-Type", "application/sdp");
  req.setBody(sdpOffer);
  OutgoingRequest* out = ua_->sendRequest(req);
  if (!out) return false;
  // While this is set, handleRequest() answers a re-INVITE from the peer with 491, so two offers
  // are not negotiated at once.
  reinviteOutstanding_ = true;
  connect(out, &OutgoingRequest::answered, this, [this](const SipMessage& r) {
    reinviteOutstanding_ = false;
    localCseq_ = std::max(localCseq_, r.cseq());
    if (r.statusCode() < 300) {
      sendAck(r);
      if (const QByteArray target = uriOf(r.header("Contact")); !target.isEmpty()) remoteTarget_ = target;
      applySessionTimer(r, false);
      startSessionTimerIfAny();
      Q_EMIT reinviteAnswered(r.statusCode(), r.body());
    } else {
      Q_EMIT reinviteAnswered(r.statusCode(), {});
      // These two codes mean the peer no longer has the dialog or can't be reached, so the call
      // ends. Any other refusal, such as 488, leaves it running with the media agreed before.
      if (r.statusCode() == 481 || r.statusCode() == 408) {
        sendBye();
        finish(true, r.statusCode(), QString::fromUtf8(r.reasonPhrase()));
      }
    }
  });
  connect(out, &OutgoingRequest::failedLocally, this, [this](const QString&) {
    reinviteOutstanding_ = false;
    Q_EMIT reinviteAnswered(408, {});
  });
  return true;
}

void InviteSession::answerReinvite(const QByteArray& sdpAnswer) {
  if (!reinviteIn_ || reinviteIn_->hasFinalResponse()) return;
  // An empty answer is the listener's way to say that the offer can't be met; the call goes on
  // unchanged.
  if (sdpAnswer.isEmpty()) {
    refuseReinvite(488, "Not Acceptable Here");
    return;
  }
  SipMessage ok = reinviteIn_->makeResponse(200, "OK");
  ok.addHeader("Contact", contactHeader());
  if (ua_ && ua_->settings().sessionTimers && sessionExpires_ > 0) {
    ok.addHeader("Supported", "timer");
    ok.addHeader("Require", "timer");
    ok.addHeader("Session-Expires",
                 QByteArray::number(sessionExpires_) + (weRefresh_ ? ";refresher=uas" : ";refresher=uac"));
  }
  ok.addHeader("Content-Type", "application/sdp");
  ok.setBody(sdpAnswer);
  reinviteIn_->send(ok);
  // Cleared so that the next re-INVITE is accepted instead of being answered with 491.
  reinviteIn_ = nullptr;
  // applySessionTimer() stopped the timer when the re-INVITE came in; it runs afresh with the
  // interval named in this answer.
  startSessionTimerIfAny();
}

void InviteSession::refuseReinvite(int code, const QByteArray& reason) {
  if (!reinviteIn_ || reinviteIn_->hasFinalResponse()) return;
  reinviteIn_->respond(code, reason);
  reinviteIn_ = nullptr;
}

// Uses an UPDATE without SDP, which extends the session without touching the media. The timer is
// armed again when the answer arrives.
bool InviteSession::refreshSession() {
  if (state_ != State::confirmed || !ua_) return false;
  SipMessage req = inDialogRequest("UPDATE");
  addSessionTimerHeaders(req, true);
  OutgoingRequest* out = ua_->sendRequest(req);
  if (!out) return false;
  connect(out, &OutgoingRequest::answered, this, [this](const SipMessage& r) {
    if (r.statusCode() < 300) {
      applySessionTimer(r, false);
      startSessionTimerIfAny();
      Q_EMIT sessionRefreshed(true);
    } else if (r.statusCode() == 481 || r.statusCode() == 408) {
      finish(true, r.statusCode(), QString::fromUtf8(r.reasonPhrase()));
    } else {
      startSessionTimerIfAny();  // try again at the next half interval
    }
  });
  return true;
}

ReferRequest* InviteSession::refer(const QByteArray& referTo) {
  if (state_ != State::confirmed || !ua_) return nullptr;
  SipMessage req = inDialogRequest("REFER");
  req.addHeader("Refer-To", "<" + referTo + ">");
  req.addHeader("Referred-By", "<" + ua_->settings().sipUri.toUtf8() + ">");
  OutgoingRequest* out = ua_->sendRequest(req);
  if (!out) return nullptr;
  auto* refer = new ReferRequest(this);
  // Incoming NOTIFYs go to this object, so a second transfer takes them over from the first. The
  // session is its parent and deletes it.
  lastRefer_ = refer;
  connect(out, &OutgoingRequest::answered, refer, [refer](const SipMessage& r) {
    if (r.statusCode() >= 300) {
      refer->settle(false, QStringLiteral("%1 %2").arg(r.statusCode()).arg(QString::fromUtf8(r.reasonPhrase())));
      return;
    }
    // Accepted for trying; the NOTIFYs tell the rest (one may already have come).
    refer->trying_ = true;
    // A NOTIFY that overtook the 202 may have set a wait taken from the subscription; the default
    // must not replace it.
    if (!refer->outcomeTimer_.isActive()) refer->waitForOutcome(ReferRequest::kOutcomeWaitMs);
  });
  connect(out, &OutgoingRequest::failedLocally, refer, [refer](const QString& cause) { refer->settle(false, cause); });
  return refer;
}

void InviteSession::sendNotify(const QByteArray& frag, bool final) {
  if (!ua_ || remoteTarget_.isEmpty()) return;
  SipMessage req = inDialogRequest("NOTIFY");
  // The id is the CSeq of the peer's REFER, which tells the peer which transfer the report belongs
  // to.
  req.addHeader("Event", "refer;id=" + QByteArray::number(remoteReferCseq_));
  req.addHeader("Subscription-State", final ? QByteArray("terminated;reason=noresource") : QByteArray("active;expires=60"));
  req.addHeader("Content-Type", "message/sipfrag;version=2.0");
  req.setBody(frag + "\r\n");
  ua_->sendRequest(req);
}

void InviteSession::notifyReferProgress(int code, const QByteArray& reason, bool final) {
  sendNotify("SIP/2.0 " + QByteArray::number(code) + ' ' + reason, final);
}

// A NOTIFY of the REFER's implicit subscription: the new call's status line (RFC 3515).
void InviteSession::onReferNotify(const SipMessage& notify) {
  ReferRequest* refer = lastRefer_;
  const int code = sipfragCode(notify.body());
  if (code > 0) Q_EMIT refer->progress(code);
  if (code >= 200 && code < 300) {
    refer->settle(true);
  } else if (code >= 300) {
    refer->settle(false, QString::fromUtf8(notify.body().trimmed()));
  } else {
    // Reached for 1xx codes and for bodies without a status line, where the code is 0. A
    // subscription that ends in this state will bring no result, so the transfer counts as failed.
    const QByteArray state = notify.header("Subscription-State").trimmed().toLower();
    if (state.startsWith("terminated")) {
      refer->settle(false, QStringLiteral("Transfer ended without an outcome"));
      return;
    }
    // Still trying: the outcome may take as long as the subscription lasts.
    bool ok = false;
    // For example, "active;expires=60" gives a wait of 60000 ms; a missing or unreadable value
    // falls back to the default.
    const int expires = headerParam(state, "expires").value_or(QByteArray()).toInt(&ok);
    refer->waitForOutcome(ok && expires > 0 ? expires * 1000 : ReferRequest::kOutcomeWaitMs);
  }
}

bool InviteSession::handleRequest(ServerTransaction* tx) {
  const SipMessage& req = tx->request();
  const QByteArray method = req.method();
  // The order of the checks matters: an ACK gets no answer, and a BYE is answered with 200 even
  // after the end, when finish() does nothing. Other requests to an ended call get 481.
  if (method == "ACK") {
    // Only the ACK of the first INVITE confirms the call; one for a later re-INVITE finds the
    // state already confirmed and is just absorbed.
    if (state_ == State::answering && direction_ == CallDirection::incoming) {
      ackTimer_.stop();
      setState(State::confirmed);
      startSessionTimerIfAny();
      Q_EMIT confirmed();
    }
    return true;
  }
  if (method == "BYE") {
    tx->respond(200, "OK");
    finish(true, 0, QStringLiteral("Terminated"));
    return true;
  }
  if (state_ == State::terminated) {
    tx->respond(481, "Call/Transaction Does Not Exist");
    return true;
  }
  if (method == "INVITE") {
    if (reinviteOutstanding_ || reinviteIn_) {
      tx->respond(491, "Request Pending");
      return true;
    }
    if (const QByteArray target = uriOf(req.header("Contact")); !target.isEmpty()) remoteTarget_ = target;
    applySessionTimer(req, true);
    // The transaction stays open until answerReinvite() or refuseReinvite() is called. It is
    // stored before the signal, so a listener may answer from within its slot. An empty offer
    // tells the listener that the request carried no SDP.
    reinviteIn_ = tx;
    Q_EMIT reinviteOffered(isSdp(req) ? req.body() : QByteArray());
    return true;
  }
  if (method == "UPDATE") {
    if (isSdp(req)) {
      tx->respond(488, "Not Acceptable Here");  // offers travel by re-INVITE here
      return true;
    }
    applySessionTimer(req, true);
    SipMessage ok = tx->makeResponse(200, "OK");
    ok.addHeader("Contact", contactHeader());
    if (sessionExpires_ > 0) {
      ok.addHeader("Require", "timer");
      ok.addHeader("Session-Expires",
                   QByteArray::number(sessionExpires_) + (weRefresh_ ? ";refresher=uas" : ";refresher=uac"));
    }
    tx->send(ok);
    startSessionTimerIfAny();
    Q_EMIT sessionRefreshed(false);
    return true;
  }
  if (method == "REFER") {
    const QByteArray referTo = uriOf(req.header("Refer-To"));
    // Stored for the id of the NOTIFYs that notifyReferProgress() sends.
    remoteReferCseq_ = req.cseq();
    if (!acceptsRefer_ || referTo.isEmpty() || state_ != State::confirmed) {
      tx->respond(603, "Decline");
      // The listener hears of a declined REFER too, and the address may be empty.
      Q_EMIT referReceived(referTo);
      return true;
    }
    SipMessage accepted = tx->makeResponse(202, "Accepted");
    accepted.addHeader("Contact", contactHeader());
    // Sent before the signal, so that NOTIFYs from a listener follow the 202.
    tx->send(accepted);
    Q_EMIT referReceived(referTo);
    return true;
  }
  if (method == "NOTIFY") {
    tx->respond(200, "OK");
    if (req.header("Event").toLower().startsWith("refer") && lastRefer_) onReferNotify(req);
    return true;
  }
  if (method == "INFO") {
    tx->respond(200, "OK");
    Q_EMIT infoReceived(req.header("Content-Type"), req.body());
    return true;
  }
  if (method == "OPTIONS") {
    SipMessage ok = tx->makeResponse(200, "OK");
    ok.addHeader("Allow", kAllow);
    tx->send(ok);
    return true;
  }
  SipMessage r = tx->makeResponse(405, "Method Not Allowed");
  r.addHeader("Allow", kAllow);
  tx->send(r);
  return true;
}

// ---------------------------------------------------------------------------------------
CallAgent::CallAgent(SipUserAgent* ua, QObject* parent) : QObject(parent), ua_(ua) {
  ua_->setRequestHandler([this](ServerTransaction* tx) { return onRequest(tx); });
}

CallAgent::~CallAgent() {
  // The handler captures this object, so it must be gone before the agent is.
  if (ua_) ua_->setRequestHandler({});
}

// Gives the URI to call, or an empty value for input that can't be dialled. A bare number loses
// its separators and takes the host of the account: "12-34" is dialled as 1234. With an "@" the
// user part keeps them, and the host must match the pattern, so "a@b@c" is refused because of the
// second "@".
QByteArray CallAgent::targetUri(const QString& target, const QString& accountSipUri) {
  QString t = target.trimmed();
  static const QRegularExpression scheme(QStringLiteral("^(sips?|tel):"), QRegularExpression::CaseInsensitiveOption);
  t.remove(scheme);
  if (t.isEmpty()) return {};
  QString user = t;
  QString host;
  if (const int at = t.indexOf(QLatin1Char('@')); at >= 0) {
    user = t.left(at);
    host = t.mid(at + 1);
    // A host name or address with an optional port; nothing that could change the message.
    static const QRegularExpression hostPattern(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$|^\\[[0-9A-Fa-f:.]+\\](:[0-9]{1,5})?$"));
    if (!hostPattern.match(host).hasMatch()) return {};
  } else {
    static const QRegularExpression separators(QStringLiteral("[\\-.()]"));
    user.remove(separators);
    host = QString::fromUtf8(uriHostPort(accountSipUri.toUtf8()));
  }
  if (user.isEmpty() || host.isEmpty()) return {};
  // Characters outside the user part's set are escaped (keypad '#', spaces, quotes, ...).
  const QByteArray userPart = QUrl::toPercentEncoding(user, "!~*'()&=+$,;?/-_.");
  // "*21#" ends up as the user part "*21%23".
  return "sip:" + userPart + "@" + host.toUtf8();
}

// Only prepares the call: the caller can connect to the signals before invite() sends anything.
// The agent is the parent and owns the session. The target starts as the dialled URI and is
// replaced by the Contact of the answer.
InviteSession* CallAgent::createOutgoing(const QString& target) {
  if (!ua_ || !ua_->hasUserAgent()) return nullptr;
  const QByteArray uri = targetUri(target, ua_->settings().sipUri);
  if (uri.isEmpty()) return nullptr;
  auto* s = new InviteSession(ua_, CallDirection::outgoing, this);
  s->callId_ = randomToken(12);
  s->localTag_ = randomToken(5);
  s->requestUri_ = uri;
  s->remoteUri_ = uri;
  s->remoteTarget_ = uri;
  sessions_.append(s);
  return s;
}

bool CallAgent::onRequest(ServerTransaction* tx) {
  const SipMessage& req = tx->request();
  const QByteArray callId = req.callId();
  // Sessions deleted elsewhere leave null pointers in the list.
  sessions_.removeAll(nullptr);
  if (!req.toTag().isEmpty() || req.method() == "ACK") {
    for (const QPointer<InviteSession>& s : sessions_) {
      if (!s || s->callId_ != callId) continue;
      // The Call-ID alone is not enough: a call from this client to itself can give two sessions
      // with the same Call-ID, which differ in their local tags.
      if (!req.toTag().isEmpty() && s->localTag_ != req.toTag()) continue;
      return s->handleRequest(tx);
    }
    if (req.method() == "ACK") return true;
    if (!req.toTag().isEmpty()) {
      tx->respond(481, "Call/Transaction Does Not Exist");
      return true;
    }
  }
  // A request outside a dialog other than INVITE is left to the user agent by returning false.
  if (req.method() != "INVITE") return false;

  auto* s = new InviteSession(ua_, CallDirection::incoming, this);
  s->callId_ = callId;
  // Taken from the transaction instead of being made up, so that the tag in our answers is the one
  // that later requests are matched against.
  s->localTag_ = tx->localTag();
  s->remoteTag_ = req.fromTag();
  // The roles swap: the caller's From becomes the To of our requests, and the caller's To plus our
  // tag becomes our From.
  s->remoteTo_ = req.header("From");
  s->localFrom_ = req.header("To") + ";tag=" + s->localTag_;
  if (const std::optional<NameAddr> from = parseNameAddr(s->remoteTo_)) {
    s->remoteDisplayName_ = from->displayName;
    s->remoteUri_ = from->uri;
  }
  s->requestUri_ = req.requestUri();
  s->remoteTarget_ = uriOf(req.header("Contact"));
  s->routeSet_ = req.headerValues("Record-Route");
  s->remoteOffer_ = isSdp(req) ? req.body() : QByteArray();
  s->inviteIn_ = tx;
  s->setState(InviteSession::State::ringing);
  s->applySessionTimer(req, true);
  sessions_.append(s);
  connect(tx, &ServerTransaction::cancelled, s, [s] {
    // The cancelled INVITE still needs its own final answer, unless one was already given.
    if (s->inviteIn_ && !s->inviteIn_->hasFinalResponse()) s->inviteIn_->respond(487, "Request Terminated");
    s->finish(true, 487, QStringLiteral("Canceled"));
  });
  SipMessage ringing = tx->makeResponse(180, "Ringing");
  ringing.addHeader("Contact", s->contactHeader());
  // The 180 goes out before incomingCall(), so a listener that accepts at once has its 200 sent
  // after it.
  tx->send(ringing);
  Q_EMIT incomingCall(s);
  return true;
}

}  // namespace tesmo::sip
