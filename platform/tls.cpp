/*
 * Adds the certificates of a PEM file, given directly or through an environment variable, to the
 * process's default TLS configuration.
 */
#include "platform/tls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "platform/log.h"

namespace platform {

int trustExtraCaFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    logLine(QStringLiteral("Tls"), QStringLiteral("cannot read extra CA file %1").arg(path));
    return -1;
  }
  const QList<QSslCertificate> certs = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (certs.isEmpty()) {
    logLine(QStringLiteral("Tls"), QStringLiteral("no certificate in extra CA file %1").arg(path));
    return -1;
  }
  // defaultConfiguration() returns a copy, so the change takes effect only when it is set back.
  // The certificates join those already there, and a second file adds to the first.
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(certs);
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  QSslConfiguration::setDefaultConfiguration(config);
  logLine(QStringLiteral("Tls"), QStringLiteral("trusting %1 extra CA certificate(s) from %2").arg(certs.size()).arg(path));
  return int(certs.size());
}

bool applyExtraCaFromEnvironment() {
  const QString path = qEnvironmentVariable(kExtraCaEnv);
  // An unset and an empty variable both count as nothing to do, hence success.
  if (path.isEmpty()) return true;
  return trustExtraCaFile(path) > 0;
}

}  // namespace platform
