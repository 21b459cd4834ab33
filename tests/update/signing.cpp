/*
 * Makes key pairs and detached signatures by running the openssl command and exchanging data with
 * it through files in the Signer's temporary folder. makeKey comes before sign, which reads the
 * private key file that makeKey wrote. A failed openssl run ends the whole test program, so
 * callers get no error value from it.
 */
#include "tests/update/signing.h"

#include <QFile>
#include <QProcess>

namespace updatetest {
namespace {

void openssl(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral("openssl"), args);
  // The wait is also false when the program could not start or ran longer than 30 seconds.
  if (!process.waitForFinished(30000) || process.exitCode() != 0) {
    qFatal("openssl %s failed: %s", qPrintable(args.join(' ')), process.readAllStandardError().constData());
  }
}

}  // namespace

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

KeyPair Signer::makeKey(const QString& name, const QString& algorithm) {
  KeyPair key{path(name + QStringLiteral(".key.pem")), path(name + QStringLiteral(".pub.pem"))};
  QStringList args{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), algorithm};
  // ED25519 has no curve or key size to choose, so it matches neither test.
  if (algorithm == QLatin1String("EC")) args << QStringLiteral("-pkeyopt") << QStringLiteral("ec_paramgen_curve:P-256");
  if (algorithm == QLatin1String("RSA")) args << QStringLiteral("-pkeyopt") << QStringLiteral("rsa_keygen_bits:2048");
  openssl(args << QStringLiteral("-out") << key.privateKey);
  openssl({QStringLiteral("pkey"), QStringLiteral("-in"), key.privateKey, QStringLiteral("-pubout"),
           QStringLiteral("-out"), key.publicKey});
  return key;
}

QByteArray Signer::sign(const KeyPair& key, const QByteArray& data, const QString& algorithm) {
  // The counter keeps signatures apart: the first call uses data-1.bin and data-1.bin.sig, the
  // second data-2.bin.
  const QString in = path(QStringLiteral("data-%1.bin").arg(++counter_));
  const QString out = in + QStringLiteral(".sig");
  writeFile(in, data);
  // Ed25519 hashes the message itself, so openssl gets the raw data here instead of a SHA-256
  // digest.
  if (algorithm == QLatin1String("ED25519")) {
    openssl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"),
             key.privateKey, QStringLiteral("-in"), in, QStringLiteral("-out"), out});
  } else {
    openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), key.privateKey,
             QStringLiteral("-out"), out, in});
  }
  return readFile(out);
}

}  // namespace updatetest
