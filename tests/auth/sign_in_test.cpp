// Sign-in with password, by link and with saved credentials, against the tenant simulator; what
// is stored where; the recent hosts; whose account an answer names.
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/network/tenant_url.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/features/auth/services/auto_login_target.h"
#include "tesmo_desktop/features/auth/services/sign_in_answer.h"
#include "tesmo_desktop/features/auth/services/sign_in_controller.h"
#include "tests/auth/fake_sip_control.h"
#include "tests/support/test_env.h"

namespace {

using testenv::Sim;
using tesmo::SignInController;
using tesmo::SignInOutcome;
using Kind = SignInOutcome::Kind;

// The same preference store the controller writes to, shared by the whole process. What one test
// leaves there is visible to the next, which is why the tests empty it with resetStores() before
// they start.
platform::Preferences& prefs() { return platform::Preferences::instance(); }

// Builds a complete, successful sign-in answer; the tests below make their bad answers by removing
// or replacing one part of it. The SIP user name differs from the extension on purpose ("1001"
// gives "u1001"), so the two cannot be swapped unnoticed. It carries no server version.
QJsonObject answerFor(const QString& extension = QStringLiteral("1001")) {
  return QJsonObject{
      {QStringLiteral("result"), QStringLiteral("success")},
      {QStringLiteral("session_id"), QStringLiteral("scripted-session")},
      {QStringLiteral("user"),
       QJsonObject{{QStringLiteral("user_email"), QStringLiteral("a@x.example")},
                   {QStringLiteral("first_name"), QStringLiteral("Ann")},
                   {QStringLiteral("last_name"), QStringLiteral("Ames")},
                   {QStringLiteral("image"), QStringLiteral("https://x.example/a.png")},
                   {QStringLiteral("domain_uuid"), QStringLiteral("dom-1")}}},
      {QStringLiteral("sip_credentials"),
       QJsonObject{{QStringLiteral("extension"), extension},
                   {QStringLiteral("sip_password"), QStringLiteral("scripted-sip-secret")},
                   {QStringLiteral("sip_username"), QStringLiteral("u") + extension},
                   {QStringLiteral("domain"), testenv::simHost()}}}};
}

// Queues a prepared answer for a path in the simulator. Status and body are independent, so a 500
// can carry a success body, and a plain string can stand where JSON is expected. With the default
// count of 1, each sign-in that is to get a scripted answer needs its own call.
void script(const QString& path, int status, const QJsonValue& body, int count = 1, int delayMs = 0) {
  Sim::answer({{QStringLiteral("path"), path},
               {QStringLiteral("status"), status},
               {QStringLiteral("body"), body},
               {QStringLiteral("count"), count},
               {QStringLiteral("delayMs"), delayMs}});
}

// Gives each test a controller wired to a recording SIP engine and real meet and link services.
// GoogleTest builds a new fixture per test, so sip.calls starts empty, but the preferences, the
// credential store and the simulator outlive it and have to be reset in SetUp().
class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    controller = std::make_unique<SignInController>(&sip, &meet, &links);
  }

  // Nothing of a sign-in is stored: no preference but the given ones, nothing in the store.
  void expectNothingStored(const QStringList& allowedPrefs = {}) {
    // Reports each unexpected key by name. The credential store is only counted, so a value the
    // test itself put there would fail this too; tests that loop over cases must reset the stores
    // between them.
    for (const QString& key : prefs().keys()) EXPECT_TRUE(allowedPrefs.contains(key)) << key;
    EXPECT_EQ(testenv::credentials()->size(), 0);
  }

  testenv::FakeSipControl sip;
  tesmo::MeetService meet;
  tesmo::DeepLinkService links;
  // Declared last so that it is destroyed first: it was given pointers to the three members above,
  // which must outlive it.
  std::unique_ptr<SignInController> controller;
};

TEST_F(SignInTest, PasswordSignInStoresProfileAndSecretsApartAndStartsTheSoftphone) {
  // A cookie of some other tenant is stored; it must not travel with the sign-in.
  testenv::credentials()->put(QStringLiteral("tesmo_session_cookie"), QStringLiteral("TESMO=foreign"));
  // The stored domain matches the host used below, so a check of the domain alone would not tell
  // that the stored cookie is foreign.
  prefs().setString(QStringLiteral("sip_domain"), testenv::simHost());
  Sim::call("POST", QStringLiteral("/__sim/account"),
            {{QStringLiteral("username"), QStringLiteral("alice")}, {QStringLiteral("password"), QStringLiteral("  spaced pass ")}});
  // Started before the sign-in, so that everything logged during it is searched at the end of the
  // test.
  testenv::LogCapture logs;
  QSignalSpy signedIn(controller.get(), &SignInController::signedIn);
  // Read before the sign-in, because the check further down is for a step of exactly one and not
  // for a fixed number.
  const int generation = meet.joinGeneration();

  // Host and user name carry outer spaces that must be trimmed, while the spaces of the password
  // belong to it and must arrive unchanged. The request body and the stored login values are both
  // checked for this.
  const SignInOutcome outcome = testenv::run(
      controller->login(QStringLiteral(" ") + testenv::simHost() + QStringLiteral(" "), QStringLiteral(" alice "),
                        QStringLiteral("  spaced pass ")));
  ASSERT_EQ(outcome.kind, Kind::signedIn) << outcome.message;
  EXPECT_EQ(signedIn.count(), 1);
  EXPECT_FALSE(controller->busy());

  const QJsonArray requests = Sim::requestsTo(QStringLiteral("/desktop/login"), QStringLiteral("POST"));
  // Fatal on a mismatch, since first() on an empty array is not allowed.
  ASSERT_EQ(requests.size(), 1);
  const QJsonObject request = requests.first().toObject();
  EXPECT_FALSE(Sim::hasHeader(request, QStringLiteral("Cookie")));
  EXPECT_EQ(Sim::fields(request), (QStringList{"domain", "username", "password"}));
  const QJsonObject sent = QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
  EXPECT_EQ(sent.value(QStringLiteral("domain")).toString(), testenv::simHost());
  EXPECT_EQ(sent.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
  EXPECT_EQ(sent.value(QStringLiteral("password")).toString(), QStringLiteral("  spaced pass "));

  EXPECT_EQ(prefs().getString(QStringLiteral("user_email")), QStringLiteral("alice@tenant.example"));
  EXPECT_EQ(prefs().getString(QStringLiteral("first_name")), QStringLiteral("Alice"));
  EXPECT_EQ(prefs().getString(QStringLiteral("last_name")), QStringLiteral("Archer"));
  EXPECT_EQ(prefs().getString(QStringLiteral("user_image")), QString());
  EXPECT_EQ(prefs().getString(QStringLiteral("domain_uuid")), QStringLiteral("6f1c2a4e-0d5b-4c1e-9a57-1b2c3d4e5f60"));
  EXPECT_EQ(prefs().getString(QStringLiteral("server_version")), QStringLiteral("5.4.2"));
  EXPECT_EQ(prefs().getString(QStringLiteral("sip_extension")), QStringLiteral("1001"));
  EXPECT_EQ(prefs().getString(QStringLiteral("sip_username")), QStringLiteral("1001"));
  EXPECT_EQ(prefs().getString(QStringLiteral("sip_domain")), testenv::simHost());
  EXPECT_EQ(prefs().getStringList(QStringLiteral("saved_login_hosts")), QStringList{testenv::simHost()});
  // The SIP password belongs in the credential store alone. Extension, user name and domain may
  // stand in the preferences, the secret may not.
  EXPECT_FALSE(prefs().contains(QStringLiteral("sip_password")));

  auto store = testenv::credentials();
  EXPECT_EQ(store->peek(QStringLiteral("sip_password")), QStringLiteral("alice-sip-secret"));
  // peek() gives an optional. A missing cookie becomes an empty string here, so the next line
  // reports it as a failed check instead of reading an absent value.
  const QString cookie = store->peek(QStringLiteral("tesmo_session_cookie")).value_or(QString());
  EXPECT_TRUE(cookie.startsWith(QStringLiteral("TESMO="))) << cookie;
  EXPECT_NE(cookie, QStringLiteral("TESMO=foreign"));
  EXPECT_EQ(store->peek(QStringLiteral("login_host")), testenv::simHost());
  EXPECT_EQ(store->peek(QStringLiteral("login_username")), QStringLiteral("alice"));
  EXPECT_EQ(store->peek(QStringLiteral("login_password")), QStringLiteral("  spaced pass "));

  // The order matters as well as the content: version and signed-in state reach the engine before
  // it is told to connect. The connect entry reads extension, password, user name, domain.
  EXPECT_EQ(sip.calls, (QStringList{QStringLiteral("serverVersion 5.4.2"), QStringLiteral("loggedIn 1"),
                                    QStringLiteral("connect 1001 alice-sip-secret 1001 ") + testenv::simHost()}));
  EXPECT_EQ(meet.joinGeneration(), generation + 1);  // the guest join was dropped
  // No secret reaches the log.
  const QString sessionId = cookie.mid(6);
  // sessionId is the cookie without the six characters of "TESMO=", so the bare id is found too.
  // The password is searched without its outer spaces, which matches it both trimmed and
  // untrimmed.
  EXPECT_TRUE(logs.linesContainingAny({QStringLiteral("spaced pass"), QStringLiteral("alice-sip-secret"), sessionId}).isEmpty());
  // Without a single captured line the check above would pass while proving nothing.
  EXPECT_FALSE(logs.lines().isEmpty());
}

// Nothing is scripted here: the refusal and its text come from the simulator's own account check,
// and the text has to reach the outcome unchanged.
TEST_F(SignInTest, AWrongPasswordShowsTheServersTextAndStoresNothing) {
  const SignInOutcome outcome =
      testenv::run(controller->login(testenv::simHost(), QStringLiteral("alice"), QStringLiteral("wrong")));
  EXPECT_EQ(outcome.kind, Kind::refused);
  EXPECT_EQ(outcome.message, QStringLiteral("Invalid username or password"));
  EXPECT_TRUE(sip.calls.isEmpty());
  expectNothingStored();
}

TEST_F(SignInTest, AnswersAreJudgedByStatusAndResultAndNothingOfAFailureIsStored) {
  // One scripted answer and the outcome it must lead to. An empty message means that the exact
  // text is not compared; for a failure it must still not be empty.
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    Kind kind;
    QString message;
  };
  QJsonObject noCreds = answerFor();
  noCreds.remove(QStringLiteral("sip_credentials"));
  QJsonObject emptyDomain = answerFor();
  // toObject() returns a copy, so the changed credentials must be put back into the answer two
  // lines down, or the case would test an unchanged one.
  QJsonObject creds = emptyDomain.value(QStringLiteral("sip_credentials")).toObject();
  creds[QStringLiteral("domain")] = QString();
  emptyDomain[QStringLiteral("sip_credentials")] = creds;
  QJsonObject badUser = answerFor();
  // A number is an error in a profile field, unlike in the extension, where a later test expects
  // it to be accepted.
  badUser[QStringLiteral("user")] = QJsonObject{{QStringLiteral("first_name"), 7}};
  // Every later address is built from the SIP domain: one that is no bare host signs nobody in
  // (it was stored, and the user was "signed in" but never online).
  QJsonObject urlDomain = answerFor();
  QJsonObject urlCreds = urlDomain.value(QStringLiteral("sip_credentials")).toObject();
  urlCreds[QStringLiteral("domain")] = QStringLiteral("evil.example/x?y#z");
  urlDomain[QStringLiteral("sip_credentials")] = urlCreds;
  // For a password sign-in both parts must agree: 201 and 302 with "success" sign in, while 500
  // with the same body is refused and, having no message of its own, gets a text built from the
  // status. An answer that cannot be read, or lacks usable credentials, is failed and not refused.
  const std::vector<Case> cases{
      {"302 success", 302, answerFor(), Kind::signedIn, {}},
      {"201 success", 201, answerFor(), Kind::signedIn, {}},
      {"200 refused with text", 200,
       QJsonObject{{QStringLiteral("result"), QStringLiteral("error")}, {QStringLiteral("message"), QStringLiteral("Account locked")}},
       Kind::refused, QStringLiteral("Account locked")},
      {"500 success without text", 500, answerFor(), Kind::refused, QStringLiteral("Login failed (500)")},
      {"message not a string", 200,
       QJsonObject{{QStringLiteral("result"), QStringLiteral("error")}, {QStringLiteral("message"), 42}}, Kind::failed,
       QString()},
      {"no SIP credentials", 200, noCreds, Kind::failed, QStringLiteral("SIP credentials missing from response")},
      {"empty SIP domain", 200, emptyDomain, Kind::failed, QStringLiteral("Incomplete SIP credentials from backend")},
      {"user field not a string", 200, badUser, Kind::failed, QString()},
      {"SIP domain that is not a host", 200, urlDomain, Kind::failed, tesmo::SignInAnswer::invalidDomainText()},
      {"not JSON", 200, QStringLiteral("<html>oops</html>"), Kind::failed, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One controller serves all the cases, so stores and recorded calls are cleared each time;
    // otherwise the values of a successful case would make the next failing one look as if it had
    // stored something.
    testenv::resetStores();
    sip.calls.clear();
    script(QStringLiteral("/desktop/login"), c.status, c.body);
    const SignInOutcome outcome =
        testenv::run(controller->login(testenv::simHost(), QStringLiteral("alice"), QStringLiteral("alice-pass")));
    EXPECT_EQ(outcome.kind, c.kind) << outcome.message;
    if (!c.message.isEmpty()) EXPECT_EQ(outcome.message, c.message);
    if (c.kind == Kind::signedIn) {
      EXPECT_EQ(prefs().getString(QStringLiteral("sip_extension")), QStringLiteral("1001"));
      EXPECT_EQ(testenv::credentials()->peek(QStringLiteral("tesmo_session_cookie")), QStringLiteral("TESMO=scripted-session"));
      // Two calls and not the three of the first test, because answerFor() holds no server version
      // to pass on.
      EXPECT_EQ(sip.calls.size(), 2);
    } else {
      EXPECT_FALSE(outcome.message.isEmpty());
      EXPECT_TRUE(sip.calls.isEmpty());
      expectNothingStored();
    }
  }
}

TEST_F(SignInTest, ANumericExtensionIsTakenAsItsDecimalText) {
  QJsonObject body = answerFor();
  QJsonObject creds = body.value(QStringLiteral("sip_credentials")).toObject();
  // Stored as a JSON number, not as text: 1007 must come out as "1007" both in the preferences and
  // in the connect call.
  creds[QStringLiteral("extension")] = 1007;
  body[QStringLiteral("sip_credentials")] = creds;
  script(QStringLiteral("/desktop/login"), 200, body);
  const SignInOutcome outcome =
      testenv::run(controller->login(testenv::simHost(), QStringLiteral("alice"), QStringLiteral("alice-pass")));
  ASSERT_EQ(outcome.kind, Kind::signedIn);
  EXPECT_EQ(prefs().getString(QStringLiteral("sip_extension")), QStringLiteral("1007"));
  EXPECT_TRUE(sip.calls.last().startsWith(QStringLiteral("connect 1007 ")));
}

TEST_F(SignInTest, AHostThatFailsTheCheckIsRefusedBeforeAnyRequest) {
  // Clears the record so that the check for no requests at the end covers only the sign-ins of
  // this test.
  Sim::clearRequests();
  for (const QString& host : {QStringLiteral("https://evil.example/x"), QStringLiteral("evil.example:9999"),
                              QStringLiteral("user@evil.example"), QStringLiteral("   ")}) {
    SCOPED_TRACE(host.toStdString());
    const SignInOutcome outcome = testenv::run(controller->login(host, QStringLiteral("alice"), QStringLiteral("pw")));
    EXPECT_EQ(outcome.kind, Kind::failed);
    // The message is built from the trimmed host, so the entry of three spaces gives the text for
    // an empty host.
    EXPECT_EQ(outcome.message, tesmo::invalidTenantHostMessage(host.trimmed()));
  }
  // A truly empty host is told apart from one of spaces only: the first is an incomplete form, the
  // second a host that failed the check.
  EXPECT_EQ(testenv::run(controller->login(QString(), QStringLiteral("a"), QStringLiteral("b"))).kind, Kind::invalidForm);
  EXPECT_TRUE(Sim::requests().isEmpty());
  expectNothingStored();
}

TEST_F(SignInTest, AutoLoginLinkSignsInWithTheLinksDomainAndEmptyReloginValues) {
  QSignalSpy signedIn(controller.get(), &SignInController::signedIn);
  // Needed before the link is handed over: this test goes through the link service and not through
  // loginWithToken(), so the controller has to be running to take the link up.
  controller->start();
  testenv::LogCapture logs;
  Sim::call("POST", QStringLiteral("/__sim/autologin-token"),
            {{QStringLiteral("token"), QStringLiteral("tok-planted-77")}, {QStringLiteral("username"), QStringLiteral("bob")}});
  links.handleLink(QStringLiteral("tesmo://autologin?token=tok-planted-77&domain=") + testenv::simHost());
  // A link gives the caller nothing to await, so the signal is the only sign that the sign-in has
  // ended.
  ASSERT_TRUE(testenv::waitUntil([&] { return signedIn.count() == 1; }));
  EXPECT_EQ(prefs().getString(QStringLiteral("sip_extension")), QStringLiteral("1002"));
  auto store = testenv::credentials();
  EXPECT_EQ(store->peek(QStringLiteral("login_host")), testenv::simHost());
  // Comparing an optional with an empty string is true only if a value is there. User name and
  // password must thus be stored as empty, not left out.
  EXPECT_EQ(store->peek(QStringLiteral("login_username")), QString());
  EXPECT_EQ(store->peek(QStringLiteral("login_password")), QString());
  const QJsonArray requests = Sim::requestsTo(QStringLiteral("/desktop/autologin"));
  ASSERT_EQ(requests.size(), 1);
  // Only the token is sent. The link's domain decides where the request goes and is not repeated
  // in the body.
  EXPECT_EQ(Sim::fields(requests.first().toObject()), QStringList{QStringLiteral("token")});
  EXPECT_TRUE(logs.linesContainingAny({QStringLiteral("tok-planted-77"), QStringLiteral("bob-sip-secret")}).isEmpty());

  // The token is spent: the same link again does not even reach the tenant.
  links.handleLink(QStringLiteral("tesmo://autologin?token=tok-planted-77&domain=") + testenv::simHost());
  // A request that must not happen has no event to wait for, so the event loop is given a fixed
  // time in which a second one would show up.
  QTest::qWait(100);
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/autologin")).size(), 1);
}

TEST_F(SignInTest, AutoLoginOutcomesFollowTheStatusRule) {
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    Kind kind;
    QString message;
  };
  QJsonObject noCreds = answerFor();
  noCreds.remove(QStringLiteral("sip_credentials"));
  // The rule differs from that of the password sign-in: a 500 with "success" signs in here, but
  // 401 means an expired link even with a success body. A result other than "success" also counts
  // as expired, while missing credentials are a failure with its own prefix.
  const std::vector<Case> cases{
      {"500 success signs in", 500, answerFor(QStringLiteral("1009")), Kind::signedIn, {}},
      {"401 expired", 401, answerFor(), Kind::linkExpired, SignInController::linkExpiredText()},
      {"other result", 200, QJsonObject{{QStringLiteral("result"), QStringLiteral("expired")}}, Kind::linkExpired,
       SignInController::linkExpiredText()},
      {"no credentials", 200, noCreds, Kind::autoLoginFailed,
       QStringLiteral("Auto-login failed: SIP credentials missing from response")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::resetStores();
    script(QStringLiteral("/desktop/autologin"), c.status, c.body);
    const SignInOutcome outcome = testenv::run(controller->loginWithToken(QStringLiteral("t"), testenv::simHost()));
    EXPECT_EQ(outcome.kind, c.kind);
    if (!c.message.isEmpty()) EXPECT_EQ(outcome.message, c.message);
    if (c.kind != Kind::signedIn) expectNothingStored();
  }
  // A host that fails the check gets the same prefix as the other auto-login failures, followed by
  // the text the password sign-in shows for such a host.
  const SignInOutcome badHost = testenv::run(controller->loginWithToken(QStringLiteral("t"), QStringLiteral("a/b")));
  EXPECT_EQ(badHost.kind, Kind::autoLoginFailed);
  EXPECT_EQ(badHost.message, QStringLiteral("Auto-login failed: ") + tesmo::invalidTenantHostMessage(QStringLiteral("a/b")));
}

TEST_F(SignInTest, ASignInThatIsNeverAnsweredEndsAtItsTimeLimitAndStoresNothing) {
  EXPECT_EQ(controller->timeLimitMs(), SignInController::kDefaultTimeLimitMs);
  // 300 ms against answers held back for 600000 ms, so only the time limit can end these sign-ins.
  controller->setTimeLimitMs(300);
  QSignalSpy failed(controller.get(), &SignInController::signInFailed);
  script(QStringLiteral("/desktop/login"), 200, answerFor(), 1, 600000);
  const SignInOutcome byPassword =
      testenv::run(controller->login(testenv::simHost(), QStringLiteral("alice"), QStringLiteral("alice-pass")));
  EXPECT_EQ(byPassword.kind, Kind::timedOut);
  // Must be false again before the second half: a sign-in begun while the controller is busy would
  // be dropped and not time out.
  EXPECT_FALSE(controller->busy());
  script(QStringLiteral("/desktop/autologin"), 200, answerFor(), 1, 600000);
  const SignInOutcome byLink = testenv::run(controller->loginWithToken(QStringLiteral("t"), testenv::simHost()));
  EXPECT_EQ(byLink.kind, Kind::timedOut);
  EXPECT_FALSE(controller->busy());
  EXPECT_EQ(failed.count(), 2);
  EXPECT_TRUE(sip.calls.isEmpty());
  expectNothingStored();
}

TEST_F(SignInTest, ASavedSipDomainThatIsNoHostIsNotUsed) {
  // Everything else a saved sign-in needs is present, so the domain alone can be what stops it.
  for (const QString& key : {QStringLiteral("sip_extension"), QStringLiteral("sip_username")}) prefs().setString(key, QStringLiteral("1001"));
  prefs().setString(QStringLiteral("sip_domain"), QStringLiteral("evil.example/x?y#z"));
  testenv::credentials()->put(QStringLiteral("sip_password"), QStringLiteral("pw"));
  // A controller of its own, created and started after the saved values are in place. The
  // fixture's controller is not started in this test.
  SignInController fresh(&sip, &meet, &links);
  QSignalSpy checked(&fresh, &SignInController::autoLoginChecked);
  QSignalSpy signedIn(&fresh, &SignInController::signedIn);
  fresh.start();
  // The check reports even when it signs nobody in. Waiting for that report first is what gives
  // the zero counts below their meaning.
  ASSERT_TRUE(testenv::waitUntil([&] { return checked.count() == 1; }));
  EXPECT_EQ(signedIn.count(), 0);
  // filter() matches parts of strings, so this rules out "disconnect" entries along with "connect"
  // ones.
  EXPECT_TRUE(sip.calls.filter(QStringLiteral("connect")).isEmpty());
}

TEST_F(SignInTest, ALinkThatArrivesWhileASignInRunsIsDropped) {
  // The delay of 500 ms keeps the first sign-in open while the second is tried.
  script(QStringLiteral("/desktop/login"), 200, answerFor(), 1, 500);
  auto first = controller->login(testenv::simHost(), QStringLiteral("alice"), QStringLiteral("alice-pass"));
  // login() marks the controller busy as soon as it is called, before its result is awaited; the
  // second attempt relies on that.
  EXPECT_TRUE(controller->busy());
  const SignInOutcome second = testenv::run(controller->loginWithToken(QStringLiteral("tok-bob-1"), testenv::simHost()));
  EXPECT_EQ(second.kind, Kind::dropped);
  // The running sign-in is not disturbed by the dropped one and still ends normally.
  EXPECT_EQ(testenv::run(std::move(first)).kind, Kind::signedIn);
  EXPECT_TRUE(Sim::requestsTo(QStringLiteral("/desktop/autologin")).isEmpty());
}

TEST_F(SignInTest, SavedCredentialsSignInWithoutARequestAndTheCheckAlwaysReports) {
  struct Case {
    const char* name;
    bool withPassword;
    QStringList prefsKeys;
    bool signsIn;
  };
  const QStringList all{QStringLiteral("sip_extension"), QStringLiteral("sip_username"), QStringLiteral("sip_domain")};
  // The second and third rows each leave out one of the four values, and either gap must prevent
  // the sign-in.
  const std::vector<Case> cases{
      {"all four", true, all, true},
      {"no SIP password", false, all, false},
      {"no SIP user name", true, {QStringLiteral("sip_extension"), QStringLiteral("sip_domain")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::resetStores();
    Sim::clearRequests();
    sip.calls.clear();
    // The user name is saved as an empty string, the other keys as "1001". A key that is present
    // but empty is enough; in the third row the key is missing altogether, and that is not.
    for (const QString& key : c.prefsKeys) prefs().setString(key, key == QLatin1String("sip_username") ? QString() : QStringLiteral("1001"));
    prefs().setString(QStringLiteral("server_version"), QStringLiteral("5.0"));
    if (c.withPassword) testenv::credentials()->put(QStringLiteral("sip_password"), QStringLiteral("pw"));
    SignInController fresh(&sip, &meet, &links);
    QSignalSpy checked(&fresh, &SignInController::autoLoginChecked);
    QSignalSpy signedIn(&fresh, &SignInController::signedIn);
    fresh.start();
    ASSERT_TRUE(testenv::waitUntil([&] { return checked.count() == 1; }));
    EXPECT_EQ(signedIn.count(), c.signsIn ? 1 : 0);
    // The saved version is passed on first in every case, whether or not a sign-in follows.
    EXPECT_EQ(sip.calls.first(), QStringLiteral("serverVersion 5.0"));
    // The two spaces after "pw" enclose the empty user name: extension 1001, password pw, no name,
    // domain 1001.
    EXPECT_EQ(sip.calls.contains(QStringLiteral("connect 1001 pw  1001")), c.signsIn);  // empty user name counts
    EXPECT_TRUE(Sim::requests().isEmpty());
  }
}

TEST(SavedHostsTest, KeepsTheFiveMostRecentHostsExactlyAsEntered) {
  testenv::resetStores();
  prefs().setStringList(QStringLiteral("saved_login_hosts"),
                        {"h1", "h2", "h3", "h4", "h5", "h6", "h7"});
  // The list of hosts needs none of the three services, so null pointers will do here.
  SignInController controller(nullptr, nullptr, nullptr);
  controller.loadSavedHosts();
  // Loading cuts a longer saved list to its first five entries: h6 and h7 go.
  EXPECT_EQ(controller.savedHosts(), (QStringList{"h1", "h2", "h3", "h4", "h5"}));
  controller.saveHost(QStringLiteral("h4"));
  // A known host moves to the front and is not added twice, so nothing drops out.
  EXPECT_EQ(controller.savedHosts(), (QStringList{"h4", "h1", "h2", "h3", "h5"}));
  controller.saveHost(QStringLiteral("new.example"));
  // A new host makes six, and the last one, h5, falls off.
  EXPECT_EQ(controller.savedHosts(), (QStringList{"new.example", "h4", "h1", "h2", "h3"}));
  controller.saveHost(QStringLiteral("NEW.example"));
  // Hosts that differ only in case are separate entries. The list is now NEW.example, new.example,
  // h4, h1, h2.
  EXPECT_EQ(controller.savedHosts().mid(0, 2), (QStringList{"NEW.example", "new.example"}));
  EXPECT_EQ(prefs().getStringList(QStringLiteral("saved_login_hosts")), controller.savedHosts());
  // Suggestions, by contrast, ignore case: "new" finds both spellings. An empty text offers the
  // whole list.
  EXPECT_EQ(controller.hostSuggestions(QStringLiteral("new")), (QStringList{"NEW.example", "new.example"}));
  EXPECT_EQ(controller.hostSuggestions(QString()).size(), 5);
  controller.removeHost(QStringLiteral("new.example"));
  // Removal goes by exact spelling, so NEW.example stays, and the shorter list is saved at once.
  EXPECT_EQ(prefs().getStringList(QStringLiteral("saved_login_hosts")), (QStringList{"NEW.example", "h4", "h1", "h2"}));
}

TEST(AutoLoginTargetTest, ReadsTheAccountOfAnAnswerAndComparesIt) {
  // Builds the smallest answer that names an account. It takes JSON values and not strings, so
  // that an extension can be given as a number.
  const auto body = [](const QJsonValue& extension, const QJsonValue& domain) {
    return QJsonValue(QJsonObject{{QStringLiteral("sip_credentials"),
                                   QJsonObject{{QStringLiteral("extension"), extension}, {QStringLiteral("domain"), domain}}}});
  };
  const auto target = tesmo::AutoLoginTarget::fromResponse(body(QStringLiteral(" 1001 "), QStringLiteral("Tenant.Example")));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->extension, QStringLiteral("1001"));
  // Outer spaces are ignored on both sides, and the domain is compared without regard to case.
  EXPECT_TRUE(target->isSignedInAs(QStringLiteral(" tenant.EXAMPLE "), QStringLiteral(" 1001")));
  EXPECT_FALSE(target->isSignedInAs(QStringLiteral("tenant.example"), QStringLiteral("1002")));
  // An empty domain or a blank extension matches no account, so a user who is not signed in is not
  // taken for the target.
  EXPECT_FALSE(target->isSignedInAs(QString(), QStringLiteral("1001")));
  EXPECT_FALSE(target->isSignedInAs(QStringLiteral("tenant.example"), QStringLiteral("  ")));
  // A numeric extension names an account as well, as it does in a sign-in answer; an empty one
  // gives no target.
  EXPECT_TRUE(tesmo::AutoLoginTarget::fromResponse(body(1001, QStringLiteral("t"))).has_value());
  EXPECT_FALSE(tesmo::AutoLoginTarget::fromResponse(body(QString(), QStringLiteral("t"))).has_value());
  // An answer without credentials, or one that is no object at all, gives no target.
  EXPECT_FALSE(tesmo::AutoLoginTarget::fromResponse(QJsonObject{{QStringLiteral("result"), QStringLiteral("success")}}).has_value());
  EXPECT_FALSE(tesmo::AutoLoginTarget::fromResponse(QJsonValue(QStringLiteral("x"))).has_value());
}

}  // namespace
