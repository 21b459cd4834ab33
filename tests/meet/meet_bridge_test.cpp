// The meeting-session bridge against the tenant simulator: token exchange, cache and refresh,
// shared and join clients, the join generation and the meeting-live flag. The simulator serves
// the tenant's meeting origin on its REST port, so the tenant host is given with ":8443" here.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/meet/meet_session_credential_provider.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using testenv::Sim;
using tesmo::MeetService;
using tesmo::MeetSessionCredentialProvider;

const QString kPath = QStringLiteral("/meetApi/accessToken");

platform::Preferences& prefs() { return platform::Preferences::instance(); }

QString tenantOrigin() { return testenv::simHost() + QStringLiteral(":8443"); }

void scriptExchange(int status, const QJsonValue& body, int count = 1, int delayMs = 0) {
  Sim::answer({{QStringLiteral("path"), kPath},
               {QStringLiteral("status"), status},
               {QStringLiteral("body"), body},
               {QStringLiteral("count"), count},
               {QStringLiteral("delayMs"), delayMs}});
}

class MeetBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    prefs().setString(QStringLiteral("sip_domain"), tenantOrigin());
    cookie = testenv::credentials()->peek(QStringLiteral("tesmo_session_cookie")).value_or(QString());
    Sim::clearRequests();
  }
  int exchanges() const { return Sim::requestsTo(kPath, QStringLiteral("POST")).size(); }

  qint64 now = 1'000'000'000'000;
  QString cookie;
};

TEST_F(MeetBridgeTest, TokensAreExchangedOnceCachedAndRefreshedThirtySecondsBeforeExpiry) {
  MeetSessionCredentialProvider provider(tenantOrigin(), std::nullopt);
  provider.setClock([this] { return now; });
  testenv::LogCapture logs;
  // Two callers while nothing is cached share one exchange.
  auto first = provider.accessToken();
  auto second = provider.accessToken();
  auto third = provider.accessToken();
  const auto a = testenv::run(std::move(first));
  const auto b = testenv::run(std::move(second));
  const auto b2 = testenv::run(std::move(third));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, b2);
  EXPECT_EQ(exchanges(), 1);
  const QJsonObject request = Sim::requestsTo(kPath).first().toObject();
  EXPECT_EQ(Sim::header(request, QStringLiteral("Cookie")), cookie);
  EXPECT_EQ(Sim::header(request, QStringLiteral("accept")), QStringLiteral("application/json"));
  EXPECT_TRUE(request.value(QStringLiteral("body")).toString().isEmpty());

  now += (3600 - 31) * 1000LL;  // 31 s left: from the cache
  EXPECT_EQ(testenv::run(provider.accessToken()), a);
  EXPECT_EQ(exchanges(), 1);
  now += 2000;  // 29 s left: refreshed
  const auto c = testenv::run(provider.accessToken());
  EXPECT_EQ(exchanges(), 2);
  ASSERT_TRUE(c.has_value());
  EXPECT_NE(c, a);
  EXPECT_NE(testenv::run(provider.accessToken(true)), c);  // forced
  EXPECT_EQ(exchanges(), 3);

  const auto identity = testenv::run(provider.resolveIdentity());
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->displayName, QStringLiteral("Alice Archer"));
  EXPECT_EQ(identity->email, QStringLiteral("alice@tenant.example"));
  EXPECT_TRUE(logs.linesContainingAny({*a, *c, cookie.mid(6)}).isEmpty());
}

TEST_F(MeetBridgeTest, OnlyAWellFormedAnswerGivesAToken) {
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    bool token;
    const char* log = nullptr;
  };
  const auto answer = [](const QJsonValue& result, const QJsonValue& expiresIn, const QJsonValue& token = QStringLiteral("tk")) {
    return QJsonObject{{QStringLiteral("result"), result}, {QStringLiteral("accessToken"), token},
                       {QStringLiteral("expiresIn"), expiresIn}};
  };
  const std::vector<Case> cases{
      {"lifetime as text", 200, answer(true, QStringLiteral("3600")), true},
      {"result as text", 200, answer(QStringLiteral("true"), 3600), false},
      {"zero lifetime", 200, answer(true, 0), false},
      {"lifetime not a number", 200, answer(true, QStringLiteral("soon")), false},
      {"fractional lifetime", 200, answer(true, 1.5), false},
      {"empty token", 200, answer(true, 3600, QString()), false},
      {"numeric token", 200, answer(true, 3600, 12345), true},
      {"server error", 500, answer(true, 3600), false, "MeetService: accessToken exchange failed (HTTP 500)"},
      {"not JSON", 200, QStringLiteral("{oops"), false, "MeetService: accessToken exchange error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeetSessionCredentialProvider provider(tenantOrigin(), std::nullopt);
    // A good token first, so that a failure must also forget it.
    scriptExchange(200, answer(true, 3600), 1);
    ASSERT_TRUE(testenv::run(provider.accessToken()).has_value());
    testenv::LogCapture logs;
    scriptExchange(c.status, c.body);
    const auto token = testenv::run(provider.accessToken(true));
    EXPECT_EQ(token.has_value(), c.token);
    if (c.log) EXPECT_FALSE(logs.linesContainingAny({QString::fromUtf8(c.log)}).isEmpty());
    // A failure forgets the cached token: the next call exchanges again.
    const int before = exchanges();
    testenv::run(provider.accessToken());
    EXPECT_EQ(exchanges(), c.token ? before : before + 1);
  }
  // An identity with neither name nor e-mail does not count.
  scriptExchange(200, QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("accessToken"), QStringLiteral("x")},
                                  {QStringLiteral("expiresIn"), 60},
                                  {QStringLiteral("identity"), QJsonObject{{QStringLiteral("avatarUrl"), QStringLiteral("a")}}}});
  MeetSessionCredentialProvider provider(tenantOrigin(), std::nullopt);
  EXPECT_EQ(testenv::run(provider.accessToken()), QStringLiteral("x"));
  EXPECT_FALSE(testenv::run(provider.resolveIdentity()).has_value());
}

TEST_F(MeetBridgeTest, TheSessionCookieNeverGoesToAnotherHost) {
  // The shared provider of a tenant the user is no longer signed in to.
  MeetSessionCredentialProvider stale(tenantOrigin(), std::nullopt);
  prefs().setString(QStringLiteral("sip_domain"), QStringLiteral("other-tenant.example"));
  EXPECT_FALSE(testenv::run(stale.accessToken()).has_value());
  prefs().remove(QStringLiteral("sip_domain"));
  EXPECT_FALSE(testenv::run(stale.accessToken()).has_value());
  EXPECT_EQ(exchanges(), 0);
  // A disposed provider never gives a token again.
  prefs().setString(QStringLiteral("sip_domain"), tenantOrigin());
  MeetSessionCredentialProvider disposed(tenantOrigin(), std::nullopt);
  ASSERT_TRUE(testenv::run(disposed.accessToken()).has_value());
  disposed.dispose();
  EXPECT_FALSE(testenv::run(disposed.accessToken()).has_value());
  EXPECT_FALSE(testenv::run(disposed.resolveIdentity()).has_value());
}

TEST_F(MeetBridgeTest, TheSharedClientFollowsTheTenantHost) {
  MeetService service;
  QSignalSpy live(&service, &MeetService::meetingLiveChanged);
  const auto client = testenv::run(service.client());
  ASSERT_NE(client, nullptr);
  EXPECT_NE(client->attachmentDelegate(), nullptr);
  EXPECT_EQ(testenv::run(service.client()), client);
  EXPECT_EQ(testenv::run(client->credentials()->accessToken()).has_value(), true);

  // Its requests go to the tenant's control plane with the exchanged token.
  const auto token = testenv::run(client->credentials()->accessToken());
  EXPECT_TRUE(testenv::run(client->activeMeetings()).ok());
  const QJsonArray sent = Sim::requestsTo(QStringLiteral("/meet/api/v1/rooms/active"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(Sim::header(sent.first().toObject(), QStringLiteral("Authorization")), QStringLiteral("Bearer ") + *token);
  EXPECT_FALSE(Sim::hasHeader(sent.first().toObject(), QStringLiteral("Cookie")));

  service.setMeetingLive(true);
  service.setMeetingLive(true);
  EXPECT_EQ(live.count(), 1);

  testenv::LogCapture logs;
  prefs().setString(QStringLiteral("sip_domain"), QStringLiteral("http://remote.example"));
  EXPECT_EQ(testenv::run(service.client()), nullptr);
  EXPECT_TRUE(client->isDisposed());
  EXPECT_TRUE(client->attachmentDelegate()->isDisposed());
  // The meeting-live flag belongs to the rooms: another tenant's client leaves it alone.
  EXPECT_TRUE(service.meetingLive());
  EXPECT_EQ(live.count(), 1);
  EXPECT_TRUE(logs.contains(QStringLiteral(
      "MeetService: invalid control plane URI for \"http://remote.example\": Invalid argument (controlPlaneBaseUri): "
      "must use https outside local development")));

  prefs().setString(QStringLiteral("sip_domain"), QStringLiteral("tenant-b.example"));
  const auto other = testenv::run(service.client());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->config().controlPlaneBaseUri().toString(), QStringLiteral("https://tenant-b.example/meet/api/v1"));
  prefs().remove(QStringLiteral("sip_domain"));
  EXPECT_EQ(testenv::run(service.client()), nullptr);
  testenv::run(service.dispose());
  EXPECT_TRUE(other->isDisposed());
}

TEST_F(MeetBridgeTest, TheSharedClientsExchangeEndsAtItsTimeLimitAndTheNextOneWorks) {
  MeetService service;
  QList<int> limits;
  service.setProviderHook([&limits](MeetSessionCredentialProvider& provider) {
    limits << provider.exchangeTimeoutMs();
    provider.setExchangeTimeoutMs(600);
  });
  const auto client = testenv::run(service.client());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(limits, QList<int>{MeetSessionCredentialProvider::kExchangeTimeoutMs});

  // The tenant takes its time with the first exchange; every caller waits for that one and
  // is released at the limit, with no token.
  scriptExchange(200, QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("accessToken"), QStringLiteral("late")},
                                  {QStringLiteral("expiresIn"), 3600}},
                 1, 20000);
  testenv::LogCapture logs;
  QElapsedTimer timer;
  timer.start();
  auto first = client->credentials()->accessToken();
  auto second = client->credentials()->accessToken();
  EXPECT_FALSE(testenv::run(std::move(first)).has_value());
  EXPECT_FALSE(testenv::run(std::move(second)).has_value());
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(exchanges(), 1);
  EXPECT_TRUE(logs.contains(QStringLiteral("MeetService: accessToken exchange error: timed out after 600 ms")));

  // The next caller starts a new exchange, which the tenant answers.
  const auto token = testenv::run(client->credentials()->accessToken());
  ASSERT_TRUE(token.has_value());
  EXPECT_NE(*token, QStringLiteral("late"));
  EXPECT_EQ(exchanges(), 2);
  testenv::run(service.dispose());
}

TEST_F(MeetBridgeTest, JoinsOnTheOwnTenantAreAuthenticatedAndElsewhereGuests) {
  MeetService service;
  // Another host: a guest, even with a valid session, and no exchange.
  const auto guest = testenv::run(service.joinSession(QStringLiteral("meet.other.example")));
  ASSERT_TRUE(guest.has_value());
  EXPECT_FALSE(guest->identity.has_value());
  EXPECT_FALSE(testenv::run(guest->client->credentials()->accessToken()).has_value());
  EXPECT_EQ(exchanges(), 0);

  const auto own = testenv::run(service.joinSession(tenantOrigin()));
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(guest->client->isDisposed());  // the previous join was dropped (no room held it)
  ASSERT_TRUE(own->identity.has_value());
  EXPECT_EQ(own->identity->displayName, QStringLiteral("Alice Archer"));
  EXPECT_EQ(exchanges(), 1);  // identity and second token came from the cache
  EXPECT_EQ(service.joinClient(), own->client);

  // The server names nobody: the stored profile does.
  prefs().setString(QStringLiteral("first_name"), QStringLiteral("  Ann "));
  prefs().setString(QStringLiteral("last_name"), QString());
  prefs().setString(QStringLiteral("user_email"), QStringLiteral(" ann@x.example "));
  scriptExchange(200, QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("accessToken"), QStringLiteral("x")},
                                  {QStringLiteral("expiresIn"), 60}});
  const auto profiled = testenv::run(service.joinSession(tenantOrigin()));
  ASSERT_TRUE(profiled && profiled->identity);
  EXPECT_EQ(*profiled->identity, (tesmo::meet::MeetUserIdentity{QStringLiteral("Ann"), QStringLiteral("ann@x.example"), QString()}));

  // A failed exchange falls back to a guest client.
  scriptExchange(500, QJsonObject{});
  const auto fallback = testenv::run(service.joinSession(tenantOrigin()));
  ASSERT_TRUE(fallback.has_value());
  EXPECT_FALSE(fallback->identity.has_value());
  EXPECT_FALSE(testenv::run(fallback->client->credentials()->accessToken()).has_value());
  EXPECT_FALSE(fallback->client->isDisposed());

  // No session cookie: a guest without asking.
  Sim::clearRequests();
  testenv::run(platform::CredentialStore::instance().remove(QStringLiteral("tesmo_session_cookie")));
  const auto noSession = testenv::run(service.joinSession(tenantOrigin()));
  ASSERT_TRUE(noSession.has_value());
  EXPECT_FALSE(noSession->identity.has_value());
  EXPECT_EQ(exchanges(), 0);
}

// A room keeps the client it was opened with: neither a later join, nor the end of the page it
// was joined from (or a sign-in), nor the shared client being made or replaced disposes it or
// touches the meeting-live flag; it goes with the last room that holds it.
TEST_F(MeetBridgeTest, ARoomKeepsItsClientUntilTheRoomIsGone) {
  MeetService service;
  const auto join = testenv::run(service.joinSession(tenantOrigin()));
  ASSERT_TRUE(join && join->identity);
  tesmo::MeetRoomOpening opening;
  opening.client = join->client;
  opening.meetingId = QStringLiteral("abc-defg-hij");
  opening.displayName = QStringLiteral("Alice");
  std::unique_ptr<tesmo::meet::MeetRoomState> room = service.createRoom(opening);
  service.setMeetingLive(true);

  // The Meetings tab makes the shared client while the room runs.
  QSignalSpy live(&service, &MeetService::meetingLiveChanged);
  const auto shared = testenv::run(service.client());
  ASSERT_NE(shared, nullptr);
  EXPECT_FALSE(join->client->isDisposed());
  EXPECT_TRUE(service.meetingLive());
  EXPECT_EQ(live.count(), 0);

  // A later join and the end of the guest page let go of the room's client, which keeps working.
  const auto later = testenv::run(service.joinSession(tenantOrigin()));
  ASSERT_TRUE(later.has_value());
  EXPECT_FALSE(join->client->isDisposed());
  testenv::run(service.disposeGuest());
  EXPECT_TRUE(later->client->isDisposed());  // no room held that one
  EXPECT_FALSE(join->client->isDisposed());
  const auto active = testenv::run(join->client->activeMeetings());
  EXPECT_TRUE(active.ok()) << active.errorText().toStdString();

  // Another tenant's shared client replaces this one; a room opened with the old one keeps it.
  std::unique_ptr<tesmo::meet::MeetRoomState> tabRoom = service.createRoom([&] {
    tesmo::MeetRoomOpening o = opening;
    o.client = shared;
    return o;
  }());
  prefs().setString(QStringLiteral("sip_domain"), QStringLiteral("tenant-b.example"));
  const auto other = testenv::run(service.client());
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, shared);
  EXPECT_FALSE(shared->isDisposed());
  EXPECT_TRUE(service.meetingLive());
  tabRoom.reset();
  EXPECT_TRUE(shared->isDisposed());

  // The room goes: its client, the credentials and the delegate made for it go with it.
  EXPECT_FALSE(join->client->isDisposed());
  room.reset();
  EXPECT_TRUE(join->client->isDisposed());
  EXPECT_TRUE(static_cast<MeetSessionCredentialProvider*>(join->client->credentials())->isDisposed());
  EXPECT_TRUE(join->client->attachmentDelegate()->isDisposed());
  EXPECT_FALSE(other->isDisposed());
  testenv::run(service.dispose());
  EXPECT_TRUE(other->isDisposed());
  EXPECT_FALSE(service.meetingLive());
}

TEST_F(MeetBridgeTest, ANewerJoinTakesOverAnOlderOneStillExchanging) {
  MeetService service;
  scriptExchange(200,
                 QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("accessToken"), QStringLiteral("slow")},
                             {QStringLiteral("expiresIn"), 60}},
                 1, 400);
  auto older = service.joinSession(tenantOrigin());
  ASSERT_TRUE(testenv::waitUntil([&] { return exchanges() == 1; }));
  const auto newer = testenv::run(service.joinSession(tenantOrigin()));
  ASSERT_TRUE(newer.has_value());
  EXPECT_EQ(testenv::run(std::move(older)), std::nullopt);
  EXPECT_EQ(service.joinClient(), newer->client);
  EXPECT_FALSE(newer->client->isDisposed());

  // disposeGuest also makes a running join give up.
  scriptExchange(200,
                 QJsonObject{{QStringLiteral("result"), true}, {QStringLiteral("accessToken"), QStringLiteral("slow")},
                             {QStringLiteral("expiresIn"), 60}},
                 1, 300);
  auto cancelled = service.joinSession(tenantOrigin());
  testenv::run(service.disposeGuest());
  EXPECT_EQ(testenv::run(std::move(cancelled)), std::nullopt);
  EXPECT_EQ(service.joinClient(), nullptr);
}

TEST_F(MeetBridgeTest, AJoinClientStopsGivingTokensOnceTheSessionChanged) {
  MeetService service;
  const auto join = testenv::run(service.joinSession(tenantOrigin()));
  ASSERT_TRUE(join && join->identity);
  auto* credentials = join->client->credentials();
  ASSERT_TRUE(testenv::run(credentials->accessToken()).has_value());
  // Signed in again: a new cookie.
  testenv::signInToSim();
  prefs().setString(QStringLiteral("sip_domain"), tenantOrigin());
  Sim::clearRequests();
  EXPECT_FALSE(testenv::run(credentials->accessToken()).has_value());
  EXPECT_FALSE(testenv::run(credentials->accessToken(true)).has_value());
  EXPECT_EQ(exchanges(), 0);

  service.setMeetingLive(true);
  testenv::run(service.dispose());
  EXPECT_FALSE(service.meetingLive());
  EXPECT_TRUE(join->client->isDisposed());
}

}  // namespace
