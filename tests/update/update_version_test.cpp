// Version numbers and the tenant's /desktop/version answer.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/desktop/update_service.h"
#include "tests/support/test_env.h"

using tesmo::UpdateInfo;
using tesmo::UpdateService;
using tesmo::UpdateSource;

TEST(UpdateVersion, ComparisonTable) {
  struct Row {
    const char* remote;
    const char* local;
    bool newer;
  };
  const Row rows[] = {
      {"2.4.10", "2.4.1", true},  {"2.4", "2.4.1", false},         {"2.4.1.9", "2.4.1", false},
      {"3", "2.4.1", true},       {"2.5.0-beta", "2.4.1", true},   {"2.4.1-hotfix", "2.4.1", false},
      {"2.4.1", "2.4.1", false},  {"2.4.0", "2.4.1", false},       {"1.9.9", "2.0.0", false},
      {" 2.4.2 ", "2.4.1", true}, {"10.0.0", "9.99.99", true},     {"abc", "0.0.0", false},
      {"", "0.0.1", false},       {"2.4.2", "2.4.1-hotfix", true}, {"2.4.1", "2.4", true},
      {"0.0.1", "", true},        {"2.x.5", "2.0.4", true},        {"2.x.3", "2.0.4", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UpdateService::isNewer(QString::fromLatin1(row.remote), QString::fromLatin1(row.local)), row.newer)
        << row.remote << " vs " << row.local;
  }
  EXPECT_EQ(UpdateService::parseVersion(QStringLiteral("2.5.0-beta")), (std::array<qint64, 3>{2, 5, 0}));
  EXPECT_EQ(UpdateService::parseVersion(QStringLiteral("7")), (std::array<qint64, 3>{7, 0, 0}));
  // 4294967296 is 2^32, one more than an unsigned 32-bit number holds, so the parts have to be
  // kept in 64 bits.
  EXPECT_EQ(UpdateService::parseVersion(QStringLiteral("4294967296.1.2")), (std::array<qint64, 3>{4294967296LL, 1, 2}));
}

TEST(UpdateVersion, TenantAnswerTable) {
  struct Row {
    const char* what;
    QByteArray body;
    bool offered;
    bool typeError;
  };
  // All rows are read with 2.4.1 installed. A missing, null or empty value is no error: without a
  // version or an address there is just no offer, and without the other two fields the offer
  // stands. A value of the wrong type is an error and withdraws the whole offer, even when the
  // version is newer and the address is good.
  const QList<Row> rows = {
      {"newer", R"({"version":"2.5.0","download":{"macos":"https://h/x.deb"}})", true, false},
      {"same", R"({"version":"2.4.1","download":{"macos":"https://h/x.deb"}})", false, false},
      {"older", R"({"version":"2.3.9","download":{"macos":"https://h/x.deb"}})", false, false},
      {"no version", R"({"download":{"macos":"https://h/x.deb"}})", false, false},
      {"empty version", R"({"version":"","download":{"macos":"https://h/x.deb"}})", false, false},
      {"no download", R"({"version":"2.5.0"})", false, false},
      {"empty address", R"({"version":"2.5.0","download":{"macos":""}})", false, false},
      {"nulls read as missing", R"({"version":"2.5.0","download":{"macos":"https://h/x"},"critical":null,"release_notes":null})", true, false},
      {"version is a number", R"({"version":2.5,"download":{"macos":"https://h/x.deb"}})", false, true},
      {"critical is text", R"({"version":"2.5.0","download":{"macos":"https://h/x"},"critical":"true"})", false, true},
      {"release_notes is a number", R"({"version":"2.5.0","download":{"macos":"https://h/x"},"release_notes":1})", false, true},
      {"download is text", R"({"version":"2.5.0","download":"https://h/x"})", false, true},
      {"address is a list", R"({"version":"2.5.0","download":{"macos":["https://h/x"]}})", false, true},
      {"not an object", R"(["2.5.0"])", false, true},
      {"not JSON", "<html>", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QString error;
    const auto info = UpdateService::parseTenantAnswer(row.body, QStringLiteral("2.4.1"), &error);
    EXPECT_EQ(info.has_value(), row.offered);
    // The error text is what separates a bad answer from one that simply has no update, since both
    // come back without a value.
    EXPECT_EQ(!error.isEmpty(), row.typeError) << error;
  }
  // A caller that does not want the error text may pass null for it.
  const auto full = UpdateService::parseTenantAnswer(
      R"({"version":"3.0.0","download":{"macos":"https://h/t.deb"},"critical":true,"release_notes":"Fixes"})",
      QStringLiteral("2.4.1"), nullptr);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->version, QStringLiteral("3.0.0"));
  EXPECT_TRUE(full->critical);
  EXPECT_EQ(full->releaseNotes, QStringLiteral("Fixes"));
  EXPECT_EQ(full->macos, QStringLiteral("https://h/t.deb"));
  EXPECT_TRUE(full->trackViewUrl.isEmpty());
  EXPECT_EQ(full->source, UpdateSource::direct);
  // Blocking takes both a direct source and the critical flag; the next test takes away one of
  // them at a time.
  EXPECT_TRUE(full->needsBlockingDialog());
}

TEST(UpdateVersion, OfferKindFollowsSourceAndKey) {
  UpdateInfo store;
  store.source = UpdateSource::appStore;
  store.critical = true;  // cannot come from the store, and would not block if it did
  EXPECT_FALSE(store.needsBlockingDialog());
  UpdateInfo direct;
  direct.macos = QStringLiteral("https://h/x.deb");
  EXPECT_FALSE(direct.needsBlockingDialog());

  UpdateService::Options options;
  options.publicKeyFile = QStringLiteral("/nonexistent/key.pem");
  UpdateService noKey(options);
  EXPECT_FALSE(noKey.canInstallDirectly());
  // A store offer leads to the store page whatever the key; a direct offer without a usable key
  // file falls back to the download page.
  EXPECT_EQ(noKey.startActionFor(store), tesmo::UpdateStartAction::openStorePage);
  EXPECT_EQ(noKey.startActionFor(direct), tesmo::UpdateStartAction::openDownloadPage);

  QTemporaryDir dir;
  const QString key = dir.filePath(QStringLiteral("pub.pem"));
  QFile file(key);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Just the opening line of a PEM file, not a key that could verify anything. It is enough for
  // the download action below, so that choice does not depend on the key being parsed.
  file.write("-----BEGIN PUBLIC KEY-----\n");
  file.close();
  // Set before the service is built with default options, which name no key file of their own.
  qputenv("TESMO_UPDATE_PUBLIC_KEY", key.toUtf8());
  UpdateService fromEnvironment;
  EXPECT_EQ(fromEnvironment.publicKeyFile(), key);
  EXPECT_EQ(fromEnvironment.startActionFor(direct), tesmo::UpdateStartAction::download);
  // The variable belongs to the whole process, so leaving it set would change later tests. The
  // same service then answers differently although the file still exists: the variable is read at
  // each question, not kept from construction.
  qunsetenv("TESMO_UPDATE_PUBLIC_KEY");
  EXPECT_EQ(fromEnvironment.startActionFor(direct), tesmo::UpdateStartAction::openDownloadPage);
}

TEST(UpdateVersion, PagesOpenOnlyOverHttps) {
  QList<QUrl> opened;
  UpdateService::Options options;
  // Stands in for opening a browser: it records each address that gets through and reports
  // success, so a false result below comes from the service itself.
  options.openUrl = [&opened](const QUrl& url) {
    opened.append(url);
    return true;
  };
  UpdateService service(options);
  UpdateInfo info;
  info.macos = QStringLiteral("https://tenant.example/downloads/tesmo.deb");
  EXPECT_TRUE(service.openDownloadPage(info));
  info.macos = QStringLiteral("http://tenant.example/downloads/tesmo.deb");
  EXPECT_FALSE(service.openDownloadPage(info));
  info.macos = QStringLiteral("file:///etc/passwd");
  EXPECT_FALSE(service.openDownloadPage(info));
  // The download address is still the refused file one, so success here shows that the store page
  // goes by trackViewUrl alone.
  info.trackViewUrl = QStringLiteral("https://store.example/app/tesmo");
  EXPECT_TRUE(service.openStoreUpdate(info));
  info.trackViewUrl.clear();
  EXPECT_FALSE(service.openStoreUpdate(info));
  // The refused addresses must not have reached openUrl at all; a false return alone would not
  // prove that.
  EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://tenant.example/downloads/tesmo.deb")),
                                 QUrl(QStringLiteral("https://store.example/app/tesmo"))}));
}
