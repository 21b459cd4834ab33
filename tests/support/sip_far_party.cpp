#include "tests/support/sip_far_party.h"

#include <QTimer>

#include "tests/support/test_env.h"

namespace testenv {

using namespace tesmo;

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
    adopt(c);
    c->start();
    if (autoAnswer) c->answer();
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
  ua_.start(s);
  return waitUntil([this] { return ua_.isRegistered(); }, std::chrono::seconds(5));
}

void SipFarParty::stop() {
  for (const auto& c : calls_) {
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

bool SipFarParty::answer() { return call && call->answer(); }
bool SipFarParty::earlyMedia() { return call && call->sendEarlyMedia(); }
void SipFarParty::hangup() {
  if (call) call->hangup();
}
bool SipFarParty::hold(bool onHold) { return call && call->hold(onHold); }
bool SipFarParty::sendDtmf(const QString& tones) { return call && call->sendDtmf(tones); }

media::MediaStats SipFarParty::stats() const {
  return call && call->media() ? call->media()->stats() : media::MediaStats{};
}

}  // namespace testenv
