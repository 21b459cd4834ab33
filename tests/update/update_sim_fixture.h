#pragma once
// Update checks and downloads against the tenant simulator: the release key the installers
// are signed with, downloads into a temporary folder of the test's own (TMPDIR), and the
// tenant host taken from sip_domain as a signed-in program has it.
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/update_service.h"
#include "tests/support/test_env.h"
#include "tests/update/signing.h"

namespace updatetest {

inline QString simUrl(const QString& path) { return QStringLiteral("https://%1:8443%2").arg(testenv::simHost(), path); }

// The tenant's /desktop/version answer offering version, with its installer on the simulator.
inline QJsonObject versionAnswer(const QString& version, bool critical = false, const QString& notes = {}) {
  return {{"version", version},
          {"download", QJsonObject{{"macos", simUrl("/downloads/tesmo-" + version + ".deb")}}},
          {"critical", critical},
          {"release_notes", notes}};
}

// The simulator serves bytes at path from now on.
inline void serveFile(const QString& path, const QByteArray& bytes, const QString& contentType = {}) {
  QJsonObject body{{"path", path}, {"base64", QString::fromLatin1(bytes.toBase64())}};
  if (!contentType.isEmpty()) body.insert("contentType", contentType);
  testenv::Sim::call("POST", "/__sim/file", body);
}

class UpdateSimFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signer = new Signer;
    release = new KeyPair(signer->makeKey("release"));
  }
  static void TearDownTestSuite() {
    delete release;
    delete signer;
  }

  void SetUp() override {
    testenv::resetStores();
    testenv::Sim::reset();
    // Downloads land in this test's own temporary directory.
    ASSERT_TRUE(tmp.isValid());
    savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    platform::Preferences::instance().setString("sip_domain", "wss://" + testenv::simHost() + ":7443");
  }
  void TearDown() override { qputenv("TMPDIR", savedTmp); }

  // Version 2.4.1 checking with the release key (or a key file that does not exist); opened
  // addresses and quits are counted, opening succeeds while openSucceeds holds.
  tesmo::UpdateService::Options options(bool withKey = true) {
    tesmo::UpdateService::Options o;
    o.localVersion = "2.4.1";
    o.publicKeyFile = withKey ? release->publicKey : "/nonexistent/release.pub.pem";
    o.openUrl = [this](const QUrl& url) {
      opened.append(url);
      return openSucceeds;
    };
    o.quit = [this] { ++quits; };
    return o;
  }

  static inline Signer* signer = nullptr;
  static inline KeyPair* release = nullptr;
  QTemporaryDir tmp;
  QByteArray savedTmp;
  QList<QUrl> opened;
  bool openSucceeds = true;
  int quits = 0;
};

}  // namespace updatetest
