#pragma once
// Release keys and signatures for the update tests, made with the openssl command.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace updatetest {

struct KeyPair {
  QString privateKey;  // PEM files in the fixture's folder
  QString publicKey;
};

class Signer {
 public:
  // algorithm: "EC" (P-256, SHA-256), "RSA" (SHA-256) or "ED25519".
  KeyPair makeKey(const QString& name, const QString& algorithm = QStringLiteral("EC"));
  // The detached signature of data.
  QByteArray sign(const KeyPair& key, const QByteArray& data, const QString& algorithm = QStringLiteral("EC"));
  QString path(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
  int counter_ = 0;
};

bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}  // namespace updatetest
