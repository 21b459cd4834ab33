// The update check and download against the tenant simulator: the tenant's version answer,
// the store lookup's precedence, https-only downloads into a private folder, and the
// signature check before anything is opened.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/leave_guard.h"
#include "tesmo_desktop/core/desktop/update_service.h"
#include "tests/support/test_env.h"
#include "tests/update/signing.h"
#include "tests/update/update_sim_fixture.h"

using namespace tesmo;
using namespace updatetest;
using testenv::Sim;

namespace {

// Returns -1 when stat fails, which equals no real mode, so a missing file fails the comparison.
// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a match with 0600
// also proves those are clear.
int modeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

// Adds a second key pair to the fixture, one the service is not told to accept. It is made once
// for the suite because makeKey starts openssl twice.
class UpdateSimTest : public UpdateSimFixture {
 protected:
  static void SetUpTestSuite() {
    // This function hides the base one, so the base must be called by hand, and first, because the
    // next line needs signer.
    UpdateSimFixture::SetUpTestSuite();
    stranger = new KeyPair(signer->makeKey("stranger"));
  }
  static void TearDownTestSuite() {
    delete stranger;
    UpdateSimFixture::TearDownTestSuite();
  }

  // Serves an installer at path with a signature by key (none = no signature file).
  QByteArray publishInstaller(const QString& path, const KeyPair* key) {
    // The path is part of the content, so installers at different addresses differ and a signature
    // for one does not fit another. For /downloads/tesmo-2.5.0.deb the image is 14 + 26 + 300000 =
    // 300040 bytes.
    const QByteArray image = "DEB installer " + path.toUtf8() + QByteArray(300000, '\x5a');
    serveFile(path, image);
    // The signature is served at the installer's own path plus .sig, signed with the default EC
    // algorithm.
    if (key) serveFile(path + ".sig", signer->sign(*key, image));
    return image;
  }

  // Lists the download folders left in the fixture's temporary folder, which lets a test prove
  // that a refused download leaves nothing behind.
  QStringList downloadFolders() const {
    return QDir(tmp.path()).entryList({"tesmo-update-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  static inline KeyPair* stranger = nullptr;
};

}  // namespace

TEST_F(UpdateSimTest, TenantVersionNewerSameOlderAndCritical) {
  struct Row {
    QString version;
    bool critical;
    bool offered;
  };
  // 2.4.1 and 2.3.9 are declined while 2.5.0 and 3.0.0 are offered. The last row repeats 2.4.1 as
  // critical and still expects no offer: the flag cannot make an offer of a version that is not
  // newer.
  const QList<Row> rows = {{"2.5.0", false, true}, {"2.4.1", false, false}, {"2.3.9", false, false},
                           {"3.0.0", true, true},  {"2.4.1", true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version.toStdString() + (row.critical ? " critical" : ""));
    Sim::call("POST", "/__sim/desktop-version", versionAnswer(row.version, row.critical, "Notes " + row.version));
    // A fresh service for each row keeps one check's state out of the next.
    UpdateService service(options());
    const auto info = testenv::run(service.checkForUpdate());
    // A mismatch ends the test here, and a row without an offer is skipped next, so info is set
    // wherever it is dereferenced below.
    ASSERT_EQ(info.has_value(), row.offered);
    if (!info) continue;
    EXPECT_EQ(info->version, row.version);
    EXPECT_EQ(info->critical, row.critical);
    EXPECT_EQ(info->needsBlockingDialog(), row.critical);
    EXPECT_EQ(info->releaseNotes, "Notes " + row.version);
    EXPECT_EQ(info->macos, simUrl("/downloads/tesmo-" + row.version + ".deb"));
    EXPECT_EQ(info->source, UpdateSource::direct);
  }
  // Every check went to the tenant host named by sip_domain, stripped of wss:// and :7443.
  EXPECT_EQ(Sim::requestsTo("/desktop/version", "GET").size(), rows.size());
}

TEST_F(UpdateSimTest, FailedChecksOfferNothing) {
  testenv::LogCapture logs;
  UpdateService::Options quick = options();
  // The limit must stay well below the 3000 ms delay used further down, or the slow answer would
  // arrive in time.
  quick.checkTimeoutMs = 400;

  Sim::answer({{"path", "/desktop/version"}, {"status", 500}, {"body", "oops"}, {"count", 1}});
  EXPECT_FALSE(testenv::run(UpdateService(quick).checkForUpdate()).has_value());

  // A numeric version is refused rather than turned into the text "3".
  Sim::answer({{"path", "/desktop/version"}, {"status", 200}, {"count", 1},
               {"body", QJsonObject{{"version", 3}, {"download", QJsonObject{{"macos", simUrl("/x.deb")}}}}}});
  EXPECT_FALSE(testenv::run(UpdateService(quick).checkForUpdate()).has_value());
  EXPECT_TRUE(logs.contains("[UpdateService] Error: version is not a string"));

  // A critical value that is text spoils the whole answer, although version 9.0.0 would be offered
  // otherwise, as the last answer in this test shows.
  Sim::answer({{"path", "/desktop/version"}, {"status", 200}, {"count", 1},
               {"body", QJsonObject{{"version", "9.0.0"}, {"critical", "yes"},
                                    {"download", QJsonObject{{"macos", simUrl("/x.deb")}}}}}});
  EXPECT_FALSE(testenv::run(UpdateService(quick).checkForUpdate()).has_value());

  Sim::answer({{"path", "/desktop/version"}, {"delayMs", 3000}, {"count", 1}, {"body", versionAnswer("9.0.0")}});
  EXPECT_FALSE(testenv::run(UpdateService(quick).checkForUpdate()).has_value());
  EXPECT_TRUE(logs.contains("[UpdateService] Error: no answer within"));

  // A 302 answer is read like a 200 one.
  Sim::answer({{"path", "/desktop/version"}, {"status", 302}, {"count", 1}, {"body", versionAnswer("9.0.0")}});
  EXPECT_TRUE(testenv::run(UpdateService(quick).checkForUpdate()).has_value());

  // This case comes last because a check without sip_domain skips the tenant, and the cases above
  // need its answers.
  platform::Preferences::instance().remove("sip_domain");
  // The five checks above all asked this path, so their requests must go before the empty list
  // below can mean anything.
  Sim::clearRequests();
  EXPECT_FALSE(testenv::run(UpdateService(quick).checkForUpdate()).has_value());
  EXPECT_TRUE(logs.contains("[UpdateService] sip_domain not found in prefs — skipping"));
  EXPECT_TRUE(logs.contains("[UpdateService] App Store lookup not configured"));
  EXPECT_TRUE(Sim::requestsTo("/desktop/version").isEmpty());
}

TEST_F(UpdateSimTest, AStoreAnswerWithANewerVersionIsFinal) {
  // The tenant's version is higher than the store's 2.6.0 and critical, so consulting it would
  // visibly change the first result. The second half of the test relies on the same answer.
  Sim::call("POST", "/__sim/desktop-version", versionAnswer("3.0.0", true));
  UpdateService::Options withStore = options();
  withStore.bundleId = "net.tesmo.desktop";
  withStore.storeLookupUrl = QUrl(simUrl("/lookup"));
  // Builds a lookup answer with a single result; it has no critical field.
  auto storeAnswer = [](const QString& version) {
    return QJsonObject{{"results", QJsonArray{QJsonObject{{"version", version},
                                                          {"trackViewUrl", "https://store.example/tesmo"},
                                                          {"releaseNotes", "Store notes"}}}}};
  };

  Sim::answer({{"path", "/lookup"}, {"count", 1}, {"body", storeAnswer("2.6.0")}});
  const auto fromStore = testenv::run(UpdateService(withStore).checkForUpdate());
  ASSERT_TRUE(fromStore.has_value());
  EXPECT_EQ(fromStore->source, UpdateSource::appStore);
  EXPECT_EQ(fromStore->version, "2.6.0");
  // The offer is not critical even though the tenant has a critical one waiting.
  EXPECT_FALSE(fromStore->critical);
  EXPECT_FALSE(fromStore->needsBlockingDialog());
  // A store offer names no installer to download directly.
  EXPECT_TRUE(fromStore->macos.isEmpty());
  EXPECT_TRUE(Sim::requestsTo("/desktop/version").isEmpty());
  const QJsonArray lookups = Sim::requestsTo("/lookup", "GET");
  // The size is asserted before the first element is read.
  ASSERT_EQ(lookups.size(), 1);
  // The whole query is compared, so a change in the order of its parameters fails here too.
  EXPECT_EQ(lookups[0].toObject().value("query").toString(), "?country=us&bundleId=net.tesmo.desktop");
  EXPECT_FALSE(Sim::hasHeader(lookups[0].toObject(), "Cookie"));

  // An older store version does not stop the tenant check.
  Sim::answer({{"path", "/lookup"}, {"count", 1}, {"body", storeAnswer("2.0.0")}});
  // 2.0.0 is not newer, so the check goes on to the tenant and returns its critical 3.0.0.
  const auto fromTenant = testenv::run(UpdateService(withStore).checkForUpdate());
  ASSERT_TRUE(fromTenant.has_value());
  EXPECT_EQ(fromTenant->source, UpdateSource::direct);
  EXPECT_TRUE(fromTenant->needsBlockingDialog());
}

TEST_F(UpdateSimTest, DownloadVerifyAndOpen) {
  const QByteArray image = publishInstaller("/downloads/tesmo-2.5.0.deb", release);
  UpdateService service(options());
  QList<double> progress;
  const auto path = testenv::run(
      service.downloadUpdate(simUrl("/downloads/tesmo-2.5.0.deb"), [&progress](double p) { progress.append(p); }));
  ASSERT_TRUE(path.has_value());
  // The list is compared as a whole: one report of 1.0, with no partial values before it.
  EXPECT_EQ(progress, QList<double>{1.0});
  // The local name is fixed and does not come from the address, which ends in tesmo-2.5.0.deb.
  EXPECT_EQ(QFileInfo(*path).fileName(), "tesmo_update.deb");
  EXPECT_EQ(readFile(*path), image);
  // The file and its folder are open to their owner alone, so other users can neither read the
  // installer nor swap it before it is launched.
  EXPECT_EQ(modeOf(*path), 0600);
  EXPECT_EQ(modeOf(QFileInfo(*path).absolutePath()), 0700);
  // downloadFolders() looks in this same folder, so its counts cover the service's downloads.
  EXPECT_TRUE(QFileInfo(*path).absolutePath().startsWith(tmp.path()));
  // No cookie goes to the download address.
  for (const QJsonValue& r : Sim::requestsTo("/downloads/tesmo-2.5.0.deb")) EXPECT_FALSE(Sim::hasHeader(r.toObject(), "Cookie"));

  // A second download replaces the first.
  const auto again = testenv::run(service.downloadUpdate(simUrl("/downloads/tesmo-2.5.0.deb")));
  ASSERT_TRUE(again.has_value());
  // Fails only if the first file still exists at a path other than the second one. Reusing the
  // same path is allowed.
  EXPECT_FALSE(QFileInfo::exists(*path) && *path != *again);
  EXPECT_EQ(downloadFolders().size(), 1);

  // Uses the second path, since the first may be gone by now.
  EXPECT_TRUE(service.launchInstaller(*again));
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(*again)});
  EXPECT_EQ(quits, 1);
}

TEST_F(UpdateSimTest, TheInstallerWaitsUntilOtherWindowsLetTheirUnsavedInputGo) {
  publishInstaller("/downloads/tesmo-2.5.0.deb", release);
  UpdateService service(options());
  const auto path = testenv::run(service.downloadUpdate(simUrl("/downloads/tesmo-2.5.0.deb")));
  ASSERT_TRUE(path.has_value());
  // Another window holds unsaved input: the user is asked, and nothing opens meanwhile.
  std::function<void()> letGo;
  int asked = 0;
  // Returning false holds the action back, and the stored proceed callback is the way to resume it
  // later.
  LeaveGuard::install([&](std::function<void()> proceed, std::function<void()>) {
    ++asked;
    letGo = std::move(proceed);
    return false;
  });
  // True here means that the request was accepted, not that the installer has opened: the lists
  // below are still empty.
  EXPECT_TRUE(service.launchInstaller(*path));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(quits, 0);
  // Let go: the installer opens and the program quits.
  ASSERT_TRUE(letGo);
  // The held action runs inside this call, so its effects are checked directly afterwards without
  // running an event loop.
  letGo();
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(*path)});
  EXPECT_EQ(quits, 1);
  // An installer that fails its check asks nobody.
  asked = 0;
  // The installer check comes before the guard, so the user is not asked about unsaved input for a
  // file that would be refused anyway.
  EXPECT_FALSE(service.launchInstaller(tmp.filePath("stray.deb")));
  EXPECT_EQ(asked, 0);
  // The guard captures local variables by reference and must be removed before they go out of
  // scope.
  LeaveGuard::install(nullptr);
}

TEST_F(UpdateSimTest, RedirectsAreFollowedOverHttpsOnly) {
  // No signature is published for real.deb, so the download can succeed only with the one served
  // for latest.deb.
  const QByteArray image = publishInstaller("/downloads/real.deb", nullptr);
  // The signature belongs to the address the offer named.
  serveFile("/downloads/latest.deb.sig", signer->sign(*release, image));
  Sim::answer({{"path", "/downloads/latest.deb"}, {"status", 302}, {"count", 1},
               {"headers", QJsonObject{{"Location", "/downloads/real.deb"}}}, {"body", ""}});
  UpdateService service(options());
  const auto path = testenv::run(service.downloadUpdate(simUrl("/downloads/latest.deb")));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(readFile(*path), image);

  testenv::LogCapture logs;
  // The first download reached real.deb, and that request would break the empty check below.
  Sim::clearRequests();
  // This redirect leads to the same file over plain http. It is refused before real.deb is
  // requested.
  Sim::answer({{"path", "/downloads/latest.deb"}, {"status", 302}, {"count", 1},
               {"headers", QJsonObject{{"Location", "http://" + testenv::simHost() + ":8443/downloads/real.deb"}}},
               {"body", ""}});
  EXPECT_FALSE(testenv::run(service.downloadUpdate(simUrl("/downloads/latest.deb"))).has_value());
  EXPECT_TRUE(logs.contains("refused a non-https address"));
  EXPECT_TRUE(Sim::requestsTo("/downloads/real.deb").isEmpty());

  // More than ten redirections: the eleventh 302 is the final answer.
  Sim::answer({{"path", "/downloads/loop.deb"}, {"status", 302}, {"count", 11},
               {"headers", QJsonObject{{"Location", "/downloads/loop.deb"}}}, {"body", ""}});
  // The image stands behind the eleven redirects, so a client that followed one more would reach
  // it.
  serveFile("/downloads/loop.deb", image);
  EXPECT_FALSE(testenv::run(service.downloadUpdate(simUrl("/downloads/loop.deb"))).has_value());
  EXPECT_TRUE(logs.contains("[UpdateService] Download failed: HTTP 302"));
  // The first request plus ten followed redirects makes 11.
  EXPECT_EQ(Sim::requestsTo("/downloads/loop.deb").size(), 11);
}

TEST_F(UpdateSimTest, NonHttpsAddressesAreRefusedWithoutARequest) {
  testenv::LogCapture logs;
  UpdateService service(options());
  // Covers plain http, two other schemes, a path without a scheme and an empty address. The http
  // address and the bare path share the path that the request check below looks for.
  for (const QString& address : {"http://" + testenv::simHost() + ":8443/downloads/tesmo.deb",
                                 QStringLiteral("ftp://example.org/tesmo.deb"), QStringLiteral("file:///etc/passwd"),
                                 QStringLiteral("/downloads/tesmo.deb"), QString()}) {
    EXPECT_FALSE(testenv::run(service.downloadUpdate(address)).has_value()) << address;
  }
  EXPECT_TRUE(logs.contains("[UpdateService] Download refused: the installer address is not https"));
  EXPECT_TRUE(Sim::requestsTo("/downloads/tesmo.deb").isEmpty());
  // The refusal comes before a download folder is made.
  EXPECT_TRUE(downloadFolders().isEmpty());
}

TEST_F(UpdateSimTest, UnsignedOrBadlySignedInstallersAreNeverOpened) {
  testenv::LogCapture logs;
  publishInstaller("/downloads/unsigned.deb", nullptr);
  // This signature is well formed but made with the wrong key, which must be told apart from a
  // missing one.
  publishInstaller("/downloads/stranger.deb", stranger);
  publishInstaller("/downloads/good.deb", release);
  UpdateService service(options());

  EXPECT_FALSE(testenv::run(service.downloadUpdate(simUrl("/downloads/unsigned.deb"))).has_value());
  EXPECT_TRUE(logs.contains("Installer not verified: no signature (HTTP 404)"));
  EXPECT_FALSE(testenv::run(service.downloadUpdate(simUrl("/downloads/stranger.deb"))).has_value());
  EXPECT_TRUE(logs.contains("Installer not verified: the signature does not match the release key"));
  EXPECT_TRUE(downloadFolders().isEmpty());  // rejected files are deleted

  // A verified file changed afterwards is not opened, and the program keeps running.
  const auto path = testenv::run(service.downloadUpdate(simUrl("/downloads/good.deb")));
  ASSERT_TRUE(path.has_value());
  // ReadWrite without Truncate keeps the rest of the file. Position 3 is the space after DEB, so
  // "DEB installer" becomes "DEB!installer" with the length unchanged, and only a check of the
  // content can notice it.
  QFile file(*path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.seek(3);
  file.write("!");
  // Closing flushes the change to disk before launchInstaller reads the file.
  file.close();
  EXPECT_FALSE(service.launchInstaller(*path));
  // A path that never came from a download (no signature beside it) is not opened either.
  const QString stray = tmp.filePath("stray.deb");
  writeFile(stray, "#!/bin/sh\n");
  EXPECT_FALSE(service.launchInstaller(stray));
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(quits, 0);
}

TEST_F(UpdateSimTest, FailedDownloadsAndFailedOpeningNeverQuit) {
  testenv::LogCapture logs;
  UpdateService service(options());
  EXPECT_FALSE(testenv::run(service.downloadUpdate(simUrl("/downloads/missing.deb"))).has_value());
  EXPECT_TRUE(logs.contains("[UpdateService] Download failed: HTTP 404"));

  // The page has no signature file either, but the expected message names HTML, so a wrong address
  // is not mistaken for an unsigned installer.
  serveFile("/downloads/page.deb", "<html>not here</html>", "text/html; charset=utf-8");
  EXPECT_FALSE(testenv::run(service.downloadUpdate(simUrl("/downloads/page.deb"))).has_value());
  EXPECT_TRUE(logs.contains("[UpdateService] Download returned HTML — URL is wrong or file not found"));

  publishInstaller("/downloads/good.deb", release);
  const auto path = testenv::run(service.downloadUpdate(simUrl("/downloads/good.deb")));
  ASSERT_TRUE(path.has_value());
  // From here the fixture's opener reports failure but still records the attempt, hence one entry
  // in opened and no quit.
  openSucceeds = false;
  EXPECT_FALSE(service.launchInstaller(*path));
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(logs.contains("Installer could not be opened; the program keeps running"));
}

TEST_F(UpdateSimTest, WithoutAKeyTheOfferOpensTheDownloadPage) {
  // The installer is published with a valid signature, so the refusal below comes from the missing
  // key and not from the server.
  publishInstaller("/downloads/tesmo-2.5.0.deb", release);
  Sim::call("POST", "/__sim/desktop-version", versionAnswer("2.5.0"));
  UpdateService service(options(/*withKey=*/false));
  const auto info = testenv::run(service.checkForUpdate());
  ASSERT_TRUE(info.has_value());
  // Asserted because the next call is meant for this action alone.
  ASSERT_EQ(service.startActionFor(*info), UpdateStartAction::openDownloadPage);
  EXPECT_TRUE(service.openDownloadPage(*info));
  EXPECT_EQ(opened, QList<QUrl>{QUrl(info->macos)});
  // Nothing is downloaded to be installed unchecked.
  Sim::clearRequests();
  // The download is refused before a request is sent, even though the same address was just
  // offered.
  EXPECT_FALSE(testenv::run(service.downloadUpdate(info->macos)).has_value());
  EXPECT_TRUE(Sim::requestsTo("/downloads/tesmo-2.5.0.deb").isEmpty());
  EXPECT_EQ(quits, 0);
}

TEST_F(UpdateSimTest, AServiceDestroyedDuringACheckEndsItQuietly) {
  // The tenant has a newer version ready, so a check that carried on after the store lookup would
  // find an offer.
  Sim::call("POST", "/__sim/desktop-version", versionAnswer("3.0.0"));
  UpdateService::Options withStore = options();
  withStore.bundleId = "net.tesmo.desktop";
  withStore.storeLookupUrl = QUrl(simUrl("/lookup"));
  // The delay keeps the lookup open while the service is deleted. The empty result would normally
  // send the check on to the tenant.
  Sim::answer({{"path", "/lookup"}, {"count", 1}, {"delayMs", 300}, {"body", QJsonObject{{"results", QJsonArray{}}}}});
  auto* service = new UpdateService(withStore);
  auto task = service->checkForUpdate();
  delete service;  // the layout went away while the store lookup runs
  // The task belongs to the test, not to the service, so it can still be run to its end, where it
  // yields no offer.
  EXPECT_FALSE(testenv::run(std::move(task)).has_value());
  EXPECT_TRUE(Sim::requestsTo("/desktop/version").isEmpty());
}
