/*
 * Runs the other end of test calls and can bend the SIP messages it sends. start() hands the user
 * agent a factory for FarPartyTransport, which passes outgoing bytes through sending() and shows
 * incoming ones to received(). Calls come in through the agent's incomingCall signal or go out
 * through dial(); unless refused, both reach adopt(), which makes them the current call and
 * records their signals in the public lists. The DTLS role noted per Call-ID by sending() and
 * received() links the two directions.
 */
#include "tests/support/sip_far_party.h"

#include <QRegularExpression>
#include <QTimer>

#include "sip/sip_transport.h"
#include "tests/support/test_env.h"

namespace testenv {

using namespace tesmo;

// The far party's SIP connection: the usual secure WebSocket, with every message passing the
// party on its way in and out.
class FarPartyTransport : public sip::SipTransport {
 public:
  FarPartyTransport(const sip::SipUaSettings& settings, SipFarParty* party, QObject* parent)
      : SipTransport(parent), party_(party) {
    sip::WebSocketOptions options;
    options.url = settings.webSocketUrl;
    options.extraHeaders = settings.webSocketExtraHeaders;
    options.userAgent = settings.httpUserAgent.toUtf8();
    inner_ = new sip::WebSocketTransport(options, this);
    connect(inner_, &SipTransport::stateChanged, this, &SipTransport::stateChanged);
    connect(inner_, &SipTransport::messageReceived, this, [this](const QByteArray& bytes) {
      // The party looks first, so its notes are complete before the agent reacts to the message.
      if (party_) party_->received(bytes);
      Q_EMIT messageReceived(bytes);
    });
  }
  void open() override { inner_->open(); }
  void close() override { inner_->close(); }
  bool send(const QByteArray& message) override { return inner_->send(party_ ? party_->sending(message) : message); }
  sip::TransportState state() const override { return inner_->state(); }
  QByteArray viaTransport() const override { return inner_->viaTransport(); }

 private:
  QPointer<SipFarParty> party_;
  sip::SipTransport* inner_ = nullptr;
};

namespace {

QByteArray setupOf(const QByteArray& sdp) {
  static const QRegularExpression re(QStringLiteral("a=setup:([a-z]+)"));
  return re.match(QString::fromUtf8(sdp)).captured(1).toUtf8();
}

// An undecided role such as actpass has no opposite, so it gives an empty array.
QByteArray otherRole(const QByteArray& role) {
  if (role == "active") return "passive";
  if (role == "passive") return "active";
  return {};
}

// A 183 may already carry the SDP answer, so it counts along with the 2xx answers; a 180 does not.
bool isInviteAnswer(const sip::SipMessage& m) {
  return m.isResponse() && m.cseqMethod() == "INVITE" && (m.statusCode() == 183 || (m.statusCode() >= 200 && m.statusCode() < 300));
}

}  // namespace

QByteArray SipFarParty::sending(const QByteArray& bytes) {
  std::optional<sip::SipMessage> m = sip::parseSipMessage(bytes);
  if (!m || !m->body().startsWith("v=0")) return bytes;
  const QByteArray callId = m->callId();
  QByteArray body = m->body();
  // This party answers here, so its role is the one in its own SDP. The first answer of a call
  // settles it and later ones leave it.
  if (isInviteAnswer(*m) && !dtlsRoles_.contains(callId)) dtlsRoles_.insert(callId, setupOf(body));
  // A To tag means the dialog already exists, which tells a re-INVITE from an INVITE that places a
  // call.
  const bool reoffer = m->isRequest() && m->method() == "INVITE" && !m->toTag().isEmpty();
  const bool newCall = m->isRequest() && m->method() == "INVITE" && m->toTag().isEmpty();
  if (browserDtls && reoffer) body.replace("a=setup:" + setupOf(body), "a=setup:actpass");
  // With nothing to change, the original bytes go out rather than a rebuilt message.
  if (body == m->body() && !rewriteSdp && !(newCall && !inviteHeaders.isEmpty())) return bytes;
  if (newCall)
    for (const auto& [name, value] : inviteHeaders) m->addHeader(name, value);
  m->setBody(body);
  // Runs last, so the callback sees the added headers and the changed setup line.
  if (rewriteSdp) m->setBody(rewriteSdp(*m));
  return m->toBytes();
}

void SipFarParty::received(const QByteArray& bytes) {
  const std::optional<sip::SipMessage> m = sip::parseSipMessage(bytes);
  if (!m || !m->body().startsWith("v=0")) return;
  const QByteArray callId = m->callId();
  if (m->isRequest() && m->method() == "INVITE") offersReceived << m->body();
  if (!isInviteAnswer(*m)) return;
  const QByteArray role = setupOf(m->body());
  // The far side answered an offer of this party, so this party holds the opposite role: the
  // answer active to its call makes it passive. If a later re-offer is then answered with passive,
  // both sides hold the same role and, with browserDtls set, the call is ended.
  if (!dtlsRoles_.contains(callId)) {
    dtlsRoles_.insert(callId, otherRole(role));
  } else if (browserDtls && role == dtlsRoles_.value(callId)) {
    dtlsRoleConflicts << QStringLiteral("both sides %1 in call %2").arg(QString::fromUtf8(role), QString::fromUtf8(callId));
    // Once the 200 OK is acknowledged: a browser's web softphone hangs up when its
    // setRemoteDescription fails.
    QTimer::singleShot(0, this, [this, callId] {
      for (const auto& c : calls_) {
        if (c->callId().toUtf8() == callId && !c->isEnded()) c->hangup();
      }
    });
  }
}

SipFarParty::SipFarParty(QString user, QString password, double toneHz)
    : user_(std::move(user)), password_(std::move(password)), toneHz_(toneHz) {
  agent_ = new sip::CallAgent(&ua_, this);
  connect(agent_, &sip::CallAgent::incomingCall, this, [this](sip::InviteSession* session) {
    ++incomingCalls;
    session->setAcceptsRefer(acceptRefer);
    if (rejectCode > 0) {
      session->reject(rejectCode, "Busy Here");
      session->deleteLater();
      return;
    }
    const std::shared_ptr<SipCall> c = SipCall::incoming(session, [this] { return newMedia(); });
    // Adopted before start() so that signals the start sends out are recorded too, and so that
    // answer() finds it as the current call.
    adopt(c);
    c->start();
    if (autoAnswer) answer();
  });
}

SipFarParty::~SipFarParty() { stop(); }

media::MediaSession* SipFarParty::newMedia() {
  media::MediaSessionOptions o;
  o.source = media::MediaSessionOptions::Source::tone;
  o.sink = media::MediaSessionOptions::Sink::discard;
  o.toneFrequency = toneHz_;
  o.toneVolume = 0.5;
  o.iceAddresses = {QStringLiteral("127.0.0.1")};
  o.iceGatheringTimeoutMs = 1000;
  return new media::MediaSession(o);
}

bool SipFarParty::start() {
  const QString host = simHost();
  const QString hostPort = host + QStringLiteral(":7443");
  sip::SipUaSettings s;
  s.webSocketUrl = QUrl(QStringLiteral("wss://") + hostPort);
  s.webSocketExtraHeaders = {{"Origin", (QStringLiteral("https://") + host).toUtf8()}, {"Host", hostPort.toUtf8()}};
  s.httpUserAgent = QStringLiteral("Tesmo far party");
  s.sipUri = QStringLiteral("sip:%1@%2").arg(user_, hostPort);
  s.registrarServer = QStringLiteral("sip:") + hostPort;
  s.authorizationUser = user_;
  s.password = password_;
  s.displayName = QStringLiteral("Far Party");
  s.userAgent = QStringLiteral("Tesmo far party");
  ua_.setTransportFactory([this](const sip::SipUaSettings& settings, QObject* parent) -> sip::SipTransport* {
    return new FarPartyTransport(settings, this, parent);
  });
  ua_.start(s);
  return waitUntil([this] { return ua_.isRegistered(); }, std::chrono::seconds(5));
}

void SipFarParty::stop() {
  for (const auto& c : calls_) {
    // Cut first, so that the hang-ups made here add nothing to states.
    c->disconnect(this);
    c->hangup();
  }
  calls_.clear();
  call.reset();
  if (ua_.hasUserAgent()) {
    if (ua_.isRegistered()) run(ua_.unregister());
    ua_.stop();
  }
}

void SipFarParty::adopt(const std::shared_ptr<SipCall>& c) {
  call = c;
  // Keeps earlier calls alive when a newer one replaces call, so stop() can hang up each of them.
  calls_.push_back(c);
  lastRemoteIdentity = c->remoteIdentity();
  SipCall* raw = c.get();
  if (raw->session()) raw->session()->setAcceptsRefer(acceptRefer);
  connect(raw, &SipCall::stateChanged, this, [this](SipCallState s) { states.append(s); });
  connect(raw, &SipCall::mediaDirectionChanged, this, [this](media::MediaDirection d) { directions.append(d); });
  connect(raw, &SipCall::dtmfReceived, this, [this](QChar d) { digits.append(d); });
  if (raw->session()) {
    connect(raw->session(), &sip::InviteSession::referReceived, this, [this, raw](const QByteArray& target) {
      referTargets.append(QString::fromUtf8(target));
      if (!acceptRefer || !raw->session()) return;
      QPointer<sip::InviteSession> s = raw->session();
      s->notifyReferProgress(100, "Trying", false);
      // The session may be gone after these 50 ms; the QPointer is then null and no final progress
      // is sent.
      QTimer::singleShot(50, this, [s] {
        if (s) s->notifyReferProgress(200, "OK", true);
      });
    });
  }
}

std::shared_ptr<SipCall> SipFarParty::dial(const QString& target) {
  const std::shared_ptr<SipCall> c = SipCall::outgoing(*agent_, newMedia(), target);
  if (!c) return nullptr;
  adopt(c);
  c->start();
  return c;
}

bool SipFarParty::answer() {
  if (!call || !call->answer()) return false;
  // The call no longer hears its media session's state changes, so a failure there does not reach
  // it.
  if (!noticesMediaFailure && call->media()) QObject::disconnect(call->media(), &media::MediaSession::stateChanged, call.get(), nullptr);
  return true;
}
bool SipFarParty::earlyMedia() { return call && call->sendEarlyMedia(); }
void SipFarParty::hangup() {
  if (call) call->hangup();
}
bool SipFarParty::hold(bool onHold) { return call && call->hold(onHold); }
bool SipFarParty::sendDtmf(const QString& tones) { return call && call->sendDtmf(tones); }

// Default-made stats stand in while there is no call or no media yet, so a test can poll
// framesReceived() from the start.
media::MediaStats SipFarParty::stats() const {
  return call && call->media() ? call->media()->stats() : media::MediaStats{};
}

}  // namespace testenv
