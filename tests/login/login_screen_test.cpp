// The login screen driven through its widgets inside the real root, against the tenant
// simulator and its Kamailio: password sign-in to a registered softphone and a connected
// real-time channel, the failure messages, the silent sign-in of a restart, sign-in by link,
// and the form itself (required fields, password toggle, recent-host suggestions, layout). The
// account switch of a signed-in window is tested with the root's wiring (tests/shell).
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/network/api_client.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/realtime/api_index_identity.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/widgets/kit_font.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/auth/services/sign_in_controller.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

// The same store the program under test uses, so a test can plant values before launch() and read
// back what a sign-in saved.
platform::Preferences& prefs() { return platform::Preferences::instance(); }

class LoginScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    window.resize(920, 660);
  }
  void TearDown() override {
    // The softphone is disconnected while its services still exist, and only then is the root
    // destroyed. The checks cover a test that stopped before launch() had made a root.
    if (app && app->services().sipService) app->services().sipService->disconnect();
    app.reset();
  }

  // A new root on the same stores, as a new launch of the program makes it.
  void launch() {
    if (app && app->services().sipService) app->services().sipService->disconnect();
    // The old root goes before the new one is built. Assigning alone would construct the new one
    // first, and two roots would share the window and the accessors that MainApp offers for the
    // frame and the navigator.
    app.reset();
    app = std::make_unique<MainApp>(&window, &wm, nullptr, nullptr);
    window.show();
    window.activateWindow();
    // Waits until the root has settled on its first screen. Before that, login() and shellShown()
    // could give an answer that is about to change.
    ASSERT_TRUE(testenv::waitUntil([&] { return MainApp::frame()->isVisible() && app->isHomeReady(); }));
    // The tests type into fields after giving them focus, which needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // What the signed-in layout's start-up load hands the real-time channel (the layouts are not
  // part of this screen): the identity of /api/index.
  void loadStartupIdentity() {
    const HttpResponse response = testenv::run(ApiClient::get(*tenantUrl(testenv::simHost(), QStringLiteral("/api/index"))));
    // Anything but 200 stops here, before an error page could be passed on as an identity. Both
    // callers sign in first.
    ASSERT_EQ(response.status, 200);
    applyApiIndexIdentity(QJsonDocument::fromJson(response.body).object(), app->services().sip, app->services().socket);
  }

  Navigator* navigator() const { return MainApp::navigatorKey(); }
  // Null whenever another screen is on top. It is looked up at each use and not kept, because
  // signing in replaces the screen and launch() rebuilds everything.
  LoginScreen* login() const { return qobject_cast<LoginScreen*>(navigator()->top()); }
  bool shellShown() const { return qobject_cast<AppShell*>(navigator()->top()) != nullptr; }
  template <typename T>
  T* part(const char* name) const {
    // Finds a child by its object name and type. A missing one is reported with its name, and null
    // is returned, so the message tells which name no longer matches the screen.
    T* widget = login() ? login()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  SnackBarHost* snack() const { return MainApp::frame()->snackBar(); }
  SipService* sip() const { return app->services().sipService; }

  // Replaces the content with real key events, so whatever the screen does on editing happens too,
  // such as filtering the hosts or taking a message away. With an empty text only the clearing
  // remains.
  void type(const char* field, const QString& text) {
    QLineEdit* editor = part<QLineEdit>(field);
    editor->setFocus();
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
  }
  void fillForm(const QString& host, const QString& user, const QString& password) {
    type("loginHostField", host);
    type("loginUsernameField", user);
    type("loginPasswordField", password);
  }
  void pressSignIn() { QTest::mouseClick(part<QPushButton>("loginSignInButton"), Qt::LeftButton); }

  // Both conditions are needed: the shell can be on top while the softphone is still registering.
  // The longer limit leaves room for the sign-in request and the registration, and a timeout gives
  // false for the caller to assert on.
  bool signedInOnline() {
    return testenv::waitUntil([&] { return shellShown() && sip()->status() == AppConnectionStatus::online; },
                              std::chrono::seconds(20));
  }

  QMainWindow window;
  // Keeps a pointer to the window, so it is declared after it. Members are destroyed in reverse
  // order: the root, then this, then the window.
  QtWindowManager wm{&window};
  std::unique_ptr<MainApp> app;
};

TEST_F(LoginScreenTest, PasswordSignInReachesARegisteredSoftphoneAndTheRealTimeChannelThenARestartSignsInSilently) {
  launch();
  ASSERT_NE(login(), nullptr);
  // The spaces around the host are deliberate. The saved list is later compared with the bare
  // host, so an untrimmed value would show.
  fillForm(QStringLiteral("  ") + testenv::simHost() + QStringLiteral(" "), QStringLiteral("alice"),
           QStringLiteral("alice-pass"));
  // Starts before the button is pressed, so the search for secrets covers the sign-in from its
  // first line to the connected real-time channel.
  testenv::LogCapture logs;
  pressSignIn();
  ASSERT_TRUE(signedInOnline()) << "status " << int(sip()->status());
  // One route means the shell took the login screen's place instead of lying on top of it, so
  // there is no way back to the form.
  EXPECT_EQ(navigator()->routeCount(), 1);
  EXPECT_EQ(sip()->extension(), QStringLiteral("1001"));
  loadStartupIdentity();
  EXPECT_TRUE(testenv::waitUntil([&] { return app->services().socket->isConnected(); }, std::chrono::seconds(15)));
  // The host was sent trimmed and is now the most recent one; the SIP password is only in the
  // credential store; no log line holds a secret.
  const QJsonArray sent = Sim::requestsTo(QStringLiteral("/desktop/login"), QStringLiteral("POST"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(prefs().getStringList(QString::fromLatin1(kSavedLoginHostsKey)), QStringList{testenv::simHost()});
  EXPECT_EQ(testenv::credentials()->peek(QStringLiteral("sip_password")), std::optional<QString>(QStringLiteral("alice-sip-secret")));
  // Goes through every stored key instead of a known few, so a copy of the password saved under a
  // new name would be found as well.
  for (const QString& key : prefs().keys()) EXPECT_NE(prefs().getString(key), QStringLiteral("alice-sip-secret")) << key;
  EXPECT_TRUE(logs.linesContainingAny({QStringLiteral("alice-pass"), QStringLiteral("alice-sip-secret")}).isEmpty());

  // A new launch on the same stores: the shell and the softphone come back without a request.
  Sim::clearRequests();
  // The stores still hold the first sign-in, and the simulator's request list was emptied just
  // before, so a request found below can only come from this launch.
  launch();
  ASSERT_TRUE(signedInOnline());
  // Neither way of signing in may be used: the softphone has to come online from what was stored.
  EXPECT_TRUE(Sim::requestsTo(QStringLiteral("/desktop/login")).isEmpty());
  EXPECT_TRUE(Sim::requestsTo(QStringLiteral("/desktop/autologin")).isEmpty());
  loadStartupIdentity();
  EXPECT_TRUE(testenv::waitUntil([&] { return app->services().socket->isConnected(); }, std::chrono::seconds(15)));
}

TEST_F(LoginScreenTest, FailedSignInsShowTheirMessageForFourSecondsAndKeepTheForm) {
  struct Case {
    const char* name;
    std::optional<QJsonObject> scripted;  // none: the simulator's own answer
    QString password;
    QString shown;
  };
  // The first row gets the simulator's real refusal, so its password matters. The others are
  // scripted and any password will do. The second shows that a refusal without a message falls
  // back to the status number, 500. The third and fourth are answers of status 200 that say
  // success and must still be refused: one has no credentials, the other a domain with characters
  // that would change the meaning of an address.
  const QList<Case> cases = {
      {"wrong password", std::nullopt, QStringLiteral("not-alices"), QStringLiteral("Invalid username or password")},
      {"refused without message",
       QJsonObject{{QStringLiteral("status"), 500}, {QStringLiteral("body"), QJsonObject{{QStringLiteral("result"), QStringLiteral("error")}}}},
       QStringLiteral("x"), QStringLiteral("Login failed (500)")},
      {"answer without SIP credentials",
       QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("body"), QJsonObject{{QStringLiteral("result"), QStringLiteral("success")}}}},
       QStringLiteral("x"), QStringLiteral("Error: SIP credentials missing from response")},
      {"answer naming a SIP domain that is no host",
       QJsonObject{{QStringLiteral("status"), 200},
                   {QStringLiteral("body"),
                    QJsonObject{{QStringLiteral("result"), QStringLiteral("success")},
                                {QStringLiteral("sip_credentials"),
                                 QJsonObject{{QStringLiteral("extension"), QStringLiteral("1001")},
                                             {QStringLiteral("sip_password"), QStringLiteral("p")},
                                             {QStringLiteral("sip_username"), QStringLiteral("1001")},
                                             {QStringLiteral("domain"), QStringLiteral("evil.example/x?y#z")}}}}}},
       QStringLiteral("x"), QStringLiteral("Error: The SIP domain in the server's answer is not a valid host name")},
      {"a server that never answers",
       QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("delayMs"), 600000}, {QStringLiteral("body"), QJsonObject{}}},
       QStringLiteral("x"), QStringLiteral("The server did not answer. Check the host name and your connection, then try again.")},
  };
  launch();
  // The time limit of a sign-in, shortened for the test (30 s in use).
  login()->controller()->setTimeLimitMs(1500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's script, which would otherwise still answer the next request.
    Sim::reset();
    if (c.scripted) {
      QJsonObject scripted = *c.scripted;
      scripted.insert(QStringLiteral("path"), QStringLiteral("/desktop/login"));
      // Holds the answer back long enough for the busy checks below to see the request running. A
      // row with a delay of its own keeps it. The simulator's own answer is not delayed, so those
      // checks are skipped for the first row.
      if (!scripted.contains(QStringLiteral("delayMs"))) scripted.insert(QStringLiteral("delayMs"), 400);
      Sim::answer(scripted);
    }
    fillForm(testenv::simHost(), QStringLiteral("alice"), c.password);
    pressSignIn();
    // While the request runs: the button is disabled and shows the ring instead of its text.
    if (c.scripted) {
      EXPECT_TRUE(login()->isBusy());
      EXPECT_FALSE(part<QPushButton>("loginSignInButton")->isEnabled());
      EXPECT_TRUE(part<QWidget>("loginBusyRing")->isVisible());
      EXPECT_TRUE(part<QPushButton>("loginSignInButton")->text().isEmpty());
    }
    // Waiting for the text and not just for a visible message matters: the message of the row
    // before lasts four seconds and may still be showing.
    ASSERT_TRUE(testenv::waitUntil([&] { return snack()->isShowing() && snack()->text() == c.shown; }))
        << snack()->text();
    EXPECT_EQ(snack()->durationMs(), 4000);
    ASSERT_NE(login(), nullptr);
    EXPECT_FALSE(login()->isBusy());
    EXPECT_TRUE(part<QPushButton>("loginSignInButton")->isEnabled());
    EXPECT_FALSE(part<QWidget>("loginBusyRing")->isVisible());
    EXPECT_EQ(part<QPushButton>("loginSignInButton")->text(), QStringLiteral("Sign In"));
    // The typed values survive a failure, so the user can correct one field and try again.
    EXPECT_EQ(part<QLineEdit>("loginPasswordField")->text(), c.password);
    EXPECT_EQ(part<QLineEdit>("loginUsernameField")->text(), QStringLiteral("alice"));
    // Also holds for the row whose answer did contain a SIP password: the domain has to be checked
    // before anything is stored.
    EXPECT_EQ(testenv::credentials()->peek(QStringLiteral("sip_password")), std::nullopt);
    EXPECT_EQ(sip()->status(), AppConnectionStatus::notLoggedIn);
  }
}

TEST_F(LoginScreenTest, ALinkSignsInFromTheLoginScreenAndAnExpiredOneSaysSo) {
  launch();
  ASSERT_NE(login(), nullptr);
  // An unknown token: the expired-link message, the form stays.
  app->services().deepLinks->handleLinkArguments(
      {QStringLiteral("tesmo://autologin?token=never-issued&domain=") + testenv::simHost()});
  // The message is the sign that the refused link has been dealt with. The second link is sent
  // only after that, so the two requests do not overlap.
  ASSERT_TRUE(testenv::waitUntil([&] { return snack()->isShowing(); }));
  EXPECT_EQ(snack()->text(), QStringLiteral("Auto-login link expired. Please log in manually."));
  EXPECT_EQ(snack()->durationMs(), 4000);
  EXPECT_NE(login(), nullptr);

  // A token the tenant issued: signed in through the same entry the host forwards later
  // launches' links to.
  Sim::call("POST", QStringLiteral("/__sim/autologin-token"),
            {{QStringLiteral("token"), QStringLiteral("tok-alice-1")}, {QStringLiteral("username"), QStringLiteral("alice")}});
  // The link need not be the first argument: the option before it has to be skipped.
  app->services().deepLinks->handleLinkArguments(
      {QStringLiteral("--some-option"), QStringLiteral("tesmo://autologin?token=tok-alice-1&domain=") + testenv::simHost()});
  ASSERT_TRUE(signedInOnline());
  // Two in all, one for the unknown token and one for the issued one, so the refused link was not
  // tried again.
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/autologin")).size(), 2);
  EXPECT_EQ(prefs().getString(QStringLiteral("sip_extension")), QStringLiteral("1001"));
}

TEST_F(LoginScreenTest, EmptyFieldsAreRequiredAndNothingIsSent) {
  launch();
  struct Case {
    QString host, user, password;
    bool hostError, userError, passwordError;
  };
  // Spaces count as filled.
  const QList<Case> cases = {
      {{}, {}, {}, true, true, true},
      {QStringLiteral("   "), {}, QStringLiteral("p"), false, true, false},
      {QStringLiteral("h.example"), QStringLiteral("u"), {}, false, false, true},
  };
  // In the second row three spaces satisfy the host, the password is filled and only the user name
  // is reported. Each row also shows that messages left by the row before are taken away again
  // where the field is now filled.
  for (const Case& c : cases) {
    fillForm(c.host, c.user, c.password);
    pressSignIn();
    // Lets pending events run, so visibility is read after the form has reacted.
    QApplication::processEvents();
    EXPECT_EQ(part<QLabel>("loginHostError")->isVisible(), c.hostError);
    EXPECT_EQ(part<QLabel>("loginUsernameError")->isVisible(), c.userError);
    EXPECT_EQ(part<QLabel>("loginPasswordError")->isVisible(), c.passwordError);
    if (c.hostError) EXPECT_EQ(part<QLabel>("loginHostError")->text(), QStringLiteral("Required"));
    EXPECT_FALSE(login()->isBusy());
  }
  // Checked once after the loop, yet it covers all rows, because the simulator was reset in SetUp
  // and not since.
  EXPECT_TRUE(Sim::requestsTo(QStringLiteral("/desktop/login")).isEmpty());
  // Typing into a field takes its message away.
  type("loginPasswordField", QStringLiteral("x"));
  // Relies on the last row, which left the password empty and its message visible.
  EXPECT_FALSE(part<QLabel>("loginPasswordError")->isVisible());
}

TEST_F(LoginScreenTest, TheFormShowsTitlesByRecentHostsTogglesThePasswordAndKeepsItsWidth) {
  launch();
  EXPECT_EQ(part<QLabel>("loginTitle")->text(), QStringLiteral("Welcome to Tesmo"));
  EXPECT_EQ(part<QLabel>("loginSubtitle")->text(), QStringLiteral("Enter credentials to start"));
  // Nothing is saved yet, so there is nothing to open. The second launch below expects the arrow.
  EXPECT_FALSE(part<QToolButton>("loginHostArrow")->isVisible());
  EXPECT_TRUE(part<QLineEdit>("loginHostField")->text().isEmpty());

  // The password starts hidden; the eye shows and hides it.
  EXPECT_TRUE(login()->isPasswordHidden());
  QTest::mouseClick(part<QToolButton>("loginPasswordToggle"), Qt::LeftButton);
  EXPECT_EQ(part<QLineEdit>("loginPasswordField")->echoMode(), QLineEdit::Normal);
  QTest::mouseClick(part<QToolButton>("loginPasswordToggle"), Qt::LeftButton);
  EXPECT_EQ(part<QLineEdit>("loginPasswordField")->echoMode(), QLineEdit::Password);

  // The guest join and the pre-login tutorial.
  EXPECT_TRUE(part<QPushButton>("loginJoinMeetingButton")->isEnabled());
  EXPECT_TRUE(part<QPushButton>("loginJoinMeetingButton")->text().contains(QStringLiteral("Join a meeting")));
  EXPECT_TRUE(part<QPushButton>("loginHelpButton")->text().contains(QStringLiteral("Need help logging in?")));
  EXPECT_TRUE(part<QPushButton>("loginHelpButton")->isEnabled());

  // The column: at most 400 wide and centred in a wide window, narrower in a narrow one.
  QWidget* column = part<QWidget>("loginColumn");
  EXPECT_EQ(column->width(), 400) << login()->width();
  QWidget* viewport = part<QScrollArea>("loginScroll")->viewport();
  // The column lies inside nested widgets, so its centre is converted to the viewport's
  // coordinates first. The tolerance of one pixel covers whole-number rounding: in a viewport 920
  // wide, a column of 400 starts at 260 and its centre is given as 459, against 460.
  const QPoint centre = column->mapTo(viewport, column->rect().center());
  EXPECT_NEAR(centre.x(), viewport->width() / 2, 1);
  EXPECT_EQ(part<QWidget>("loginSignInButton")->height(), 48);
  EXPECT_EQ(part<QWidget>("loginJoinMeetingButton")->height(), 48);

  // Ultra-compact: smaller gaps around the form.
  const int normalTop = column->layout()->contentsMargins().top();
  app->services().theme->setUltraCompact(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return column->layout()->contentsMargins().top() == 20; }));
  EXPECT_EQ(normalTop, 40);
  // Switched back so that the second launch is not made in the compact layout.
  app->services().theme->setUltraCompact(false);

  // With recent hosts: the returning titles and the most recent host in the field.
  prefs().setStringList(QString::fromLatin1(kSavedLoginHostsKey),
                        {QStringLiteral("one.example"), QStringLiteral("two.example"), QStringLiteral("Two.example"),
                         QStringLiteral("three.example"), QStringLiteral("four.example"), QStringLiteral("five.example"),
                         QStringLiteral("six.example")});
  // A new launch is needed because the titles and the prefilled host are checked as they stand at
  // start. The first entry of the list is the most recent host.
  launch();
  EXPECT_EQ(part<QLabel>("loginTitle")->text(), QStringLiteral("Welcome Back"));
  EXPECT_EQ(part<QLabel>("loginSubtitle")->text(), QStringLiteral("Sign in to your account"));
  EXPECT_EQ(part<QLineEdit>("loginHostField")->text(), QStringLiteral("one.example"));
  EXPECT_TRUE(part<QToolButton>("loginHostArrow")->isVisible());
}

TEST(LoginTitleFit, TheSearchedSizeIsTheOneTryingEverySizeFromTheLargestDownGives) {
  // Stepping down half a point at a time from the largest size until the text fits (or the
  // smallest size is passed) is what the title does; the search must give the same size.
  const auto stepDown = [](const QString& text, QFont font, double available, double largest) {
    // The plain method used as the reference. It compares the size before stepping, so it can end
    // up to half a point below the minimum when the steps do not land on it: from 24.2 they are
    // 23.7, 23.2 and so on.
    double points = largest;
    font.setPointSizeF(points);
    while (points > LoginScreen::kTitleMinPoints && QFontMetricsF(font).horizontalAdvance(text) > available) {
      points -= 0.5;
      font.setPointSizeF(points);
    }
    return points;
  };
  const QFont bold = tesmo::kitFont(QApplication::font(), LoginScreen::kTitlePoints, QFont::Bold);
  int searched = 0;
  for (const QString& text : {QStringLiteral("Welcome to Tesmo"), QStringLiteral("Willkommen zurück"), QStringLiteral("おかえりなさい")}) {
    // Starting sizes such as 24.2 and 19.8 are not multiples of half a point, so a search that
    // rounded to half points instead of counting down from the start would differ.
    for (const double largest : {22.0, 24.2, 19.8, 14.3}) {
      QFont font = bold;
      font.setPointSizeF(largest);
      // The width at the starting size. The loop stays below it, so every compared case needs at
      // least one step down, and it is also handed to the search as its known upper width.
      const double widest = QFontMetricsF(font).horizontalAdvance(text);
      for (int available = 10; available < widest; available += 3) {
        EXPECT_EQ(LoginScreen::titlePointsToFit(text, font, available, largest, widest), stepDown(text, font, available, largest))
            << text.toStdString() << " at " << largest << " in " << available;
        ++searched;
      }
    }
  }
  // Guards against an empty test: if the fonts reported hardly any width, the inner loop would
  // compare almost nothing and still pass.
  EXPECT_GT(searched, 100);
}

TEST_F(LoginScreenTest, HostSuggestionsFilterRemoveAndFillTheField) {
  // Two hosts differ only in their capital letter. They are kept as separate entries, which the
  // filtering and the removal below depend on.
  prefs().setStringList(QString::fromLatin1(kSavedLoginHostsKey),
                        {QStringLiteral("alpha.example"), QStringLiteral("Beta.example"), QStringLiteral("gamma.example"),
                         QStringLiteral("beta.example")});
  launch();
  QWidget* dropdown = part<QWidget>("loginHostSuggestions");
  // Reads the rows that exist at the moment of the call, since the list is rebuilt as the filter
  // or the stored hosts change.
  auto shownHosts = [&] {
    QStringList hosts;
    for (auto* b : dropdown->findChildren<QPushButton*>(QStringLiteral("hostSuggestion"))) hosts << b->text();
    return hosts;
  };
  EXPECT_FALSE(dropdown->isVisible());
  // Typed in capitals, it must match both spellings: the filter ignores case, and the matches keep
  // the stored order.
  type("loginHostField", QStringLiteral("BET"));
  ASSERT_TRUE(dropdown->isVisible());
  EXPECT_EQ(shownHosts(), (QStringList{QStringLiteral("Beta.example"), QStringLiteral("beta.example")}));
  EXPECT_EQ(dropdown->width(), part<QWidget>("loginHostBox")->width());
  EXPECT_LE(dropdown->height(), 200 + 4 + 10);  // the list, a gap above, its shadow below
  // It opens under the field and pushes the form down: the next label stays uncovered.
  QWidget* nextLabel = part<QWidget>("loginUsernameLabel");
  EXPECT_TRUE(nextLabel->isVisible());
  // Polled because a layout may place the widgets only after events have run.
  EXPECT_TRUE(testenv::waitUntil([&] { return !dropdown->geometry().intersects(nextLabel->geometry()); }));
  EXPECT_GT(nextLabel->y(), dropdown->geometry().bottom());

  // The × of a row removes that host from the stored list.
  QList<QToolButton*> removes = dropdown->findChildren<QToolButton*>(QStringLiteral("hostSuggestionRemove"));
  ASSERT_EQ(removes.size(), 2);
  // The first button belongs to the capitalised entry. Just that one may leave the store, so
  // removal compares the exact text although the filter does not.
  QTest::mouseClick(removes.first(), Qt::LeftButton);
  EXPECT_EQ(prefs().getStringList(QString::fromLatin1(kSavedLoginHostsKey)),
            (QStringList{QStringLiteral("alpha.example"), QStringLiteral("gamma.example"), QStringLiteral("beta.example")}));
  // The rows may be replaced only once control returns to the event loop, so the shorter list is
  // waited for. The filter text is still in the field, which is why one host remains.
  ASSERT_TRUE(testenv::waitUntil([&] { return shownHosts() == QStringList{QStringLiteral("beta.example")}; }));

  // An empty field offers every host; choosing one fills the field and closes the list.
  type("loginHostField", QString());
  // Four were saved and one was removed.
  EXPECT_EQ(shownHosts().size(), 3);
  QList<QPushButton*> rows = dropdown->findChildren<QPushButton*>(QStringLiteral("hostSuggestion"));
  // Stored order is now alpha, gamma, beta, so index 1 is gamma. Picking the middle row shows that
  // the clicked row is used and not simply the first.
  QTest::mouseClick(rows.at(1), Qt::LeftButton);
  EXPECT_EQ(part<QLineEdit>("loginHostField")->text(), QStringLiteral("gamma.example"));
  EXPECT_FALSE(dropdown->isVisible());
  // Nothing matching: nothing offered.
  type("loginHostField", QStringLiteral("zzz"));
  EXPECT_FALSE(dropdown->isVisible());
}

// The real program twice: the second launch hands its sign-in link to the running first one,
// whose login screen signs in with it and registers the softphone.
// The program's environment for a test run: a private runtime folder and preferences file,
// trust in the simulator's CA, no display.
QProcessEnvironment programEnvironment(const QTemporaryDir& runtime) {
  // Starts from the caller's environment, so that search and library paths stay usable, and
  // replaces only what would touch the user's own files or need a display. The folder is only
  // referred to by path, so the caller must keep it alive as long as a process runs with it.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("TESMO_PREFERENCES_FILE"), runtime.filePath(QStringLiteral("prefs.json")));
  env.insert(QStringLiteral("TESMO_EXTRA_CA_FILE"), testenv::simCaFile());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

TEST(LoginTwoProcesses, ALinkGivenToASecondLaunchSignsInTheRunningProgram) {
  Sim::reset();
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  // Both launches share this one environment. With a runtime folder for each, the second would not
  // meet the first and would run as a program of its own.
  const QProcessEnvironment env = programEnvironment(runtime);
  const QString program = testenv::binaryDir() + QStringLiteral("/bin/tesmo-desktop");
  auto start = [&](QProcess& process, const QStringList& arguments) {
    process.setProcessEnvironment(env);
    // The log is searched for its messages, so both output streams are read as one and it does not
    // matter which of them carries a line.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForStarted(5000);
  };
  QProcess first;
  QByteArray output;
  // Everything read is kept, so a text split over two reads is found, and one that arrived during
  // an earlier wait is found at once. Each attempt waits up to 50 ms for new output.
  auto firstSays = [&](const char* text, std::chrono::seconds limit) {
    return testenv::waitUntil([&] {
      first.waitForReadyRead(50);
      output += first.readAll();
      return output.contains(text);
    }, limit);
  };
  ASSERT_TRUE(start(first, {}));
  // The second launch must come after this. Started earlier, it might find no running program to
  // hand its link to.
  ASSERT_TRUE(firstSays("main window shown", std::chrono::seconds(30))) << output.toStdString();

  Sim::call("POST", QStringLiteral("/__sim/autologin-token"),
            {{QStringLiteral("token"), QStringLiteral("two-process-token")}, {QStringLiteral("username"), QStringLiteral("alice")}});
  QProcess second;
  ASSERT_TRUE(start(second, {QStringLiteral("tesmo://autologin?token=two-process-token&domain=") + testenv::simHost()}));
  // The second process has to end by itself, and with success, once the link is handed over.
  // Staying open would mean it had become a second running program.
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

  // Kept in a variable because the search takes a plain pointer into it, which must stay valid for
  // the whole wait.
  const QByteArray signedIn = QStringLiteral("LoginScreen: Signed in as 1001 on %1 by link").arg(testenv::simHost()).toUtf8();
  EXPECT_TRUE(firstSays(signedIn.constData(), std::chrono::seconds(15))) << output.toStdString();
  EXPECT_TRUE(firstSays("SipService: _setStatus transition connecting -> online", std::chrono::seconds(20)))
      << output.toStdString();
  // One request across both processes: the second only passed the link on and did not use it too.
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/autologin")).size(), 1);
  EXPECT_FALSE(output.contains("two-process-token"));
  first.terminate();
  // A polite request to stop comes first, and force is used only when the program has not ended
  // within five seconds, so no process outlives the test.
  if (!first.waitForFinished(5000)) first.kill();
}

TEST(LoginTwoProcesses, ALinkTheProgramIsStartedWithSignsInOnceTheLoginScreenListens) {
  Sim::reset();
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QProcessEnvironment env = programEnvironment(runtime);
  // Issued before the program starts, since the link is on its command line and may be used as
  // soon as the login screen is ready.
  Sim::call("POST", QStringLiteral("/__sim/autologin-token"),
            {{QStringLiteral("token"), QStringLiteral("first-launch-token")}, {QStringLiteral("username"), QStringLiteral("alice")}});

  QProcess program;
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(testenv::binaryDir() + QStringLiteral("/bin/tesmo-desktop"),
                {QStringLiteral("tesmo://autologin?token=first-launch-token&domain=") + testenv::simHost()});
  ASSERT_TRUE(program.waitForStarted(5000));
  QByteArray output;
  auto says = [&](const char* text, std::chrono::seconds limit) {
    return testenv::waitUntil([&] {
      program.waitForReadyRead(50);
      output += program.readAll();
      return output.contains(text);
    }, limit);
  };
  const QByteArray signedIn = QStringLiteral("LoginScreen: Signed in as 1001 on %1 by link").arg(testenv::simHost()).toUtf8();
  // The limit is twice that of the test above because it includes the whole start of the program,
  // which had already finished there before the link was given.
  EXPECT_TRUE(says(signedIn.constData(), std::chrono::seconds(30))) << output.toStdString();
  EXPECT_TRUE(says("SipService: _setStatus transition connecting -> online", std::chrono::seconds(20))) << output.toStdString();
  // The link arrives before the login screen exists. Exactly one request shows that it was neither
  // lost in the meantime nor delivered twice.
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/autologin")).size(), 1);
  // The output reaches back to the very start, so this also covers anything logged about the
  // command line.
  EXPECT_FALSE(output.contains("first-launch-token"));
  program.terminate();
  if (!program.waitForFinished(5000)) program.kill();
}

}  // namespace
