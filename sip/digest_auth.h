#pragma once
// HTTP digest authentication for SIP (RFC 2617 and RFC 7616): the challenge of a 401 or
// 407 answer and the Authorization / Proxy-Authorization value that answers it.
// MD5, MD5-sess, SHA-256 and SHA-256-sess; no qop, qop=auth and qop=auth-int.
#include <QByteArray>
#include <QList>
#include <optional>

namespace tesmo::sip {

struct DigestChallenge {
  QByteArray realm;
  QByteArray nonce;
  QByteArray opaque;
  QByteArray algorithm = "MD5";
  QList<QByteArray> qop;  // offered qop values, lower case
  bool stale = false;

  // Parses a WWW-Authenticate / Proxy-Authenticate value; none for another scheme, a
  // missing nonce or an unsupported algorithm.
  static std::optional<DigestChallenge> parse(const QByteArray& headerValue);
};

struct DigestInput {
  QByteArray method;
  QByteArray uri;
  QByteArray username;
  QByteArray password;
  QByteArray body;     // for qop=auth-int
  QByteArray cnonce;   // generated when empty
  quint32 nonceCount = 1;
};

// The header value that answers the challenge ("Digest username=..., response=...").
QByteArray digestAuthorization(const DigestChallenge& challenge, const DigestInput& input);

// The bare response hash (lower-case hex), for tests against published examples.
QByteArray digestResponse(const DigestChallenge& challenge, const DigestInput& input, const QByteArray& qop);

}  // namespace tesmo::sip
