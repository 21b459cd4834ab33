// The simulator's certificates are made for the address it listens on, whatever loopback
// address or host name a checkout uses, and made again under the same CA when it changes.
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

bool makeCerts(const QString& dir, const QString& host) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (host.isEmpty()) env.remove(QStringLiteral("TESMO_SIM_HOST"));
  else env.insert(QStringLiteral("TESMO_SIM_HOST"), host);
  p.setProcessEnvironment(env);
  p.start(testenv::sourceDir() + QStringLiteral("/tools/tenant-sim/make-certs"), {dir});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The errors of a TLS check of the certificate at path for host, with only the CA at caPath trusted.
QList<QSslError::SslError> check(const QString& path, const QString& caPath, const QString& host) {
  const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = saved;
  trusting.setCaCertificates(QSslCertificate::fromPath(caPath));
  QSslConfiguration::setDefaultConfiguration(trusting);
  QList<QSslError::SslError> errors;
  for (const QSslError& e : QSslCertificate::verify(QSslCertificate::fromPath(path), host)) errors << e.error();
  QSslConfiguration::setDefaultConfiguration(saved);
  return errors;
}

TEST(TenantSimCerts, TheServerCertificateNamesTheAddressInUseUnderAKeptCa) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ca = dir.filePath(QStringLiteral("ca.pem"));
  const QString server = dir.filePath(QStringLiteral("server.pem"));
  QByteArray firstCa;
  // 127.0.0.77 and a host name lay outside the addresses the certificate used to name.
  for (const QString& host : {QString(), QStringLiteral("127.0.0.77"), QStringLiteral("sim.test")}) {
    SCOPED_TRACE(host.toStdString());
    ASSERT_TRUE(makeCerts(dir.path(), host));
    const QString name = host.isEmpty() ? QStringLiteral("127.0.0.1") : host;
    EXPECT_EQ(check(server, ca, name), QList<QSslError::SslError>());
    EXPECT_EQ(check(server, ca, QStringLiteral("localhost")), QList<QSslError::SslError>());
    EXPECT_TRUE(check(server, ca, QStringLiteral("127.0.0.99")).contains(QSslError::HostNameMismatch));
    // The untrusted pair names the same address: a refusal is about the CA, never the name.
    EXPECT_EQ(check(dir.filePath(QStringLiteral("rogue-server.pem")), dir.filePath(QStringLiteral("rogue-ca.pem")), name),
              QList<QSslError::SslError>());
    if (firstCa.isEmpty()) firstCa = read(ca);
    EXPECT_EQ(read(ca), firstCa);
  }
  // A certificate that already names the address is kept as it is.
  const QByteArray kept = read(server);
  ASSERT_TRUE(makeCerts(dir.path(), QStringLiteral("sim.test")));
  EXPECT_EQ(read(server), kept);
  // Anything but an address or a name is refused.
  EXPECT_FALSE(makeCerts(dir.path(), QStringLiteral("a/b")));
}

}  // namespace
