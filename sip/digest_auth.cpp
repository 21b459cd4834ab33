/*
 * Turns a digest challenge into the header value that answers it. DigestChallenge::parse() splits
 * the header into fields and turns down what the hashing below can't serve; digestAuthorization()
 * then picks a qop, makes sure there is a cnonce where one is needed and formats the result of
 * digestResponse(). The qop, cnonce and nonce count that are hashed must be the ones written into
 * the header, or the server computes another hash.
 */
#include "sip/digest_auth.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include "sip/sip_message.h"

namespace tesmo::sip {
namespace {

// The prefix test also covers SHA-256-sess; the session variant changes what is hashed in
// digestResponse(), not the hash function.
QCryptographicHash::Algorithm hashOf(const QByteArray& algorithm) {
  return algorithm.toUpper().startsWith("SHA-256") ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
}

QByteArray h(QCryptographicHash::Algorithm a, const QByteArray& data) {
  return QCryptographicHash::hash(data, a).toHex();
}

// key=value pairs of a challenge, values unquoted.
QList<QPair<QByteArray, QByteArray>> authParams(QByteArrayView text) {
  QList<QPair<QByteArray, QByteArray>> out;
  for (const QByteArray& part : splitHeaderList(text)) {
    const qsizetype eq = part.indexOf('=');
    // Skips parts without "=" or with nothing before it.
    if (eq <= 0) continue;
    QByteArray key = part.left(eq).trimmed().toLower();
    QByteArray value = part.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
      value = value.mid(1, value.size() - 2);
      value.replace("\\\"", "\"").replace("\\\\", "\\");
    }
    out.append({key, value});
  }
  return out;
}

// Backslashes are doubled first; the other way round, the ones added before quotes would be
// doubled too.
QByteArray quoted(const QByteArray& v) {
  QByteArray e = v;
  e.replace("\\", "\\\\").replace("\"", "\\\"");
  return '"' + e + '"';
}

}  // namespace

std::optional<DigestChallenge> DigestChallenge::parse(const QByteArray& headerValue) {
  const QByteArray v = headerValue.trimmed();
  // Six letters plus a separator make seven bytes, which also keeps sliced(7) below within range.
  if (v.size() < 7 || v.left(6).toLower() != "digest" || (v[6] != ' ' && v[6] != '\t')) return std::nullopt;
  DigestChallenge c;
  for (const auto& [key, value] : authParams(QByteArrayView(v).sliced(7))) {
    if (key == "realm") c.realm = value;
    else if (key == "nonce") c.nonce = value;
    else if (key == "opaque") c.opaque = value;
    else if (key == "algorithm") c.algorithm = value;
    else if (key == "stale") c.stale = value.toLower() == "true";
    else if (key == "qop") {
      for (const QByteArray& q : value.split(',')) {
        const QByteArray t = q.trimmed().toLower();
        if (!t.isEmpty()) c.qop.append(t);
      }
    }
  }
  // A challenge that names no algorithm keeps the default MD5 and passes.
  const QByteArray alg = c.algorithm.toUpper();
  if (c.nonce.isEmpty() || !(alg == "MD5" || alg == "MD5-SESS" || alg == "SHA-256" || alg == "SHA-256-SESS"))
    return std::nullopt;
  return c;
}

QByteArray digestResponse(const DigestChallenge& c, const DigestInput& in, const QByteArray& qop) {
  const auto a = hashOf(c.algorithm);
  // Eight hex digits: a count of 26 becomes 0000001a.
  const QByteArray nc = QByteArray::number(in.nonceCount, 16).rightJustified(8, '0');
  QByteArray ha1 = h(a, in.username + ':' + c.realm + ':' + in.password);
  if (c.algorithm.toUpper().endsWith("-SESS")) ha1 = h(a, ha1 + ':' + c.nonce + ':' + in.cnonce);
  const QByteArray ha2 = qop == "auth-int" ? h(a, in.method + ':' + in.uri + ':' + h(a, in.body))
                                           : h(a, in.method + ':' + in.uri);
  if (qop.isEmpty()) return h(a, ha1 + ':' + c.nonce + ':' + ha2);
  return h(a, ha1 + ':' + c.nonce + ':' + nc + ':' + in.cnonce + ':' + qop + ':' + ha2);
}

QByteArray digestAuthorization(const DigestChallenge& c, const DigestInput& input) {
  // Works on a copy, so a generated cnonce reaches both the hash and the header.
  DigestInput in = input;
  QByteArray qop;
  // Plain auth wins when both are offered; without either, qop stays empty and the older form
  // without nc is used.
  if (c.qop.contains("auth")) qop = "auth";
  else if (c.qop.contains("auth-int")) qop = "auth-int";
  const bool needsCnonce = !qop.isEmpty() || c.algorithm.toUpper().endsWith("-SESS");
  if (needsCnonce && in.cnonce.isEmpty()) {
    quint32 r[4];
    QRandomGenerator::system()->fillRange(r);
    // 16 random bytes become 32 hex digits.
    in.cnonce = QByteArray(reinterpret_cast<const char*>(r), sizeof r).toHex();
  }
  QByteArray out = "Digest username=" + quoted(in.username) + ", realm=" + quoted(c.realm) +
                   ", nonce=" + quoted(c.nonce) + ", uri=" + quoted(in.uri) +
                   ", response=" + quoted(digestResponse(c, in, qop)) + ", algorithm=" + c.algorithm;
  if (!c.opaque.isEmpty()) out += ", opaque=" + quoted(c.opaque);
  if (!qop.isEmpty()) {
    out += ", qop=" + qop + ", nc=" + QByteArray::number(in.nonceCount, 16).rightJustified(8, '0');
  }
  if (needsCnonce) out += ", cnonce=" + quoted(in.cnonce);
  return out;
}

}  // namespace tesmo::sip
