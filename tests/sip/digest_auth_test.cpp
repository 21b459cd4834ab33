// Digest answers against the published examples of RFC 2617 and RFC 7616.
#include <QCryptographicHash>
#include <gtest/gtest.h>

#include "sip/digest_auth.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::sip::DigestChallenge;
using tesmo::sip::DigestInput;

// Each row is parsed once and then answered twice: digestResponse() gives the bare hash and
// digestAuthorization() the whole header, so a wrong hash and a wrong header layout fail on
// separate lines. The hash covers the nonce, cnonce and password byte for byte, so a row can't be
// edited without replacing its response.
TEST(DigestAuth, MatchesThePublishedExamples) {
  struct Case {
    const char* name;
    QByteArray challenge;
    QByteArray password;
    QByteArray cnonce;
    QByteArray response;
  };
  // The passwords differ in one letter, "Of" in the first row and "of" in the other two; making
  // them alike breaks a hash. The qop lists hold a comma inside the quotes, so parse() must not
  // split there.
  const QList<Case> cases = {
      {"RFC 2617 MD5 qop=auth",
       "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
       "Circle Of Life", "0a4f113b", "6629fae49393a05397450978507c4ef1"},
      {"RFC 7616 MD5",
       "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
       "Circle of Life", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", "8ca523f5e9506fed4657c9700eebdbec"},
      {"RFC 7616 SHA-256",
       "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
       "Circle of Life", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
       "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto challenge = DigestChallenge::parse(c.challenge);
    ASSERT_TRUE(challenge.has_value());
    // The fixed cnonce makes the answer repeatable. The final 1 is the nonce count, which enters
    // the hash and has to show up in the header as eight hex digits, 00000001.
    DigestInput in{"GET", "/dir/index.html", "Mufasa", c.password, {}, c.cnonce, 1};
    EXPECT_EQ(tesmo::sip::digestResponse(*challenge, in, "auth"), c.response);
    const QByteArray header = tesmo::sip::digestAuthorization(*challenge, in);
    EXPECT_TRUE(header.contains("response=\"" + c.response + "\"")) << header.toStdString();
    EXPECT_TRUE(header.contains(", qop=auth, nc=00000001, cnonce=\"" + c.cnonce + "\"")) << header.toStdString();
    EXPECT_TRUE(header.contains("opaque=\"" + challenge->opaque + "\""));
    // The header travels to the server, so the password may appear in it only as part of the hash.
    EXPECT_FALSE(header.contains(c.password));
  }
}

TEST(DigestAuth, WithoutQopTheResponseCoversNonceAndRequestOnly) {
  // Kamailio's challenge with flags 0: no qop, so no nc and no cnonce either.
  const auto challenge = DigestChallenge::parse("Digest realm=\"127.0.0.2\", nonce=\"abc\"");
  ASSERT_TRUE(challenge.has_value());
  // A nonce count of 1 is passed in all the same; without qop it must stay out of both the header
  // and the hash.
  DigestInput in{"REGISTER", "sip:127.0.0.2:7443", "1001", "alice-sip-secret", {}, {}, 1};
  const QByteArray header = tesmo::sip::digestAuthorization(*challenge, in);
  EXPECT_FALSE(header.contains("nc="));
  EXPECT_FALSE(header.contains("cnonce="));
  // MD5(MD5(user:realm:pw):nonce:MD5(method:uri)), computed independently.
  const QByteArray ha1 = QCryptographicHash::hash("1001:127.0.0.2:alice-sip-secret", QCryptographicHash::Md5).toHex();
  // The outer hash takes the two inner ones as lower-case hex text, not as 16 raw bytes, hence
  // toHex() on both.
  const QByteArray ha2 = QCryptographicHash::hash("REGISTER:sip:127.0.0.2:7443", QCryptographicHash::Md5).toHex();
  const QByteArray expected = QCryptographicHash::hash(ha1 + ":abc:" + ha2, QCryptographicHash::Md5).toHex();
  EXPECT_TRUE(header.contains("response=\"" + expected + "\"")) << header.toStdString();
}

TEST(DigestAuth, ChallengeParsing) {
  EXPECT_FALSE(DigestChallenge::parse("Basic realm=\"x\"").has_value());
  EXPECT_FALSE(DigestChallenge::parse("Digest realm=\"x\"").has_value());  // no nonce
  // An algorithm that isn't supported rejects the whole challenge; falling back to MD5 would only
  // produce an answer the server can't match.
  EXPECT_FALSE(DigestChallenge::parse("Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512-256").has_value());
  // Scheme and stale value are written in unusual case, and the realm holds a comma that must not
  // end the field.
  const auto stale = DigestChallenge::parse("digest realm=\"a,b\", nonce=\"n\", stale=TRUE, algorithm=MD5-sess");
  ASSERT_TRUE(stale.has_value());
  EXPECT_TRUE(stale->stale);
  EXPECT_EQ(stale->realm, QByteArray("a,b"));
  // -sess needs a cnonce even without qop.
  DigestInput in{"REGISTER", "sip:h", "u", "p", {}, {}, 1};
  // The input leaves cnonce empty, yet the field has to be in the header.
  EXPECT_TRUE(tesmo::sip::digestAuthorization(*stale, in).contains("cnonce=\""));
}

}  // namespace
