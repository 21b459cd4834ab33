// Launch at login (the XDG autostart entry) and the refresh pulse.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/desktop/startup_service.h"
#include "tesmo_desktop/core/utils/auto_launcher.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Checks launch at login and the limit on refresh pulses. The launch cases follow one choice
// through two places, the stored preference and the autostart entry on disk, which can disagree
// after a failed write or a deleted file; syncOnLaunch() writes the entry again from the
// preference. The fixture points XDG_CONFIG_HOME at a temporary folder, so the user's own
// autostart folder is left alone. The quoting and pulse cases need no fixture.
class LaunchAtLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    testenv::resetStores();
  }
  void TearDown() override {
    // Switch off while the variable still names the temporary folder; in the other order the
    // removal would be aimed at the user's real configuration. The service outlives the case, so
    // its state must be put back too.
    StartupService::instance().setLaunchAtStartup(false);
    qputenv("XDG_CONFIG_HOME", previous);
  }
  QString entry() const { return config.filePath(QStringLiteral("autostart/tesmo-desktop.desktop")); }
  QTemporaryDir config;
  QByteArray previous;
};

TEST_F(LaunchAtLogin, SwitchingOnWritesTheEntryAndOffRemovesIt) {
  auto& service = StartupService::instance();
  ASSERT_FALSE(service.launchAtStartup());
  QSignalSpy spy(&service, &StartupService::changed);
  service.setLaunchAtStartup(true);
  EXPECT_EQ(spy.size(), 1);
  EXPECT_TRUE(platform::Preferences::instance().getBool(StartupService::kLaunchAtStartupKey));
  ASSERT_TRUE(QFile::exists(entry()));
  QSettings desktop(entry(), QSettings::IniFormat);
  desktop.beginGroup(QStringLiteral("Desktop Entry"));
  EXPECT_EQ(desktop.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
  EXPECT_EQ(desktop.value(QStringLiteral("Name")).toString(), QStringLiteral("Tesmo"));
  // Exec is compared as raw text, because QSettings would strip the quotes and resolve the
  // backslashes under test. The closing quote and newline in the pattern also show that no
  // arguments follow the path.
  QFile file(entry());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath() + QStringLiteral("\"\n")))
      << text;

  service.setLaunchAtStartup(true);  // the same value: nothing happens
  EXPECT_EQ(spy.size(), 1);
  service.setLaunchAtStartup(false);
  EXPECT_FALSE(QFile::exists(entry()));
  // The fallback is true, so a false result proves that false was stored and the key not merely
  // absent.
  EXPECT_FALSE(platform::Preferences::instance().getBool(StartupService::kLaunchAtStartupKey, true));
}

TEST_F(LaunchAtLogin, StartWritesTheEntryAgainOnlyWhenSwitchedOn) {
  auto& service = StartupService::instance();
  service.syncOnLaunch();
  EXPECT_FALSE(QFile::exists(entry()));
  // Written straight to the preferences, past the service's setter, as an earlier run would have
  // left it; syncOnLaunch() must read the stored value itself.
  platform::Preferences::instance().setBool(StartupService::kLaunchAtStartupKey, true);
  service.syncOnLaunch();
  EXPECT_TRUE(service.launchAtStartup());
  EXPECT_TRUE(QFile::exists(entry()));
  // Removed behind our back: written again at the next start.
  QFile::remove(entry());
  service.syncOnLaunch();
  EXPECT_TRUE(QFile::exists(entry()));
}

TEST_F(LaunchAtLogin, AFailedWriteKeepsTheChoiceAndReportsIt) {
  // The autostart folder cannot be created: a file stands where it belongs.
  QFile blocker(config.filePath(QStringLiteral("autostart")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(AutoLauncher::toggle(true));
  // The choice stays on although no entry could be written, which leaves a later syncOnLaunch()
  // something to act on.
  StartupService::instance().setLaunchAtStartup(true);
  EXPECT_TRUE(StartupService::instance().launchAtStartup());
  EXPECT_TRUE(platform::Preferences::instance().getBool(StartupService::kLaunchAtStartupKey));
  QFile::remove(blocker.fileName());
}

TEST(AutoLauncherQuoting, ExecArgumentsAreQuotedForDesktopEntries) {
  // Two layers of escaping add up. Inside the quotes a backslash goes before $, `, " and \, then
  // the file's string rules double each backslash: $ ends up with two in front, and a single
  // backslash becomes four. A percent sign is doubled because it would otherwise start a field
  // code; a space needs only the quotes.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("/opt/tesmo/tesmo-desktop"), QStringLiteral("\"/opt/tesmo/tesmo-desktop\"")},
      {QStringLiteral("/home/a b/t"), QStringLiteral("\"/home/a b/t\"")},
      {QStringLiteral("/x/$HOME`id`\"q\""), QStringLiteral("\"/x/\\\\$HOME\\\\`id\\\\`\\\\\"q\\\\\"\"")},
      {QStringLiteral("/x/100%"), QStringLiteral("\"/x/100%%\"")},
      {QStringLiteral("/x\\y"), QStringLiteral("\"/x\\\\\\\\y\"")},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(AutoLauncher::quoteExecArgument(path), expected) << path;
}

TEST(RefreshPulse, OnePulsePer900Ms) {
  AppRefreshService refresh;
  QSignalSpy pulses(&refresh, &AppRefreshService::onRefresh);
  QElapsedTimer clock;
  clock.start();
  refresh.triggerRefresh();
  EXPECT_TRUE(refresh.isRefreshing());
  refresh.triggerRefresh();  // within 900 ms: dropped
  // No events have run yet, so the pulse is sent from within triggerRefresh() itself.
  EXPECT_EQ(pulses.size(), 1);
  ASSERT_TRUE(testenv::waitUntil([&] { return !refresh.isRefreshing(); }, std::chrono::seconds(3)));
  // The clock started before the first trigger; the bound sits 20 ms under 900 to allow for timer
  // granularity.
  EXPECT_GE(clock.elapsed(), 880);
  refresh.triggerRefresh();
  EXPECT_EQ(pulses.size(), 2);
  refresh.dispose();
  // Waiting out the second window first means the next trigger can be dropped only because of
  // dispose(), not the 900 ms limit.
  ASSERT_TRUE(testenv::waitUntil([&] { return !refresh.isRefreshing(); }, std::chrono::seconds(3)));
  refresh.triggerRefresh();  // the stream has ended
  EXPECT_EQ(pulses.size(), 2);
}

}  // namespace
