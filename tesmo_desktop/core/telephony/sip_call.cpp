#include "tesmo_desktop/core/telephony/sip_call.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "platform/log.h"

namespace tesmo {

namespace {
const platform::Logger kLog(QStringLiteral("SipCall"));
// How often a hold waits for the media to finish undoing a refused offer before it gives up.
constexpr int kMediaWaitStepMs = 20;
constexpr int kMediaWaitSteps = 100;
// Our re-INVITEs refused 491 (crossing the far end's) that are tried again before giving up.
constexpr int kGlareRetries = 2;
}  // namespace

QString toString(SipCallState state) {
  switch (state) {
    case SipCallState::none: return QStringLiteral("none");
    case SipCallState::initiation: return QStringLiteral("initiation");
    case SipCallState::connecting: return QStringLiteral("connecting");
    case SipCallState::progress: return QStringLiteral("progress");
    case SipCallState::stream: return QStringLiteral("stream");
    case SipCallState::accepted: return QStringLiteral("accepted");
    case SipCallState::confirmed: return QStringLiteral("confirmed");
    case SipCallState::muted: return QStringLiteral("muted");
    case SipCallState::unmuted: return QStringLiteral("unmuted");
    case SipCallState::hold: return QStringLiteral("hold");
    case SipCallState::unhold: return QStringLiteral("unhold");
    case SipCallState::refer: return QStringLiteral("refer");
    case SipCallState::ended: return QStringLiteral("ended");
    case SipCallState::failed: return QStringLiteral("failed");
  }
  return {};
}

CallStatus callStatusFor(SipCallState state, sip::CallDirection direction, CallStatus current) {
  const bool incoming = direction == sip::CallDirection::incoming;
  switch (state) {
    case SipCallState::initiation: return incoming ? CallStatus::incoming : CallStatus::calling;
    case SipCallState::connecting: return CallStatus::connecting;
    case SipCallState::progress: return CallStatus::idle;
    case SipCallState::stream: return incoming ? CallStatus::connected : CallStatus::connecting;
    case SipCallState::accepted:
    case SipCallState::confirmed:
    case SipCallState::unhold: return CallStatus::connected;
    case SipCallState::muted:
    case SipCallState::unmuted: return current;
    case SipCallState::hold: return CallStatus::held;
    case SipCallState::refer:
    case SipCallState::none: return CallStatus::idle;
    case SipCallState::ended: return CallStatus::ended;
    case SipCallState::failed: return CallStatus::failed;
  }
  return CallStatus::idle;
}

namespace {
std::shared_ptr<SipCall> shared(SipCall* call) {
  return std::shared_ptr<SipCall>(call, [](SipCall* c) { c->deleteLater(); });
}
}  // namespace

SipCall::SipCall(sip::InviteSession* session, media::MediaSession* media, sip::CallDirection direction)
    : session_(session), media_(media), direction_(direction) {
  if (media_) media_->setParent(this);
  wire();
}

SipCall::~SipCall() {
  if (session_) session_->disconnect(this);
  if (media_) media_->disconnect(this);
  if (session_ && !isEnded()) session_->terminate();
  if (media_) media_->close();
  if (session_) session_->deleteLater();
}

std::shared_ptr<SipCall> SipCall::outgoing(sip::CallAgent& agent, media::MediaEngine& engine, const QString& target) {
  sip::InviteSession* session = agent.createOutgoing(target);
  if (!session) return nullptr;
  return shared(new SipCall(session, engine.createSession(), sip::CallDirection::outgoing));
}

std::shared_ptr<SipCall> SipCall::outgoing(sip::CallAgent& agent, media::MediaSession* media, const QString& target) {
  sip::InviteSession* session = agent.createOutgoing(target);
  if (!session) {
    delete media;
    return nullptr;
  }
  return shared(new SipCall(session, media, sip::CallDirection::outgoing));
}

std::shared_ptr<SipCall> SipCall::incoming(sip::InviteSession* session, MediaFactory mediaFactory) {
  SipCall* call = new SipCall(session, nullptr, sip::CallDirection::incoming);
  call->mediaFactory_ = std::move(mediaFactory);
  return shared(call);
}

bool SipCall::ensureMedia() {
  if (media_) return true;
  if (!mediaFactory_) return false;
  media_ = mediaFactory_();
  if (!media_) return false;
  media_->setParent(this);
  wireMedia();
  return true;
}

QString SipCall::callId() const { return session_ ? QString::fromUtf8(session_->callId()) : QString(); }
QString SipCall::remoteDisplayName() const {
  return session_ ? QString::fromUtf8(session_->remoteDisplayName()) : QString();
}
QString SipCall::remoteUser() const {
  return session_ ? QUrl::fromPercentEncoding(session_->remoteUser()) : QString();
}
QString SipCall::remoteUri() const { return session_ ? QString::fromUtf8(session_->remoteUri()) : QString(); }
QString SipCall::remoteIdentity() const {
  const QString uri = QLatin1Char('<') + remoteUri() + QLatin1Char('>');
  const QString name = remoteDisplayName();
  return name.isEmpty() ? uri : QLatin1Char('"') + name + QStringLiteral("\" ") + uri;
}

void SipCall::wireMedia() {
  if (media_) {
    connect(media_, &media::MediaSession::localDescriptionReady, this, &SipCall::onLocalDescription);
    connect(media_, &media::MediaSession::remoteDescriptionApplied, this, &SipCall::onRemoteApplied);
    connect(media_, &media::MediaSession::negotiationFailed, this, &SipCall::onNegotiationFailed);
    connect(media_, &media::MediaSession::directionChanged, this, &SipCall::mediaDirectionChanged);
    connect(media_, &media::MediaSession::dtmfReceived, this, &SipCall::dtmfReceived);
    connect(media_, &media::MediaSession::stateChanged, this, [this](media::MediaSession::State state) {
      if (state == media::MediaSession::State::failed) onMediaFailed();
    });
    connect(media_, &media::MediaSession::firstAudioReceived, this, [this] {
      if (inviteTimer_.isValid() && setupMs_ < 0) setupMs_ = inviteTimer_.elapsed();
    });
  }
}

void SipCall::wire() {
  wireMedia();
  if (!session_) return;
  connect(session_, &sip::InviteSession::provisional, this, [this](int, const QByteArray& sdp) {
    if (isEnded()) return;
    report(SipCallState::progress);
    if (!sdp.isEmpty() && !earlyApplied_ && media_) {
      // Early media: the 183's description is the answer to our offer.
      earlyApplied_ = true;
      pending_ = Pending::initialAnswer;
      media_->acceptAnswer(QString::fromUtf8(sdp));
    }
  });
  connect(session_, &sip::InviteSession::answered, this, [this](const QByteArray& sdp) {
    if (isEnded()) return;
    wasEstablished_ = true;
    twoHundredReceived_ = true;
    if (earlyApplied_) {
      if (answerApplied_) reportAcceptedOnce();
      pumpHold();  // a hold asked for while the early media played
      return;
    }
    pending_ = Pending::initialAnswer;
    if (media_) media_->acceptAnswer(QString::fromUtf8(sdp));
  });
  connect(session_, &sip::InviteSession::confirmed, this, [this] {
    wasEstablished_ = true;
    report(SipCallState::confirmed);
    pumpHold();  // a hold asked for between our 200 OK and its ACK
  });
  connect(session_, &sip::InviteSession::ended, this, &SipCall::onEnded);
  connect(session_, &sip::InviteSession::reinviteOffered, this, [this](const QByteArray& sdp) {
    if (!media_ || sdp.isEmpty()) {
      // An offer-less re-INVITE (a refresh): our current description stands.
      if (session_) session_->answerReinvite(media_ ? media_->localDescription().toUtf8() : QByteArray());
      return;
    }
    // The media may still be taking in the far end's answer (the 200 OK just before this
    // re-INVITE): the offer waits for it rather than being refused.
    if (pending_ == Pending::initialAnswer || pending_ == Pending::reinviteAnswer) {
      queuedOffer_ = sdp;
      return;
    }
    // Our own offer is being made: the two would cross (RFC 3261 section 14.2).
    if (holdInFlight_) {
      if (session_) session_->refuseReinvite(491, "Request Pending");
      return;
    }
    takeOffer(sdp);
  });
  connect(session_, &sip::InviteSession::reinviteAnswered, this, [this](int code, const QByteArray& sdp) {
    if (!media_) return;
    if (code >= 300) {
      // Refused: back to the state before the offer.
      media_->rollbackOffer();
      if (code == 491 && glareRetries_ < kGlareRetries && !isEnded()) {
        // Crossed the far end's re-INVITE: tried again after the wait of RFC 3261 section
        // 14.1 (2.1 to 4 s for the side that placed the call, up to 2 s for the other).
        ++glareRetries_;
        holdInFlight_ = false;
        const bool owner = direction_ == sip::CallDirection::outgoing;
        const int waitMs = owner ? 2100 + int(QRandomGenerator::global()->bounded(1900)) : int(QRandomGenerator::global()->bounded(2000));
        QTimer::singleShot(waitMs, this, &SipCall::pumpHold);
        return;
      }
      failHold(QStringLiteral("re-INVITE refused with %1").arg(code));
      return;
    }
    // The state follows once the far end's answer is in place.
    pending_ = Pending::reinviteAnswer;
    media_->acceptAnswer(QString::fromUtf8(sdp));
  });
  connect(session_, &sip::InviteSession::referReceived, this, [this](const QByteArray&) { report(SipCallState::refer); });
}

void SipCall::takeOffer(const QByteArray& sdp) {
  pending_ = Pending::reofferAnswer;
  media_->acceptOffer(QString::fromUtf8(sdp));
}

void SipCall::takeQueuedOffer() {
  if (queuedOffer_.isEmpty()) return;
  const QByteArray sdp = std::exchange(queuedOffer_, {});
  if (!isEnded() && media_) takeOffer(sdp);
}

void SipCall::start() {
  report(SipCallState::initiation);
  if (direction_ == sip::CallDirection::incoming) {
    // Ringing (180 is sent) unless the call was answered at once, as a recovery call is.
    if (!answering_) report(SipCallState::progress);
    return;
  }
  if (!media_) {
    hangup();
    return;
  }
  media_->createOffer();
}

void SipCall::report(SipCallState state) {
  if (isEnded()) return;
  lastState_ = state;
  Q_EMIT stateChanged(state);
}

void SipCall::reportAcceptedOnce() {
  if (acceptedReported_) return;
  acceptedReported_ = true;
  report(SipCallState::accepted);
  if (direction_ == sip::CallDirection::outgoing) report(SipCallState::confirmed);  // our ACK is sent
}

void SipCall::onLocalDescription(media::SdpType type, const QString& sdp) {
  if (!session_ || isEnded()) return;
  const QByteArray body = sdp.toUtf8();
  if (type == media::SdpType::offer) {
    if (session_->state() == sip::InviteSession::State::idle) {
      inviteTimer_.start();
      session_->invite(body);
      report(SipCallState::connecting);
    } else if (!session_->reinvite(body)) {
      media_->rollbackOffer();
      failHold(QStringLiteral("the re-INVITE could not be sent"));
    }
    return;
  }
  if (pending_ == Pending::reofferAnswer) {
    pending_ = Pending::none;
    session_->answerReinvite(body);
    pumpHold();
    return;
  }
  if (answering_ && !answerSent_) {
    answerSent_ = true;
    session_->accept(body);
    wasEstablished_ = true;
    reportAcceptedOnce();
  } else if (earlyMedia_ && !earlySent_) {
    earlySent_ = true;
    earlyAnswer_ = body;
    session_->sendProvisional(183, "Session Progress", body);
  }
}

bool SipCall::sendEarlyMedia() {
  if (!session_ || !isIncoming() || answering_ || earlyMedia_ || isEnded()) return false;
  if (session_->state() != sip::InviteSession::State::ringing || session_->remoteOffer().isEmpty()) return false;
  if (!ensureMedia()) return false;
  earlyMedia_ = true;
  media_->acceptOffer(QString::fromUtf8(session_->remoteOffer()));
  return true;
}

void SipCall::onRemoteApplied() {
  if (isEnded()) return;
  if (pending_ == Pending::reinviteAnswer) {
    pending_ = Pending::none;
    holdInFlight_ = false;
    glareRetries_ = 0;
    if (holdSent_ != onHold_) {
      onHold_ = holdSent_;
      report(onHold_ ? SipCallState::hold : SipCallState::unhold);
    }
    takeQueuedOffer();
    pumpHold();  // the user changed their mind meanwhile
    return;
  }
  if (pending_ != Pending::initialAnswer && !(answering_ && !streamReported_)) return;
  if (pending_ == Pending::initialAnswer) pending_ = Pending::none;
  answerApplied_ = true;
  if (!streamReported_) {
    streamReported_ = true;
    report(SipCallState::stream);
  }
  if (twoHundredReceived_) reportAcceptedOnce();
  takeQueuedOffer();
  pumpHold();
}

void SipCall::onNegotiationFailed(const QString& reason) {
  if (isEnded() || !session_) return;
  if (pending_ == Pending::reofferAnswer) {
    pending_ = Pending::none;
    session_->refuseReinvite(488, "Not Acceptable Here");
    pumpHold();
    return;
  }
  if (holdInFlight_) {
    // Our hold offer could not be made, or the far end's answer to it not applied.
    if (pending_ == Pending::reinviteAnswer) pending_ = Pending::none;
    if (media_) media_->rollbackOffer();
    failHold(reason);
    takeQueuedOffer();
    return;
  }
  // The call's own media could not be set up: the call cannot carry audio.
  if (!queuedOffer_.isEmpty()) {
    queuedOffer_.clear();
    session_->refuseReinvite(488, "Not Acceptable Here");
  }
  endCause_ = QStringLiteral("Incompatible SDP");
  if (direction_ == sip::CallDirection::incoming && !answerSent_) session_->reject(488, "Not Acceptable Here");
  else session_->terminate();
}

// ICE or DTLS gave up: no audio can flow, so the call ends (BYE, or CANCEL while it rings) and
// is reported as failed rather than left running silent.
void SipCall::onMediaFailed() {
  if (isEnded() || !session_ || mediaFailed_) return;
  mediaFailed_ = true;
  endCause_ = QStringLiteral("Media connection failed");
  kLog(QStringLiteral("the media connection of call %1 failed (%2) -- ending the call.")
           .arg(callId(), media_ ? media_->lastError() : QString()));
  session_->terminate();
}

void SipCall::onEnded(bool remote, int code, const QString& cause) {
  Q_UNUSED(remote);
  endCode_ = code;
  if (endCause_.isEmpty()) endCause_ = cause;
  if (media_) media_->close();
  report(wasEstablished_ && !mediaFailed_ ? SipCallState::ended : SipCallState::failed);
}

bool SipCall::answer() {
  if (!session_ || !isIncoming() || answering_ || isEnded()) return false;
  if (session_->state() != sip::InviteSession::State::ringing) return false;  // 183 keeps it ringing here
  if (session_->remoteOffer().isEmpty() || !ensureMedia()) {
    session_->reject(488, "Not Acceptable Here");
    return false;
  }
  answering_ = true;
  if (earlySent_) {
    // The early description stands as the answer.
    answerSent_ = true;
    session_->accept(earlyAnswer_);
    wasEstablished_ = true;
    reportAcceptedOnce();
    return true;
  }
  if (!earlyMedia_) media_->acceptOffer(QString::fromUtf8(session_->remoteOffer()));
  return true;
}

void SipCall::hangup(std::optional<int> code) {
  if (!session_ || isEnded()) return;
  if (code && isIncoming() && !answerSent_) {
    const QByteArray reason = *code == 603 ? "Decline" : *code == 486 ? "Busy Here" : *code == 480 ? "Temporarily Unavailable" : "Rejected";
    session_->reject(*code, reason);
    return;
  }
  session_->terminate();
}

bool SipCall::hold(bool onHold) {
  if (!session_ || isEnded()) return false;
  // Only a call that is answered (or being answered) or placed can be held; the request waits
  // for the moment it can re-offer.
  if (isIncoming() ? !answering_ : session_->state() == sip::InviteSession::State::idle) return false;
  holdWanted_ = onHold;
  glareRetries_ = 0;
  mediaWaits_ = 0;
  pumpHold();
  return true;
}

// A re-offer can go now: the dialog is confirmed with no INVITE transaction in either direction
// and neither side's description is being made or taken in.
bool SipCall::canReoffer() const {
  return media_ && session_ && !isEnded() && session_->canReinvite() && pending_ == Pending::none &&
         queuedOffer_.isEmpty() && !(answering_ && !answerSent_) && !media_->isNegotiating();
}

// Sends the hold or resume the user wants, once the call can re-offer. Every step that frees
// the call (the ACK of our answer, an answer applied, a far-end re-offer answered) calls it
// again; only the media's undoing of a refused offer has no signal and is waited out here.
void SipCall::pumpHold() {
  if (isEnded() || holdInFlight_ || holdWanted_ == onHold_) return;
  if (!canReoffer()) {
    const bool onlyMediaBusy = media_ && session_ && session_->canReinvite() && pending_ == Pending::none &&
                               queuedOffer_.isEmpty() && media_->isNegotiating();
    if (onlyMediaBusy) {
      if (++mediaWaits_ > kMediaWaitSteps) {
        holdSent_ = holdWanted_;
        failHold(QStringLiteral("the media session stays busy"));
        return;
      }
      QTimer::singleShot(kMediaWaitStepMs, this, &SipCall::pumpHold);
    }
    return;
  }
  mediaWaits_ = 0;
  holdInFlight_ = true;
  holdSent_ = holdWanted_;
  if (media_->isOnHold() == holdSent_) media_->createOffer();
  else media_->setHold(holdSent_);
}

// The hold or resume in flight did not take effect: said so, and the state the call is in is
// reported again, so that whoever showed the request as done follows the call back.
void SipCall::failHold(const QString& reason) {
  holdInFlight_ = false;
  holdWanted_ = onHold_;
  kLog(QStringLiteral("%1 of call %2 failed: %3").arg(holdSent_ ? QStringLiteral("hold") : QStringLiteral("resume"), callId(), reason));
  Q_EMIT holdFailed(holdSent_, reason);
  if (!isEnded() && wasEstablished_) report(onHold_ ? SipCallState::hold : SipCallState::unhold);
}

bool SipCall::mute(bool muted) {
  if (!media_ || isEnded()) return false;
  media_->setMuted(muted);
  muted_ = muted;
  report(muted ? SipCallState::muted : SipCallState::unmuted);
  return true;
}

bool SipCall::sendDtmf(const QString& tones) { return media_ && !isEnded() && media_->sendDtmf(tones); }

sip::ReferRequest* SipCall::refer(const QString& referToUri) {
  if (!session_ || isEnded()) return nullptr;
  return session_->refer(referToUri.toUtf8());
}

}  // namespace tesmo
