/*
 * Plays the server end of a SIP connection in memory. A request given to send() is parsed,
 * recorded in received and answered from the event loop by handle(), while a response is only kept
 * in answers. handle() chooses its reply to REGISTER, INVITE and OPTIONS from the public settings;
 * other methods are recorded without an answer. reply() turns the result into bytes and emits it,
 * so the user agent has to parse it as it would from a socket. open() must have reached connected
 * before send() accepts anything, and a reply due after the connection has gone is dropped.
 */
#include "tests/sip/fake_sip_server.h"

#include <QMap>
#include <QTimer>

#include "sip/digest_auth.h"

namespace siptest {

using tesmo::sip::DigestChallenge;
using tesmo::sip::DigestInput;
using tesmo::sip::SipMessage;

// Reports connecting at once and the outcome on a later turn of the event loop, so a caller is
// never connected yet when this returns.
void FakeSipServer::open() {
  state_ = TransportState::connecting;
  Q_EMIT stateChanged(state_, {});
  QTimer::singleShot(0, this, [this] {
    // close() or drop() may have run before the timer fired; going on would revive a connection
    // that has already ended.
    if (state_ != TransportState::connecting) return;
    state_ = refuseConnect ? TransportState::disconnected : TransportState::connected;
    Q_EMIT stateChanged(state_, refuseConnect ? QStringLiteral("refused") : QString());
  });
}

void FakeSipServer::drop() {
  state_ = TransportState::disconnected;
  Q_EMIT stateChanged(state_, QStringLiteral("dropped"));
}

// Returns false when not connected or when the bytes don't parse. A silent server still returns
// true, because the request was taken and recorded.
bool FakeSipServer::send(const QByteArray& bytes) {
  if (state_ != TransportState::connected) return false;
  const std::optional<SipMessage> message = tesmo::sip::parseSipMessage(bytes);
  if (!message) return false;
  if (message->isResponse()) {
    answers.append(*message);
    return true;
  }
  received.append(*message);
  if (!silent) {
    // The timer fires after send() has returned, so the lambda carries its own copy. The delay
    // also keeps the answer from arriving inside the caller's send().
    const SipMessage copy = *message;
    QTimer::singleShot(0, this, [this, copy] { handle(copy); });
  }
  return true;
}

// Emits immediately and, unlike reply(), without looking at the state. A directly connected
// receiver has handled the request by the time this returns.
void FakeSipServer::deliver(const SipMessage& request) { Q_EMIT messageReceived(request.toBytes()); }

int FakeSipServer::count(const QByteArray& method) const { return int(requests(method).size()); }

QList<SipMessage> FakeSipServer::requests(const QByteArray& method) const {
  QList<SipMessage> out;
  for (const SipMessage& m : received)
    if (m.method() == method) out.append(m);
  return out;
}

void FakeSipServer::reply(const SipMessage& request, int code, const QByteArray& reason,
                          const QList<QPair<QByteArray, QByteArray>>& headers) {
  if (state_ != TransportState::connected) return;
  SipMessage r = SipMessage::response(code, reason);
  // The Via headers go back in their order with the branch intact, which is how the sender finds
  // the request a response belongs to.
  for (const QByteArray& via : request.headerValues("Via")) r.addHeader("Via", via + ";received=127.0.0.1");
  r.addHeader("From", request.header("From"));
  // A request that opens a dialog has no To tag and gets srv1; one inside a dialog keeps the tag
  // it has, as a second would break the match.
  r.addHeader("To", request.header("To") + (request.toTag().isEmpty() ? ";tag=srv1" : ""));
  r.addHeader("Call-ID", request.callId());
  r.addHeader("CSeq", request.header("CSeq"));
  for (const auto& [name, value] : headers) r.addHeader(name, value);
  Q_EMIT messageReceived(r.toBytes());
}

bool FakeSipServer::authorized(const SipMessage& request) const {
  const QByteArray header = request.header("Authorization");
  if (header.isEmpty()) return false;
  // The answer's own fields, checked against the response this server expects.
  QMap<QByteArray, QByteArray> p;
  // mid(7) skips the word Digest and its blank. Each part is then cut at its first equals sign, so
  // later ones inside a nonce or cnonce stay in the value.
  for (const QByteArray& part : tesmo::sip::splitHeaderList(header.mid(7))) {
    const qsizetype eq = part.indexOf('=');
    QByteArray v = part.mid(eq + 1).trimmed();
    if (v.startsWith('"')) v = v.mid(1, v.size() - 2);
    p.insert(part.left(eq).trimmed(), v);
  }
  if (p.value("realm") != realm || p.value("uri") != request.requestUri()) return false;
  DigestChallenge c;
  c.realm = realm;
  c.nonce = p.value("nonce");
  // A client may leave the algorithm out, which in digest authentication means MD5.
  c.algorithm = p.value("algorithm", "MD5");
  DigestInput in;
  in.method = request.method();
  in.uri = request.requestUri();
  in.username = p.value("username");
  in.password = password;
  in.cnonce = p.value("cnonce");
  // The count is sent in hex: 0000000a is 10.
  in.nonceCount = p.value("nc", "1").toUInt(nullptr, 16);
  if (!qop.isEmpty() && p.value("qop") != qop) return false;
  // With no qop in the answer the value is empty, which selects the older hash without count and
  // cnonce.
  return tesmo::sip::digestResponse(c, in, p.value("qop")) == p.value("response");
}

void FakeSipServer::handle(const SipMessage& request) {
  const QByteArray method = request.method();
  if (method == "REGISTER") {
    if (!authorized(request)) {
      // The counter rises with each challenge, giving n1, n2 and so on, so a repeated challenge
      // can be told from the one before.
      QByteArray challenge = "Digest realm=\"" + realm + "\", nonce=\"n" + QByteArray::number(++nonceCounter_) + "\"";
      if (!qop.isEmpty()) challenge += ", qop=\"" + qop + "\"";
      reply(request, 401, "Unauthorized", {{"WWW-Authenticate", challenge}});
      return;
    }
    const int expires = request.header("Expires").toInt();
    // Zero means removing the registration and passes whatever the minimum is. With minExpires
    // 600, asking for 300 gets 423 and asking for 0 gets 200.
    if (minExpires > 0 && expires > 0 && expires < minExpires) {
      reply(request, 423, "Interval Too Brief", {{"Min-Expires", QByteArray::number(minExpires)}});
      return;
    }
    QList<QPair<QByteArray, QByteArray>> headers;
    if (expires > 0) {
      const QByteArray contact = request.headerValues("Contact").value(0);
      // Keeps the address up to its closing bracket and replaces the parameters:
      // <sip:a@b>;expires=300 with grantExpires 60 comes back as <sip:a@b>;expires=60.
      const qsizetype semi = contact.indexOf(">;");
      const int granted = grantExpires > 0 ? grantExpires : expires;
      headers.append({"Contact", contact.left(semi + 1) + ";expires=" + QByteArray::number(granted)});
    }
    reply(request, 200, "OK", headers);
  } else if (method == "INVITE") {
    // The header's presence is enough here; authorized() is used for REGISTER alone.
    if (challengeInvite && request.header("Proxy-Authorization").isEmpty()) {
      reply(request, 407, "Proxy Authentication Required",
            {{"Proxy-Authenticate", "Digest realm=\"" + realm + "\", nonce=\"inv" + QByteArray::number(++nonceCounter_) + "\""}});
      return;
    }
    reply(request, 100, "Trying");
    reply(request, inviteStatus, inviteStatus == 200 ? "OK" : "Busy Here");
  } else if (method == "OPTIONS") {
    reply(request, optionsStatus, optionsStatus == 200 ? "OK" : "Not Found");
  }
}

}  // namespace siptest
