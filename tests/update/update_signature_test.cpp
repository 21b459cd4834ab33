// The signature check that stands between a downloaded installer and opening it.
#include <gtest/gtest.h>

#include "tesmo_desktop/core/desktop/update_service.h"
#include "tests/support/test_env.h"
#include "tests/update/signing.h"

using tesmo::UpdateService;
using namespace updatetest;

TEST(UpdateSignature, VerificationTable) {
  Signer signer;
  const QByteArray installer = QByteArray("installer image ") + QByteArray(200000, 'x');
  const QString file = signer.path(QStringLiteral("tesmo_update.deb"));
  ASSERT_TRUE(writeFile(file, installer));
  const KeyPair ec = signer.makeKey(QStringLiteral("ec"));
  const KeyPair rsa = signer.makeKey(QStringLiteral("rsa"), QStringLiteral("RSA"));
  const KeyPair ed = signer.makeKey(QStringLiteral("ed"), QStringLiteral("ED25519"));
  const KeyPair stranger = signer.makeKey(QStringLiteral("stranger"));
  const QByteArray ecSig = signer.sign(ec, installer);
  const QString garbageKey = signer.path(QStringLiteral("garbage.pem"));
  writeFile(garbageKey, "not a key");

  QByteArray flipped = ecSig;
  flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
  QByteArray tamperedInstaller = installer;
  tamperedInstaller[5] = 'X';

  struct Row {
    const char* what;
    QString key;
    QByteArray signature;
    QByteArray content;
    bool valid;
  };
  const QList<Row> rows = {
      {"EC key, good signature", ec.publicKey, ecSig, installer, true},
      {"RSA key, good signature", rsa.publicKey, signer.sign(rsa, installer), installer, true},
      {"Ed25519 key, good signature", ed.publicKey, signer.sign(ed, installer, QStringLiteral("ED25519")), installer, true},
      {"signed by another key", ec.publicKey, signer.sign(stranger, installer), installer, false},
      {"one bit flipped in the signature", ec.publicKey, flipped, installer, false},
      {"installer changed after signing", ec.publicKey, ecSig, tamperedInstaller, false},
      {"empty signature", ec.publicKey, QByteArray(), installer, false},
      {"truncated signature", ec.publicKey, ecSig.left(10), installer, false},
      {"key is not PEM", garbageKey, ecSig, installer, false},
      {"key file missing", signer.path(QStringLiteral("none.pem")), ecSig, installer, false},
      {"no key configured", QString(), ecSig, installer, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(writeFile(file, row.content));
    QString reason;
    EXPECT_EQ(UpdateService::verifySignature(file, row.signature, row.key, &reason), row.valid);
    EXPECT_EQ(reason.isEmpty(), row.valid) << reason;
  }
}
