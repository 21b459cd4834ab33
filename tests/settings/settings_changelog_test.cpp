// The shipped release notes: reading them, the last-seen version, the What's New page, and the
// required-update dialog.
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/features/settings/screens/changelog_screen.h"
#include "tesmo_desktop/features/settings/services/changelog_service.h"
#include "tesmo_desktop/features/settings/widgets/update_dialog.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Every test starts with empty stores and its own temporary folder, which is removed with the
// fixture.
class Changelog : public ::testing::Test {
 protected:
  void SetUp() override { testenv::resetStores(); }
  // The counter gives each call a new file, so several services in one test read separate notes.
  // The local QFile closes on return, which flushes the text before a reader opens the path.
  QString write(const QByteArray& json) {
    const QString path = dir.filePath(QStringLiteral("changelog-%1.json").arg(++files));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
    return path;
  }
  QTemporaryDir dir;
  int files = 0;
};

// Version and date are required and must be strings. Title and the lists may be absent, but a
// wrong type refuses the whole entry, even when only one item is wrong, as the 3 after "ok" is.
TEST_F(Changelog, EntriesAreReadStrictly) {
  struct Row {
    const char* json;
    bool valid;
  };
  const Row rows[] = {
      {R"({"version":"1.2.0","date":"2026-01-02"})", true},
      {R"({"version":"1.2.0","date":"2026-01-02","title":"T","new":["a"],"fixes":[]})", true},
      {R"({"date":"2026-01-02"})", false},
      {R"({"version":120,"date":"2026-01-02"})", false},
      {R"({"version":"1","date":"d","title":5})", false},
      {R"({"version":"1","date":"d","patches":"one"})", false},
      {R"({"version":"1","date":"d","improvements":["ok",3]})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const auto entry = ChangelogEntry::fromJson(QJsonDocument::fromJson(row.json).object());
    EXPECT_EQ(entry.has_value(), row.valid);
  }
  const auto full = ChangelogEntry::fromJson(
      QJsonDocument::fromJson(R"({"version":"1","date":"d","fixes":["f"],"patches":["p"]})").object());
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->hasAnyItems());
  EXPECT_EQ(full->fixes, QStringList{"f"});
  // An entry with only version and date is valid yet has no items.
  EXPECT_FALSE(ChangelogEntry::fromJson(QJsonDocument::fromJson(R"({"version":"1","date":"d"})").object())->hasAnyItems());
}

// Three outcomes are told apart: no value when the notes cannot be read, false when there is no
// newer version, and true until the newest one is marked seen.
TEST_F(Changelog, LatestVersionIsNewUntilMarkedSeen) {
  // An empty list is readable, so it yields an empty version and "nothing new" instead of no
  // value.
  const ChangelogService empty(write("[]"));
  EXPECT_EQ(empty.getLatestVersion(), std::optional<QString>(QString()));
  EXPECT_EQ(empty.hasNewVersion(), std::optional<bool>(false));

  const ChangelogService broken(write("{not json"));
  EXPECT_FALSE(broken.load().has_value());
  EXPECT_FALSE(broken.hasNewVersion().has_value());
  EXPECT_FALSE(ChangelogService(dir.filePath("missing.json")).getLatestVersion().has_value());
  // One element that is not an object refuses the file, although the entry before it is valid.
  EXPECT_FALSE(ChangelogService(write(R"([{"version":"1","date":"d"}, 7])")).load().has_value());

  const ChangelogService service(write(R"([{"version":"2.0.0","date":"b"},{"version":"1.0.0","date":"a"}])"));
  EXPECT_EQ(service.getLatestVersion(), std::optional<QString>("2.0.0"));
  EXPECT_EQ(service.hasNewVersion(), std::optional<bool>(true));
  // The mark goes to the preferences, and the same service object must honour it at once, without
  // being rebuilt.
  service.markVersionSeen("2.0.0");
  EXPECT_EQ(platform::Preferences::instance().getString("last_seen_version"), "2.0.0");
  EXPECT_EQ(service.hasNewVersion(), std::optional<bool>(false));
  // The shipped notes read and name their newest version first.
  const auto shipped = ChangelogService().load();
  ASSERT_TRUE(shipped.has_value());
  ASSERT_FALSE(shipped->isEmpty());
  EXPECT_EQ(ChangelogService().getLatestVersion(), std::optional<QString>(shipped->first().version));
}

// The cards keep the order of the file. A release without items still gets its card, only without
// sections.
TEST_F(Changelog, PageShowsOneCardPerReleaseWithItsSections) {
  QWidget window;
  AppLocalizationsScope::install(&window, AppLocale::language("en"));
  window.resize(800, 700);
  auto* page = new ChangelogScreen(
      write(R"([{"version":"3.1.0","date":"2026-03-01","title":"Big","fixes":["f1"],"patches":["p1","p2"]},
                {"version":"3.0.0","date":"2026-01-01"},
                {"version":"2.9.0","date":"2025-12-01","new":["n"],"improvements":["i"],"fixes":["f"],"patches":["p"]}])"),
      nullptr, &window);
  page->resize(window.size());
  window.show();
  // The cards need not be there right after show(), so the test waits for all three before it
  // reads them.
  ASSERT_TRUE(testenv::waitUntil([&] { return page->cardVersions().size() == 3; }));
  EXPECT_EQ(page->cardVersions(), (QStringList{"3.1.0", "3.0.0", "2.9.0"}));
  EXPECT_EQ(page->sectionsOf(0), (QStringList{"FIXES", "PATCHES"}));
  EXPECT_TRUE(page->sectionsOf(1).isEmpty());
  // The sections have a fixed order, whatever subset a release fills; empty lists get no heading.
  EXPECT_EQ(page->sectionsOf(2), (QStringList{"NEW", "IMPROVEMENTS", "FIXES", "PATCHES"}));
  // No update is known (no tenant configured): the first card says LATEST, no update card.
  EXPECT_TRUE(page->isLatestBadgeShown(0));
  EXPECT_FALSE(page->isLatestBadgeShown(1));
  EXPECT_FALSE(page->hasUpdateCard());
  EXPECT_FALSE(page->showsEmptyHint());

  // An empty list and unreadable notes look alike to the user: both end in the same hint.
  auto* empty = new ChangelogScreen(write("[]"), nullptr, &window);
  empty->show();
  ASSERT_TRUE(testenv::waitUntil([&] { return empty->showsEmptyHint(); }));
  auto* broken = new ChangelogScreen(write("]"), nullptr, &window);
  broken->show();
  ASSERT_TRUE(testenv::waitUntil([&] { return broken->showsEmptyHint(); }));
  EXPECT_TRUE(broken->cardVersions().isEmpty());
}

// The dialog for a critical update must outlast Escape and a click beside it, and without a key it
// may only hand over to the browser.
TEST_F(Changelog, RequiredUpdateDialogCannotBeDismissedAndNeverInstallsUnverified) {
  QMainWindow window;
  window.resize(700, 600);
  window.show();
  QList<QUrl> opened;
  UpdateServiceOptions options;
  options.localVersion = "1.0.0";
  options.publicKeyFile = dir.filePath("no-key.pem");  // no key: nothing can be verified
  // Records the address instead of starting a browser; returning true reports that opening
  // succeeded.
  options.openUrl = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  UpdateService service(options);
  UpdateInfo info;
  info.version = "9.0.0";
  info.critical = true;
  info.releaseNotes = "Security fix";
  info.macos = "https://updates.example.test/tesmo-9.0.0.deb";
  UpdateDialog* dialog = UpdateDialog::showFor(&window, info, &service);
  ASSERT_NE(dialog, nullptr);
  // A second request returns the dialog already open, so the pointer must be the same.
  EXPECT_EQ(UpdateDialog::showFor(&window, info, &service), dialog);  // one at a time
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->versionText(), "v9.0.0");
  EXPECT_EQ(dialog->actionButton()->text(), "Download && Install");  // shown as "Download & Install"

  // The event is sent straight to the dialog, so the result does not depend on which widget has
  // the focus. sendEvent() does not take ownership, so a local event will do.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog, &escape);
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));  // the barrier
  EXPECT_TRUE(dialog->isVisible());

  // Without a verification key the download page opens in the browser, and the dialog says so.
  dialog->actionButton()->click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first(), QUrl(info.macos));
  // Nothing was downloaded, so the phase is idle again and the required dialog stays open.
  EXPECT_EQ(dialog->phase(), UpdateDialog::Phase::idle);
  EXPECT_TRUE(dialog->statusText().contains("opened in your browser"));
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
