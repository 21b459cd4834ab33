// The signature check that stands between a downloaded installer and opening it.
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/desktop/update_service.h"
#include "tests/support/test_env.h"
#include "tests/update/signing.h"

using tesmo::UpdateService;
using namespace updatetest;

// The libraries a library of ours names to be loaded with it (readelf's dynamic section).
QStringList neededBy(const QString& library) {
  // Only the libraries named directly in the file are returned, in readelf's order; what those
  // libraries load in turn is not followed.
  QProcess readelf;
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), QStringLiteral("--wide"), library});
  // A readelf that cannot start, runs past ten seconds or exits with an error gives a one-entry
  // marker list, so the caller can tell a failed run from a library that names nothing.
  if (!readelf.waitForFinished(10000) || readelf.exitCode() != 0) return {QStringLiteral("readelf failed")};
  QStringList needed;
  // Compiled once and shared by later calls. Capture 1 is the name between the square brackets: a
  // line ending in "(NEEDED) Shared library: [libfoo.so.1]" gives "libfoo.so.1".
  static const QRegularExpression entry(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
  for (auto it = entry.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput())); it.hasNext();) {
    needed << it.next().captured(1);
  }
  return needed;
}

// OpenSSL's libcrypto is not loaded with the program (it cost a couple of milliseconds of every
// start): the check opens it when it first runs, and works with it.
TEST(UpdateSignature, TheCryptographyLibraryIsOpenedByTheCheckNotLoadedWithTheProgram) {
  for (const char* name : {"libtesmo_app_program.so", "libtesmo_app.so", "libtesmo_media.so", "libtesmo_platform.so",
                           "libtesmo_meet.so", "libtesmo_meet_livekit.so", "libtesmo_meet_room.so"}) {
    SCOPED_TRACE(name);
    const QStringList needed = neededBy(testenv::binaryDir() + QStringLiteral("/bin/") + QLatin1String(name));
    // An empty list would let the libcrypto expectation below pass without having looked at
    // anything, so it ends the test here.
    ASSERT_FALSE(needed.isEmpty());
    EXPECT_FALSE(needed.contains(QStringLiteral("readelf failed")));
    // The filter matches part of a name, so libcrypto is found whatever version suffix follows it.
    EXPECT_TRUE(needed.filter(QStringLiteral("libcrypto")).isEmpty()) << needed.join(' ').toStdString();
  }
  Signer signer;
  const QByteArray installer("installer image");
  const QString file = signer.path(QStringLiteral("tesmo_update.deb"));
  ASSERT_TRUE(writeFile(file, installer));
  const KeyPair key = signer.makeKey(QStringLiteral("ec"));
  QString reason;
  // The loop above would also pass if the check could not open libcrypto at all; accepting a good
  // signature shows that it can.
  EXPECT_TRUE(UpdateService::verifySignature(file, signer.sign(key, installer), key.publicKey, &reason)) << reason;
}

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
  // Flipping the lowest bit of the middle byte always changes the signature but keeps its length,
  // so a length test alone would not refuse it.
  flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
  QByteArray tamperedInstaller = installer;
  // Turns the first "l" of "installer" into "X"; the size stays the same, so only the content
  // gives the change away.
  tamperedInstaller[5] = 'X';

  struct Row {
    const char* what;
    QString key;
    QByteArray signature;
    QByteArray content;
    bool valid;
  };
  // Each refused row differs from the first row in one field only, key, signature or content, so a
  // wrong result points at that field.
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
    // The check reads the installer from disk, so the file is written anew for each row; otherwise
    // the tampered content would carry over into the rows after it.
    ASSERT_TRUE(writeFile(file, row.content));
    QString reason;
    EXPECT_EQ(UpdateService::verifySignature(file, row.signature, row.key, &reason), row.valid);
    // A refusal must say why, and an accepted installer must leave the reason empty.
    EXPECT_EQ(reason.isEmpty(), row.valid) << reason;
  }
}
