// Switching accounts with a sign-in link while signed in, against the tenant simulator.
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/features/auth/services/account_switch_controller.h"
#include "tesmo_desktop/features/auth/services/sign_in_controller.h"
#include "tests/auth/fake_sip_control.h"
#include "tests/support/fake_call_source.h"
#include "tests/support/test_env.h"

namespace {

using testenv::Sim;
using tesmo::AccountSwitchController;
using tesmo::AccountSwitchOutcome;
using tesmo::AutoLoginDeepLink;
using Kind = AccountSwitchOutcome::Kind;

// Each test begins with Alice signed in and her traces cleared, then passes a sign-in link to the
// switch controller. The outcome's kind and message are compared with what is left in the
// preferences, the credential store and the simulator's request log. The fake SIP control and the
// local sign-out hook write to one list, sip.calls, so a test can assert the order across both.
// Where the simulator's own reply does not fit a case, Sim::answer sets a canned one for the
// redeem path before the link is handled.
platform::Preferences& prefs() { return platform::Preferences::instance(); }

// A successful redeem answer with SIP credentials only: it has no profile and no session id. Tests
// use it as it is or take the credentials out.
QJsonObject bobAnswer() {
  return QJsonObject{{QStringLiteral("result"), QStringLiteral("success")},
                     {QStringLiteral("sip_credentials"),
                      QJsonObject{{QStringLiteral("extension"), QStringLiteral("1002")},
                                  {QStringLiteral("sip_password"), QStringLiteral("bob-sip-secret")},
                                  {QStringLiteral("sip_username"), QStringLiteral("1002")},
                                  {QStringLiteral("domain"), testenv::simHost()}}}};
}

class AccountSwitchTest : public ::testing::Test {
 protected:
  // The order matters: stores and simulator are reset before the sign-in, which fills them again,
  // and the recorded calls and requests are dropped after it, so that a test sees only what the
  // switch did.
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    // Alice is signed in, the way the sign-in leaves it.
    tesmo::SignInController signIn(&sip, nullptr, nullptr);
    ASSERT_EQ(testenv::run(signIn.login(testenv::simHost(), QStringLiteral("alice"), QStringLiteral("alice-pass"))).kind,
              tesmo::SignInOutcome::Kind::signedIn);
    // Kept to tell later whether the stored session is still Alice's or a new one.
    aliceCookie = testenv::credentials()->peek(QStringLiteral("tesmo_session_cookie")).value_or(QString());
    sip.calls.clear();
    Sim::clearRequests();
    switcher = std::make_unique<AccountSwitchController>(&sip, &calls);
    // The hook adds to the same list as the fake SIP control, which places the local clean-up
    // among the SIP steps. It awaits nothing; co_return is what makes it a coroutine.
    switcher->setLocalSignOutHook([this]() -> QCoro::Task<void> {
      sip.calls << QStringLiteral("chat cleared");
      co_return;
    });
  }

  // Goes straight to the controller, past the link service, and returns once the whole switch has
  // finished.
  AccountSwitchOutcome switchWith(const QString& token, const QString& domain = testenv::simHost()) {
    return testenv::run(switcher->handleAccountSwitch(AutoLoginDeepLink{token, domain}));
  }

  // An empty call list shows more than an unbroken SIP connection: the local sign-out hook did not
  // run either.
  void expectAliceUntouched() {
    EXPECT_EQ(prefs().getString(QStringLiteral("sip_extension")), QStringLiteral("1001"));
    EXPECT_EQ(prefs().getString(QStringLiteral("first_name")), QStringLiteral("Alice"));
    EXPECT_EQ(testenv::credentials()->peek(QStringLiteral("sip_password")), QStringLiteral("alice-sip-secret"));
    EXPECT_EQ(testenv::credentials()->peek(QStringLiteral("tesmo_session_cookie")), aliceCookie);
    EXPECT_TRUE(sip.calls.isEmpty());
  }

  testenv::FakeSipControl sip;
  testenv::FakeCallSource calls;
  // Declared after the two fakes it holds pointers to, so it is destroyed before them.
  std::unique_ptr<AccountSwitchController> switcher;
  QString aliceCookie;
};

TEST_F(AccountSwitchTest, SwitchesToTheLinksAccountInOrder) {
  testenv::LogCapture logs;
  // Must exist before the switch, so that the lines logged during it are there for the search for
  // the token and password at the end.
  const AccountSwitchOutcome outcome = switchWith(QStringLiteral("tok-bob-1"));
  ASSERT_EQ(outcome.kind, Kind::switched) << outcome.message;
  // Alice's line is dropped and her local data cleared before anything of Bob's is set, and the
  // connect comes last, when his details are in place. A clean-up after the connect would hit
  // Bob's session instead.
  EXPECT_EQ(sip.calls, (QStringList{QStringLiteral("disconnect"), QStringLiteral("chat cleared"),
                                    QStringLiteral("serverVersion 5.4.2"), QStringLiteral("loggedIn 1"),
                                    QStringLiteral("connect 1002 bob-sip-secret 1002 ") + testenv::simHost()}));
  EXPECT_EQ(prefs().getString(QStringLiteral("sip_extension")), QStringLiteral("1002"));
  EXPECT_EQ(prefs().getString(QStringLiteral("first_name")), QStringLiteral("Bob"));
  auto store = testenv::credentials();
  EXPECT_EQ(store->peek(QStringLiteral("sip_password")), QStringLiteral("bob-sip-secret"));
  EXPECT_NE(store->peek(QStringLiteral("tesmo_session_cookie")), aliceCookie);
  EXPECT_EQ(store->peek(QStringLiteral("login_host")), testenv::simHost());
  EXPECT_EQ(store->peek(QStringLiteral("login_username")), QString());
  // The link was redeemed without Alice's cookie; her sign-out was reported with it.
  const QJsonArray redeem = Sim::requestsTo(QStringLiteral("/desktop/autologin"));
  ASSERT_EQ(redeem.size(), 1);
  EXPECT_FALSE(Sim::hasHeader(redeem.first().toObject(), QStringLiteral("Cookie")));
  EXPECT_FALSE(Sim::requestsTo(QStringLiteral("/api/index"), QStringLiteral("POST")).isEmpty());
  EXPECT_TRUE(logs.linesContainingAny({QStringLiteral("tok-bob-1"), QStringLiteral("bob-sip-secret")}).isEmpty());
}

// All cases run in turn on one sign-in. A refusal that changed something would therefore also
// spoil the cases after it, which is why Alice's state is checked after each one.
TEST_F(AccountSwitchTest, RefusalsLeaveTheSignedInAccountAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    QString token;
    QString domain;
    Kind kind;
    // Left empty where the exact wording is not fixed; for failedUnchanged the common prefix is
    // checked in any case.
    QString message;
  };
  const std::vector<Case> cases{
      {"during a call", [this] { calls.inCall = true; }, QStringLiteral("tok-bob-1"), testenv::simHost(),
       Kind::refusedDuringCall, QStringLiteral("Cannot switch accounts during an active call.")},
      {"unknown token (401 with JSON)", [] {}, QStringLiteral("nope"), testenv::simHost(), Kind::linkExpired,
       QStringLiteral("This sign-in link has expired. You are still signed in.")},
      {"result not success",
       [] {
         // A 200 whose result is not success counts as an expired link, just like the 401 above.
         // With a count of 1 the canned answer is used up by this case, and the later ones get the
         // simulator's own replies.
         Sim::answer({{QStringLiteral("path"), QStringLiteral("/desktop/autologin")}, {QStringLiteral("status"), 200},
                      {QStringLiteral("body"), QJsonObject{{QStringLiteral("result"), QStringLiteral("error")}}},
                      {QStringLiteral("count"), 1}});
       },
       QStringLiteral("t"), testenv::simHost(), Kind::linkExpired,
       QStringLiteral("This sign-in link has expired. You are still signed in.")},
      {"body not JSON",
       [] {
         // A body that cannot be parsed says nothing about the link, so this is a failed switch
         // and not an expired link.
         Sim::answer({{QStringLiteral("path"), QStringLiteral("/desktop/autologin")}, {QStringLiteral("status"), 200},
                      {QStringLiteral("body"), QStringLiteral("<html>")}, {QStringLiteral("count"), 1}});
       },
       QStringLiteral("t"), testenv::simHost(), Kind::failedUnchanged, QString()},
      {"the same account", [] {}, QStringLiteral("tok-alice-1"), testenv::simHost(), Kind::alreadySignedIn,
       QStringLiteral("Already signed in as 1001 on %1.").arg(testenv::simHost())},
      {"host fails the check", [] {}, QStringLiteral("tok-bob-1"), QStringLiteral("evil.example/x"), Kind::failedUnchanged,
       QString()},
      {"no tenant there", [] {}, QStringLiteral("tok-bob-1"), QStringLiteral("127.0.0.254"), Kind::failedUnchanged,
       QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before prepare, because the first case sets it and every later one would otherwise be
    // refused for the call.
    calls.inCall = false;
    c.prepare();
    const AccountSwitchOutcome outcome = switchWith(c.token, c.domain);
    EXPECT_EQ(outcome.kind, c.kind);
    if (!c.message.isEmpty()) EXPECT_EQ(outcome.message, c.message);
    if (c.kind == Kind::failedUnchanged) EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("Account switch failed: ")));
    expectAliceUntouched();
  }
  // The refused link was not retried and the token of the call case is still unspent.
  EXPECT_EQ(switchWith(QStringLiteral("tok-bob-1")).kind, Kind::switched);
}

TEST_F(AccountSwitchTest, AnUnusableAnswerSignsOutAndStoresNothingOfTheNewAccount) {
  QJsonObject noCreds = bobAnswer();
  // The result still says success, so the answer passes the check that keeps Alice signed in, and
  // the switch fails only once her sign-out is under way.
  noCreds.remove(QStringLiteral("sip_credentials"));
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/desktop/autologin")}, {QStringLiteral("status"), 200},
               {QStringLiteral("body"), noCreds},
               {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Set-Cookie"), QStringLiteral("TESMO=half; Path=/")}}},
               {QStringLiteral("count"), 1}});
  const AccountSwitchOutcome outcome = switchWith(QStringLiteral("t"));
  EXPECT_EQ(outcome.kind, Kind::failedSignedOut);
  EXPECT_EQ(outcome.message, QStringLiteral("Account switch failed: SIP credentials missing"));
  // Neither a login flag nor a connect follows the clean-up, so no half-made session of the new
  // account reaches SIP.
  EXPECT_EQ(sip.calls, (QStringList{QStringLiteral("disconnect"), QStringLiteral("chat cleared")}));
  for (const QString& key : {"sip_extension", "sip_domain", "first_name", "user_email", "server_version"}) {
    EXPECT_FALSE(prefs().contains(key)) << key;
  }
  // An empty store covers both sides: Alice's password and cookie are gone, and the TESMO=half
  // cookie from the answer was not kept.
  EXPECT_EQ(testenv::credentials()->size(), 0);
}

TEST_F(AccountSwitchTest, AnAnswerWithoutProfileOrSessionIdStillSwitches) {
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/desktop/autologin")}, {QStringLiteral("status"), 200},
               {QStringLiteral("body"), bobAnswer()},
               {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Set-Cookie"), QStringLiteral("TESMO=from-header; Path=/")}}},
               {QStringLiteral("count"), 1}});
  const AccountSwitchOutcome outcome = switchWith(QStringLiteral("t"));
  ASSERT_EQ(outcome.kind, Kind::switched);
  // Alice's first name was stored by her sign-in, so its absence shows that fields missing from
  // the answer are cleared and not inherited from her.
  for (const QString& key : {"first_name", "last_name", "user_email", "user_image", "domain_uuid", "server_version"}) {
    EXPECT_FALSE(prefs().contains(key)) << key;
  }
  // With no session id in the body the cookie comes from the Set-Cookie header, cut down to its
  // name and value: "; Path=/" is dropped.
  EXPECT_EQ(testenv::credentials()->peek(QStringLiteral("tesmo_session_cookie")), QStringLiteral("TESMO=from-header"));
  EXPECT_EQ(prefs().getString(QStringLiteral("sip_extension")), QStringLiteral("1002"));
}

TEST_F(AccountSwitchTest, LinksFromTheServiceAreHandledOneSwitchAtATime) {
  tesmo::DeepLinkService links;
  switcher->attach(&links);
  QSignalSpy finished(switcher.get(), &AccountSwitchController::finished);
  // The 300 ms delay keeps the first switch in progress while the second link arrives.
  Sim::answer({{QStringLiteral("path"), QStringLiteral("/desktop/autologin")}, {QStringLiteral("status"), 200},
               {QStringLiteral("body"), bobAnswer()}, {QStringLiteral("count"), 1}, {QStringLiteral("delayMs"), 300}});
  links.handleLink(QStringLiteral("tesmo://autologin?token=first&domain=") + testenv::simHost());
  links.handleLink(QStringLiteral("tesmo://autologin?token=second&domain=") + testenv::simHost());
  ASSERT_TRUE(testenv::waitUntil([&] { return finished.count() >= 1; }));
  // Gives a queued second switch time to show itself. The count staying at 1, with a single redeem
  // request, means the second link was dropped and not postponed.
  QTest::qWait(200);
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(finished.at(0).at(0).value<AccountSwitchOutcome>().kind, Kind::switched);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/autologin")).size(), 1);
}

}  // namespace
