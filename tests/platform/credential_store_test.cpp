/*
 * Checks the credential stores with and without a keyring: one in memory, one round trip through
 * the desktop's Secret Service, and one attempt on a session bus that cannot be reached. Both
 * keychain tests write a secret made from the current time and then search the user's
 * configuration and data folders for it, so that a plain-text copy would be noticed. The round
 * trip skips itself where no Secret Service is registered.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "tests/support/test_env.h"

namespace {

bool secretServiceAvailable() {
  auto bus = QDBusConnection::sessionBus();
  // The order matters: the interface pointer must be known to be non-null before the registration
  // is asked for through it.
  return bus.isConnected() && bus.interface() &&
         bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

// Files in the configuration and data folders that contain the text (a plain-text fallback
// would leave one there).
QStringList filesContaining(const QByteArray& needle) {
  QStringList hits;
  for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation}) {
  QDirIterator it(QStandardPaths::writableLocation(location), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  int seen = 0;
  // The count starts anew for each of the two folders, so up to 20000 files are visited in each
  // and a very large folder cannot hold the test up without end.
  while (it.hasNext() && seen < 20000) {
    const QString path = it.next();
    ++seen;
    if (path.contains(QLatin1String("/keyrings/"))) continue;  // the keyring's own encrypted files
    QFile f(path);
    // The shift binds tighter than the comparison, so the limit is 1048576 bytes; larger files and
    // those that cannot be opened are passed over.
    if (f.size() > 1 << 20 || !f.open(QIODevice::ReadOnly)) continue;
    if (f.readAll().contains(needle)) hits << path;
  }
  }
  return hits;
}

TEST(CredentialStore, MemoryStoreReadsWritesAndRemoves) {
  platform::MemoryCredentialStore store;
  EXPECT_FALSE(testenv::run(store.read(QStringLiteral("sip_password"))).has_value());
  EXPECT_TRUE(testenv::run(store.write(QStringLiteral("sip_password"), QStringLiteral("s3cret"))));
  EXPECT_EQ(testenv::run(store.read(QStringLiteral("sip_password"))), std::optional<QString>(QStringLiteral("s3cret")));
  EXPECT_TRUE(testenv::run(store.remove(QStringLiteral("sip_password"))));
  // Removing a key that is already gone also reports success, so a caller need not look first.
  EXPECT_TRUE(testenv::run(store.remove(QStringLiteral("sip_password"))));
  EXPECT_FALSE(testenv::run(store.read(QStringLiteral("sip_password"))).has_value());
}

TEST(CredentialStore, SecretServiceRoundTripWithoutPlainTextCopy) {
  if (!secretServiceAvailable()) GTEST_SKIP() << "no Secret Service on this session bus";
  platform::KeychainCredentialStore store(QStringLiteral("tesmo-desktop-test"), 10000);
  const QString key = QStringLiteral("tesmo_session_cookie");
  // The time in the value keeps a copy left by an earlier run from matching the file search.
  const QString secret = QStringLiteral("TESMO=kc-%1").arg(QDateTime::currentMSecsSinceEpoch());
  ASSERT_TRUE(testenv::run(store.write(key, secret)));
  EXPECT_EQ(testenv::run(store.read(key)), std::optional<QString>(secret));
  EXPECT_TRUE(filesContaining(secret.toUtf8()).isEmpty());
  EXPECT_TRUE(testenv::run(store.remove(key)));
  EXPECT_FALSE(testenv::run(store.read(key)).has_value());
}

TEST(CredentialStore, NoSecretServiceMeansFailureNotAFileFallback) {
  // A session bus without any secret service: writes fail within the time limit.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tesmo-test-bus");
  platform::KeychainCredentialStore store(QStringLiteral("tesmo-desktop-test"), 3000);
  QElapsedTimer timer;
  timer.start();
  const QString secret = QStringLiteral("plain-%1").arg(QDateTime::currentMSecsSinceEpoch());
  EXPECT_FALSE(testenv::run(store.write(QStringLiteral("login_password"), secret)));
  // Looser than the store's own limit of 3000, so a slow machine does not fail the test but a wait
  // far past the limit does.
  EXPECT_LT(timer.elapsed(), 8000);
  EXPECT_FALSE(testenv::run(store.read(QStringLiteral("login_password"))).has_value());
  EXPECT_TRUE(filesContaining(secret.toUtf8()).isEmpty());
}

}  // namespace
