// What the running root connects for the signed-in window, against the tenant simulator and
// its Kamailio: a sign-in link switches the account (refused during a real call, once per
// link), a required update found by a layout's check opens the blocking update dialog, and the
// softphone's dial failures are shown in the user's language.
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/auth/screens/account_switch_handler.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/settings/widgets/update_dialog.h"
#include "tesmo_desktop/features/shell/widgets/banners.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using namespace tesmo;
using testenv::Sim;

platform::Preferences& prefs() { return platform::Preferences::instance(); }

class RootWiringSim : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    window.resize(920, 660);
  }
  void TearDown() override {
    if (app && sip()) sip()->disconnect();
    app.reset();
  }

  void launch() {
    app = std::make_unique<MainApp>(&window, &wm);
    window.show();
    ASSERT_TRUE(testenv::waitUntil([&] { return MainApp::frame()->isVisible() && app->isHomeReady(); }));
    sip()->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
  }

  // A token the tenant issued for user, handed over as the system hands over a link.
  void openLink(const QString& token, const QString& user) {
    if (!user.isEmpty()) {
      Sim::call("POST", QStringLiteral("/__sim/autologin-token"),
                {{QStringLiteral("token"), token}, {QStringLiteral("username"), user}});
    }
    app->services().deepLinks->handleLinkArguments(
        {QStringLiteral("tesmo://autologin?token=%1&domain=%2").arg(token, testenv::simHost())});
  }

  bool signedInAs(const QString& extension) {
    return testenv::waitUntil(
        [&] {
          return shell() && sip()->status() == AppConnectionStatus::online && sip()->extension() == extension;
        },
        std::chrono::seconds(20));
  }

  bool snackSays(const QString& text) {
    return testenv::waitUntil([&] { return snack()->isShowing() && snack()->text() == text; });
  }

  AppShell* shell() const { return qobject_cast<AppShell*>(MainApp::navigatorKey()->top()); }
  SnackBarHost* snack() const { return MainApp::frame()->snackBar(); }
  SipService* sip() const { return app->services().sipService; }
  int redeemed() const { return Sim::requestsTo(QStringLiteral("/desktop/autologin")).size(); }

  QMainWindow window;
  QtWindowManager wm{&window};
  std::unique_ptr<MainApp> app;
};

TEST_F(RootWiringSim, ASignInLinkWhileSignedInSwitchesTheAccountButNotDuringACall) {
  launch();
  // On the login screen the screen itself takes the link; the root's switch waits for a shell.
  EXPECT_EQ(app->accountSwitch(), nullptr);
  openLink(QStringLiteral("tok-alice-9"), QStringLiteral("alice"));
  ASSERT_TRUE(signedInAs(QStringLiteral("1001")));
  EXPECT_EQ(redeemed(), 1);
  AppShell* aliceShell = shell();
  ASSERT_NE(app->accountSwitch(), nullptr);
  EXPECT_EQ(app->accountSwitch()->parent(), aliceShell);

  // Bob calls alice: a link now is refused and its token is left unredeemed.
  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  Sim::clearRequests();
  openLink(QStringLiteral("tok-bob-7"), QStringLiteral("bob"));
  ASSERT_TRUE(snackSays(QStringLiteral("Cannot switch accounts during an active call.")));
  EXPECT_EQ(snack()->durationMs(), 4000);
  EXPECT_EQ(redeemed(), 0);
  EXPECT_EQ(shell(), aliceShell);
  EXPECT_EQ(sip()->extension(), QStringLiteral("1001"));

  // After the call the next link switches the whole application to bob: a fresh shell, the
  // new account stored, the softphone registered as 1002.
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  bob.stop();
  openLink(QStringLiteral("tok-bob-8"), QStringLiteral("bob"));
  ASSERT_TRUE(testenv::waitUntil([&] { return shell() && shell() != aliceShell; }, std::chrono::seconds(15)));
  ASSERT_TRUE(signedInAs(QStringLiteral("1002")));
  EXPECT_EQ(redeemed(), 1);
  EXPECT_EQ(prefs().getString(QStringLiteral("sip_extension")), QStringLiteral("1002"));
  EXPECT_EQ(testenv::credentials()->peek(QStringLiteral("sip_password")), std::optional<QString>(QStringLiteral("bob-sip-secret")));
  ASSERT_NE(app->accountSwitch(), nullptr);
  EXPECT_EQ(app->accountSwitch()->parent(), shell());

  // The fresh shell listens too: a link of the same account says so, an unknown one has
  // expired; each token is redeemed once, by one listener.
  openLink(QStringLiteral("tok-bob-9"), QStringLiteral("bob"));
  ASSERT_TRUE(snackSays(QStringLiteral("Already signed in as 1002 on %1.").arg(testenv::simHost())));
  EXPECT_EQ(redeemed(), 2);
  // A page opened over the shell leaves it mounted, and its switch listening.
  AppShell* bobShell = shell();
  MainApp::navigatorKey()->push(new QWidget);
  EXPECT_EQ(app->accountSwitch()->parent(), bobShell);
  openLink(QStringLiteral("never-issued"), QString());
  ASSERT_TRUE(snackSays(QStringLiteral("This sign-in link has expired. You are still signed in.")));
  EXPECT_EQ(redeemed(), 3);
  EXPECT_EQ(sip()->extension(), QStringLiteral("1002"));
}

TEST_F(RootWiringSim, ARequiredUpdateFoundByALayoutsCheckOpensTheBlockingDialog) {
  Sim::call("POST", QStringLiteral("/__sim/desktop-version"),
            {{QStringLiteral("version"), QStringLiteral("9.0.0")},
             {QStringLiteral("download"),
              QJsonObject{{QStringLiteral("macos"), QStringLiteral("https://%1:8443/downloads/tesmo-9.0.0.deb").arg(testenv::simHost())}}},
             {QStringLiteral("critical"), true},
             {QStringLiteral("release_notes"), QStringLiteral("Security fix")}});
  launch();
  openLink(QStringLiteral("tok-alice-9"), QStringLiteral("alice"));
  ASSERT_TRUE(signedInAs(QStringLiteral("1001")));

  auto openDialog = [&]() -> UpdateDialog* {
    for (UpdateDialog* d : window.findChildren<UpdateDialog*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  };
  ASSERT_TRUE(testenv::waitUntil([&] { return openDialog() != nullptr; }, std::chrono::seconds(15)));
  UpdateDialog* dialog = openDialog();
  EXPECT_TRUE(dialog->info().critical);
  EXPECT_EQ(dialog->versionText(), QStringLiteral("v9.0.0"));
  EXPECT_EQ(dialog->actionButton()->text(), QStringLiteral("Download && Install"));  // shown with one "&"
  // The banner is not used for it.
  for (LayoutBanners* banners : shell()->findChildren<LayoutBanners*>()) {
    EXPECT_EQ(banners->phase(), AppUpdatePhase::none);
  }

  // The compact window's fresh layout checks again; the one dialog stays the only one.
  app->services().windowMode->toggle(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return shell() && qobject_cast<MainLayout*>(shell()->layout()) != nullptr; },
                                 std::chrono::seconds(15)));
  ASSERT_TRUE(testenv::waitUntil([&] { return openDialog() != nullptr; }));
  int visible = 0;
  for (UpdateDialog* d : window.findChildren<UpdateDialog*>()) visible += d->isVisible() ? 1 : 0;
  EXPECT_EQ(visible, 1);
}

TEST_F(RootWiringSim, DialFailuresAreShownInTheUsersLanguage) {
  launch();
  openLink(QStringLiteral("tok-alice-9"), QStringLiteral("alice"));
  ASSERT_TRUE(signedInAs(QStringLiteral("1001")));

  // A real refusal: a second call while one is up.
  app->services().language->setLocale(AppLocale::language(QStringLiteral("de")));
  testenv::SipFarParty bob;
  ASSERT_TRUE(bob.start());
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->hasCurrentCall(); }, std::chrono::seconds(8)));
  sip()->makeCall(QStringLiteral("1003"));
  ASSERT_TRUE(snackSays(QStringLiteral("Es läuft bereits ein Anruf")));
  bob.hangup();
  bob.stop();

  // Both texts the softphone knows, in every language; a text it does not know stays as is.
  for (const QString& lang : {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr"),
                              QStringLiteral("ja"), QStringLiteral("pt"), QStringLiteral("zh")}) {
    SCOPED_TRACE(lang.toStdString());
    app->services().language->setLocale(AppLocale::language(lang));
    const auto l10n = lookupAppLocalizations(AppLocale::language(lang));
    Q_EMIT sip()->dialFailure(SipService::kNoConnectionText);
    EXPECT_EQ(snack()->text(), l10n->dialFailureNoConnection());
    Q_EMIT sip()->dialFailure(SipService::kCallInProgressText);
    EXPECT_EQ(snack()->text(), l10n->dialFailureCallInProgress());
    if (lang != QLatin1String("en")) EXPECT_NE(l10n->dialFailureCallInProgress(), SipService::kCallInProgressText);
    Q_EMIT sip()->dialFailure(QStringLiteral("Call failed: busy"));
    EXPECT_EQ(snack()->text(), QStringLiteral("Call failed: busy"));
  }
}

}  // namespace
