// The meeting control-plane client against the tenant simulator over TLS: each endpoint's
// request (method, path, headers, body) and the mapping of its answer, the host and guest
// roads through rooms and the waiting room, policy and media requests, history, the retry
// after 401, the failure table and the transport limits.
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/tesmo_meet_client.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;
using testenv::Sim;

// The tests run client coroutines to their end with testenv::run and then read back what the
// simulator recorded, so both the mapped answer and the request as sent are checked. SetUp resets
// the simulator and gives alice a client with a provider; guests get clients of their own without
// one, and their tokens come from a join request. A guest's participant id is read from the
// simulator's rooms while the guest still waits, so asking has to come before admitting. Requests
// add up in the simulator until clearRequests, so a count covers what has been sent since the last
// clearing. A failed answer also reaches the client's events signal, which signal spies count.
const QString kApi = QStringLiteral("/meet/api/v1/");

// Hands out provider tokens in order: the current one, the next one on a forced refresh.
// Tokens starting with "stale" are unknown to the control plane.
class SimProvider : public MeetCredentialProvider {
 public:
  // Building a provider already calls the simulator: it registers each token that does not start
  // with "stale" for the user, and so has to follow Sim::reset, as in SetUp. The loop reads
  // tokens_ and not the parameter, which has been moved from by then. A test for a refused token
  // needs no other setup than the prefix in its name.
  SimProvider(const QString& username, QStringList tokens) : tokens_(std::move(tokens)) {
    for (const QString& t : tokens_) {
      if (!t.startsWith(QLatin1String("stale"))) {
        Sim::call("POST", QStringLiteral("/__sim/meet/provider-token"),
                  {{QStringLiteral("username"), username}, {QStringLiteral("token"), t}});
      }
    }
  }
  // Returns the token at the current position and notes how it was asked for. The list must hold
  // at least one token, since at() has no answer for an empty one. A refreshed token stays
  // current: a later call without force returns it again.
  QCoro::Task<std::optional<QString>> accessToken(bool forceRefresh) override {
    calls.append(forceRefresh);
    // The position moves only on a forced refresh and stops at the last token. With {stale-1,
    // tk-fresh}, an ordinary call gives stale-1, a forced one moves 0 to 1 and gives tk-fresh, and
    // another forced one gives tk-fresh again.
    if (forceRefresh && index_ + 1 < tokens_.size()) ++index_;
    co_return std::optional<QString>(tokens_.at(index_));
  }
  // One entry per call in order, true for a forced refresh. {false, true} therefore reads as one
  // ordinary request for a token followed by one refresh, and an empty list as a provider that was
  // not asked.
  QList<bool> calls;

 private:
  QStringList tokens_;
  qsizetype index_ = 0;
};

// Without a provider this is a guest's client, which has no token of its own. The port picks the
// simulator's endpoint: 8443 is the normal one, and TransportLimits passes 8444 to meet a
// certificate that the client does not trust.
std::shared_ptr<TesmoMeetClient> clientFor(std::shared_ptr<MeetCredentialProvider> provider = {}, int port = 8443) {
  const auto config = TesmoMeetConfig::create(QUrl(QStringLiteral("https://%1:%2/meet/api/v1").arg(testenv::simHost()).arg(port)));
  return std::make_shared<TesmoMeetClient>(std::get<TesmoMeetConfig>(config), std::move(provider));
}

// The one recorded request to the API path (fails the test when there is not exactly one).
QJsonObject onlyRequest(const QString& path, const QString& method) {
  // The count runs from the last Sim::clearRequests, or from SetUp. Once a test has sent a second
  // request with the same path and method it has to clear the record first or use Sim::requestsTo.
  const QJsonArray requests = Sim::requestsTo(kApi + path, method);
  // EXPECT and not ASSERT, because GoogleTest's fatal checks work only in functions that return
  // void. The test therefore goes on after a wrong count, and the empty object returned for no
  // request makes the caller's own checks fail without a crash.
  EXPECT_EQ(requests.size(), 1) << method << " " << path;
  return requests.isEmpty() ? QJsonObject() : requests.first().toObject();
}

// The simulator records the body as text, which is parsed again here so that key order and spacing
// do not matter in comparisons. An absent body, an empty one and "{}" all come out as the same
// empty object, as does text that is no JSON object.
QJsonObject bodyOf(const QJsonObject& request) {
  return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
}

QString queryOf(const QJsonObject& request) { return request.value(QStringLiteral("query")).toString(); }

// The cache buster: "_tesmoMeet" with the time in whole microseconds.
bool hasCacheBuster(const QJsonObject& request) {
  // QUrlQuery wants the query without its leading question mark, so the first character is
  // dropped. An empty query stays empty, its value cannot be read as a number, and the function
  // returns false.
  const QUrlQuery query(queryOf(request).mid(1));
  const QString value = query.queryItemValue(QStringLiteral("_tesmoMeet"));
  bool ok = false;
  const qint64 micros = value.toLongLong(&ok);
  // The test's clock is read in whole milliseconds and can lag behind the client's microseconds by
  // up to 999. If the client writes 123456 and the test reads 123 ms in the same millisecond, now
  // is 123000, and the allowance of 1000 lets 123456 pass. On the other side a value may be up to
  // ten minutes old.
  const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
  return ok && micros > now - 600'000'000 && micros <= now + 1000;
}

// Unwraps a result and records a test failure with its error text when there is none. The test
// then goes on with a default T, so T must be default constructible, and a list from here needs an
// ASSERT on its size before it is indexed. Calling it and dropping the value still checks that the
// request succeeded.
template <typename T>
T valueOf(const MeetResult<T>& result) {
  EXPECT_TRUE(result.ok()) << result.errorText();
  return result.ok() ? result.value() : T();
}

// A spy holds one list of arguments per emission, and the event is the first argument. Events of
// other kinds are passed over, so this can be lower than spy.count(); tests that want no event of
// any kind use the count itself.
int failureEvents(const QSignalSpy& spy) {
  int n = 0;
  for (const auto& args : spy) {
    if (args.at(0).value<MeetEvent>().kind == MeetEventKind::failure) ++n;
  }
  return n;
}

// host and hostApi work on the same client, so a spy on host also sees the failures of calls made
// through hostApi. Guests have separate clients, and their failures do not show up there.
class MeetClientTest : public ::testing::Test {
 protected:
  // The order matters: the simulator is reset before the provider registers tk-alice in it, and
  // the client exists before the service is made from it. Clearing the record before the
  // registration does no harm, as that call goes to a /__sim path and the tests count requests
  // under the API path.
  void SetUp() override {
    Sim::reset();
    Sim::clearRequests();
    alice = std::make_shared<SimProvider>(QStringLiteral("alice"), QStringList{QStringLiteral("tk-alice")});
    host = clientFor(alice);
    hostApi.emplace(MeetApiService::forClient(host));
  }

  // A started meeting of alice's.
  QString startMeeting(std::optional<MeetMediaPolicy> policy = std::nullopt) {
    // Leaves one POST to rooms and one to the meeting's token path in the record. A test that
    // wants to count requests on these paths has to clear the record after this call.
    const CreatedMeeting created =
        valueOf(testenv::run(host->createRoom(QStringLiteral("Standup"), QStringLiteral("instant"), {}, policy)));
    // Asking for the host's token is what starts the meeting; the token itself is not needed here.
    // In the test of the active list a meeting that was created without this step does not appear.
    valueOf(testenv::run(host->hostToken(created.meetingId)));
    return created.meetingId;
  }

  // What a test needs to act as a guest and on a guest: the token goes with the guest's own calls,
  // while the host's calls name the guest by participantId.
  struct Guest {
    std::shared_ptr<TesmoMeetClient> client;
    QString token;
    QString participantId;
  };
  // A guest (no credentials) that asked to join.
  Guest askToJoin(const QString& meetingId, const QString& name) {
    Guest g;
    g.client = clientFor();
    g.token = valueOf(testenv::run(g.client->requestJoin(meetingId, name, name.toLower() + QStringLiteral("@guest.example")))).guestToken;
    // The id is taken from the simulator's own list of rooms and not through the API, so no read
    // of the waiting list is recorded that a test would then have to discount.
    for (const QJsonValue& room : Sim::callList("GET", QStringLiteral("/__sim/meet/rooms"))) {
      for (const QJsonValue& w : room.toObject().value(QStringLiteral("waiting")).toArray()) {
        // The match is by name over all rooms, and a later match replaces an earlier one. Names of
        // waiting guests must therefore differ within a test. When nobody matches, the id stays
        // empty.
        if (w.toObject().value(QStringLiteral("name")).toString() == name) g.participantId = w.toObject().value(QStringLiteral("participantId")).toString();
      }
    }
    return g;
  }
  // A guest admitted and in the room.
  Guest admittedGuest(const QString& meetingId, const QString& name) {
    // The three steps depend on their order: admitting needs the id that askToJoin found, and the
    // guest's token request answers notAdmitted until the host has decided. The media token is
    // dropped here, so a test that needs it asks again.
    Guest g = askToJoin(meetingId, name);
    valueOf(testenv::run(host->admit(meetingId, g.participantId, true)));
    valueOf(testenv::run(g.client->guestToken(meetingId, g.token)));
    return g;
  }

  // Kept beside the client so that a test can see how often, and in which way, the client asked
  // for a token.
  std::shared_ptr<SimProvider> alice;
  std::shared_ptr<TesmoMeetClient> host;
  std::optional<MeetApiService> hostApi;
};

TEST_F(MeetClientTest, PublicReadsGoWithoutCredentialsAndBypassCaches) {
  const MeetCapabilities caps = valueOf(testenv::run(host->capabilities()));
  EXPECT_TRUE(caps.isCompatibleV1());
  EXPECT_TRUE(caps.supports(QStringLiteral("meetingSummary")));
  const QJsonObject request = onlyRequest(QStringLiteral("capabilities"), QStringLiteral("GET"));
  EXPECT_FALSE(Sim::hasHeader(request, QStringLiteral("authorization")));  // even with a provider
  EXPECT_EQ(Sim::header(request, QStringLiteral("accept")), QStringLiteral("application/json"));
  EXPECT_EQ(Sim::header(request, QStringLiteral("content-type")), QStringLiteral("application/json"));
  EXPECT_EQ(Sim::header(request, QStringLiteral("cache-control")), QStringLiteral("no-cache, no-store"));
  EXPECT_EQ(Sim::header(request, QStringLiteral("pragma")), QStringLiteral("no-cache"));
  EXPECT_TRUE(hasCacheBuster(request)) << queryOf(request);
  // This says more than the missing header does: a provider that has no token also leads to a
  // request without the header, but is still asked. Here the client does not ask at all.
  EXPECT_TRUE(alice->calls.isEmpty());

  // A webinar that has not started: its lobby, and the lobby images at the built addresses.
  const RoomLookup webinar = valueOf(testenv::run(hostApi->lookupRoom(QStringLiteral("q3-review-webinar"))));
  EXPECT_TRUE(webinar.awaitingHost());
  EXPECT_FALSE(webinar.joinable());
  EXPECT_EQ(webinar.title, QStringLiteral("Q3 review webinar"));
  EXPECT_TRUE(webinar.serverTime.has_value());
  ASSERT_TRUE(webinar.lobby);
  EXPECT_EQ(webinar.lobby->presenterName, QStringLiteral("Bob Baker"));
  EXPECT_EQ(webinar.lobby->startsAtOffsetMinutes, 120);
  // The start is compared as a moment in UTC, with the offset kept apart from it. At 120 minutes,
  // 13:00 UTC is 15:00 on the clock at that offset.
  EXPECT_EQ(webinar.lobby->startsAt, QDateTime(QDate(2031, 9, 30), QTime(13, 0), Qt::UTC));
  EXPECT_EQ(webinar.lobby->socials.size(), 1);  // the ftp link is left out
  // Both are dereferenced or needed below, so the test stops here when one is missing.
  ASSERT_TRUE(webinar.lobby->photo && webinar.lobby->banner);
  EXPECT_TRUE(hasCacheBuster(onlyRequest(QStringLiteral("rooms/q3-review-webinar"), QStringLiteral("GET"))));
  QNetworkAccessManager nam;
  // The address is built from the room and the picture's hash and is fetched with a plain network
  // manager, so it has to work without anything the client would add. The bytes received must hash
  // to the same value the address was built from.
  const QUrl photo = hostApi->lobbyPhotoUri(QStringLiteral("q3-review-webinar"), webinar.lobby->photo->sha256);
  QNetworkReply* reply = nam.get(QNetworkRequest(photo));
  testenv::run(qCoro(reply).waitForFinished());
  EXPECT_EQ(QCryptographicHash::hash(reply->readAll(), QCryptographicHash::Sha256).toHex(), webinar.lobby->photo->sha256.toLatin1());
  reply->deleteLater();

  // An unknown room is an answer and not a failure: valueOf accepts it, and exists tells the
  // caller.
  const RoomLookup missing = valueOf(testenv::run(hostApi->lookupRoom(QStringLiteral("no such/room"))));
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(missing.joinable());
  // The name must go out as a single path segment. Unescaped, the slash in "no such/room" would
  // split it in two and ask for something else.
  EXPECT_EQ(Sim::requestsTo(kApi + QStringLiteral("rooms/no%20such%2Froom"), QStringLiteral("GET")).size(), 1);
}

TEST_F(MeetClientTest, HostCreatesStartsListsAndEndsAMeeting) {
  MeetMediaPolicy policy;
  policy.cameraLocked = true;
  policy.joinRequestSoundRepeats = 2;
  // The spaces around the title and the reference are there to be trimmed: "  Board  " goes out as
  // "Board" and " cal-42 " as "cal-42", as the check of the body below shows.
  const CreatedMeeting created = valueOf(testenv::run(
      hostApi->createRoom(QStringLiteral("  Board  "), QStringLiteral("scheduled"), QStringLiteral(" cal-42 "), policy)));
  EXPECT_FALSE(created.meetingId.isEmpty());
  EXPECT_TRUE(created.joinUrl.endsWith(QStringLiteral("/meet/m/") + created.meetingId));
  const QJsonObject create = onlyRequest(QStringLiteral("rooms"), QStringLiteral("POST"));
  EXPECT_EQ(Sim::header(create, QStringLiteral("authorization")), QStringLiteral("Bearer tk-alice"));
  EXPECT_EQ(Sim::header(create, QStringLiteral("content-type")), QStringLiteral("application/json; charset=utf-8"));
  EXPECT_FALSE(Sim::hasHeader(create, QStringLiteral("cache-control")));
  EXPECT_TRUE(queryOf(create).isEmpty());
  EXPECT_EQ(bodyOf(create), (QJsonObject{{"meetType", "scheduled"}, {"title", "Board"}, {"externalReference", "cal-42"},
                                          {"policy", policy.toPatch()}}));
  // A blank title and no policy: neither is sent.
  valueOf(testenv::run(hostApi->createRoom(QStringLiteral("   "), QStringLiteral("instant"), std::nullopt, std::nullopt)));
  // This is the second POST to the path, so the last one is taken; onlyRequest would fail on the
  // count. The absent reference leaves no key behind either.
  EXPECT_EQ(bodyOf(Sim::requestsTo(kApi + QStringLiteral("rooms"), QStringLiteral("POST")).last().toObject()),
            (QJsonObject{{"meetType", "instant"}}));

  // The host's media credentials: a LiveKit token signed with the simulator's key.
  const MeetToken token = valueOf(testenv::run(hostApi->hostToken(created.meetingId)));
  EXPECT_TRUE(Sim::header(onlyRequest(QStringLiteral("rooms/") + created.meetingId + QStringLiteral("/token"), QStringLiteral("POST")),
                          QStringLiteral("authorization")) == QStringLiteral("Bearer tk-alice"));
  const QJsonObject settings = Sim::call("GET", QStringLiteral("/__sim/meet/settings"));
  EXPECT_EQ(token.serverUrl, settings.value(QStringLiteral("mediaUrl")).toString());
  EXPECT_TRUE(token.serverUrl.startsWith(QStringLiteral("wss://")));
  const QStringList parts = token.token.split(QLatin1Char('.'));
  // Guards the access to the three parts below: header, claims and signature.
  ASSERT_EQ(parts.size(), 3);
  // A JWT is signed over its first two parts as they stand, still encoded and joined by the dot,
  // so nothing is decoded before the hash. The result is compared in the URL form of Base64
  // without padding, because that is how the third part is written.
  const QByteArray signature = QMessageAuthenticationCode::hash(
      (parts.at(0) + QLatin1Char('.') + parts.at(1)).toLatin1(), settings.value(QStringLiteral("apiSecret")).toString().toUtf8(),
      QCryptographicHash::Sha256);
  EXPECT_EQ(signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals), parts.at(2).toLatin1());
  const QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding)).object();
  EXPECT_EQ(claims.value(QStringLiteral("iss")).toString(), settings.value(QStringLiteral("apiKey")).toString());
  EXPECT_EQ(claims.value(QStringLiteral("sub")).toString(), token.participantId);
  EXPECT_EQ(claims.value(QStringLiteral("name")).toString(), QStringLiteral("Alice Archer"));
  EXPECT_EQ(claims.value(QStringLiteral("video")).toObject().value(QStringLiteral("room")).toString(), created.meetingId);
  EXPECT_TRUE(claims.value(QStringLiteral("video")).toObject().value(QStringLiteral("roomAdmin")).toBool());
  EXPECT_TRUE(token.reviewToken.has_value());
  ASSERT_TRUE(token.policy);
  // The policy given at creation comes back with the media credentials, so the host's client knows
  // it without reading the policy separately.
  EXPECT_TRUE(token.policy->cameraLocked);
  EXPECT_EQ(token.policy->joinRequestSoundRepeats, 2);
  EXPECT_EQ(token.mediaLocks, MeetMediaLocks());  // the host is never locked

  const QList<ActiveMeeting> active = valueOf(testenv::run(hostApi->activeMeetings()));
  // Two meetings exist by now, but the one without a title was never started by a token request,
  // so the list holds only "Board".
  ASSERT_EQ(active.size(), 1);
  EXPECT_EQ(active.first().meetingId, created.meetingId);
  EXPECT_EQ(active.first().meetingCode, created.meetingId);
  EXPECT_EQ(active.first().title, QStringLiteral("Board"));
  // The host counts as present from the token request on; this test makes no media connection.
  EXPECT_EQ(active.first().participantCount, 1);
  EXPECT_TRUE(active.first().hostPresent);
  EXPECT_TRUE(active.first().startedAt.has_value());
  EXPECT_TRUE(queryOf(onlyRequest(QStringLiteral("rooms/active"), QStringLiteral("GET"))).isEmpty());  // no buster here

  // The lookup has to be checked on both sides of the end: joinable before it, and afterwards
  // still found but with the status ended and no longer joinable.
  EXPECT_TRUE(valueOf(testenv::run(hostApi->lookupRoom(created.meetingId))).joinable());
  EXPECT_TRUE(testenv::run(hostApi->endMeeting(created.meetingId)).ok());
  EXPECT_EQ(bodyOf(onlyRequest(QStringLiteral("rooms/") + created.meetingId + QStringLiteral("/end"), QStringLiteral("POST"))), QJsonObject());
  const RoomLookup ended = valueOf(testenv::run(hostApi->lookupRoom(created.meetingId)));
  EXPECT_EQ(ended.status, QStringLiteral("ended"));
  EXPECT_FALSE(ended.joinable());
  EXPECT_TRUE(valueOf(testenv::run(hostApi->activeMeetings())).isEmpty());
  const auto history = valueOf(testenv::run(hostApi->collaborationHistory()));
  ASSERT_FALSE(history.isEmpty());
  // The simulator has entries of its own from the start, as the history test shows, so standing
  // first means that the meeting just ended comes before them.
  EXPECT_EQ(history.first().meetingId, created.meetingId);
  EXPECT_EQ(history.first().title, QStringLiteral("Board"));
}

TEST_F(MeetClientTest, GuestsWaitAreAdmittedDeclinedCancelledAndModerated) {
  const QString meeting = startMeeting();
  // Set up before the first guest and read at the very end, so it covers all host calls of the
  // test. What fails on a guest's client is counted by that client's own spy.
  QSignalSpy hostEvents(host.get(), &TesmoMeetClient::events);

  Guest gina = askToJoin(meeting, QStringLiteral("Gina"));
  const QJsonObject join = onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/join-request"), QStringLiteral("POST"));
  EXPECT_FALSE(Sim::hasHeader(join, QStringLiteral("authorization")));  // a guest's client has no token
  EXPECT_EQ(bodyOf(join), (QJsonObject{{"displayName", "Gina"}, {"email", "gina@guest.example"}}));

  // Still waiting: notAdmitted, after one event on the guest's client.
  QSignalSpy ginaEvents(gina.client.get(), &TesmoMeetClient::events);
  const auto waiting = testenv::run(gina.client->guestToken(meeting, gina.token));
  // failure() is null for any result that is not a failure, so the pointer has to be checked with
  // an ASSERT before it is followed.
  ASSERT_NE(waiting.failure(), nullptr);
  EXPECT_EQ(waiting.failure()->code, MeetFailureCode::notAdmitted);
  EXPECT_EQ(failureEvents(ginaEvents), 1);
  // The token that came with the join request travels as the bearer token, though this client has
  // no provider. The first entry is Gina's poll; she asks on the same path again once admitted.
  const QJsonObject poll = Sim::requestsTo(kApi + QStringLiteral("rooms/") + meeting + QStringLiteral("/guest-token")).first().toObject();
  EXPECT_EQ(Sim::header(poll, QStringLiteral("authorization")), QStringLiteral("Bearer ") + gina.token);

  // This kind of authorisation holds a name and no token: the header checked below carries the
  // token from the client's provider.
  const QList<WaitingGuest> list = valueOf(testenv::run(hostApi->waitingList(MeetBearerHostAuth{QStringLiteral("Alice")}, meeting)));
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.first().participantId, gina.participantId);
  EXPECT_EQ(list.first().name, QStringLiteral("Gina"));
  EXPECT_EQ(list.first().email, QStringLiteral("gina@guest.example"));
  const QJsonObject listRequest = onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/waiting"), QStringLiteral("GET"));
  EXPECT_EQ(Sim::header(listRequest, QStringLiteral("authorization")), QStringLiteral("Bearer tk-alice"));
  EXPECT_TRUE(queryOf(listRequest).isEmpty());  // the provider's read carries no buster

  const AdmissionOutcome admitted = valueOf(testenv::run(hostApi->admit(MeetBearerHostAuth{}, meeting, gina.participantId, true)));
  EXPECT_TRUE(admitted.applied);
  EXPECT_TRUE(admitted.isAdmitted());
  // The body has to be checked before the next call, which posts a second decision to the same
  // path and would break the count of one.
  EXPECT_EQ(bodyOf(onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/admit"), QStringLiteral("POST"))),
            (QJsonObject{{"participantId", gina.participantId}, {"decision", "admitted"}}));
  // The first decision stands. This call asks to decline, yet the outcome says that nothing was
  // applied and that the guest is still admitted. A caller must go by the outcome and not by what
  // it asked for.
  const AdmissionOutcome again = valueOf(testenv::run(hostApi->admit(MeetBearerHostAuth{}, meeting, gina.participantId, false)));
  EXPECT_FALSE(again.applied);
  EXPECT_TRUE(again.isAdmitted());
  const MeetToken ginaToken = valueOf(testenv::run(gina.client->guestToken(meeting, gina.token)));
  EXPECT_EQ(ginaToken.participantId, gina.participantId);
  EXPECT_TRUE(ginaToken.reviewToken.has_value());

  Guest dan = askToJoin(meeting, QStringLiteral("Dan"));
  valueOf(testenv::run(hostApi->admit(MeetBearerHostAuth{}, meeting, dan.participantId, false)));
  // The same call as the poll of a waiting guest, with a code of its own: declined is final, while
  // notAdmitted means that the host has not decided yet.
  const auto declined = testenv::run(dan.client->guestToken(meeting, dan.token));
  ASSERT_NE(declined.failure(), nullptr);
  EXPECT_EQ(declined.failure()->code, MeetFailureCode::declined);

  Guest carl = askToJoin(meeting, QStringLiteral("Carl"));
  // The call runs on the host's client, which has alice's provider, but the token passed in wins:
  // the recorded header carries Carl's token.
  EXPECT_TRUE(testenv::run(hostApi->cancelJoin(meeting, carl.token)).ok());
  EXPECT_EQ(Sim::header(onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/cancel-join"), QStringLiteral("POST")),
                        QStringLiteral("authorization")),
            QStringLiteral("Bearer ") + carl.token);
  // Empty for three different reasons: Gina was admitted, Dan declined, and Carl withdrew.
  EXPECT_TRUE(valueOf(testenv::run(hostApi->waitingList(MeetBearerHostAuth{}, meeting))).isEmpty());

  // Gina becomes co-host and moderates with her guest token: the waiting list as an object.
  EXPECT_TRUE(testenv::run(hostApi->setParticipantRole(meeting, gina.participantId, MeetParticipantRole::cohost)).ok());
  EXPECT_EQ(bodyOf(onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/role"), QStringLiteral("POST"))),
            (QJsonObject{{"participantId", gina.participantId}, {"role", "cohost"}}));
  Guest erin = askToJoin(meeting, QStringLiteral("Erin"));
  Guest fay = askToJoin(meeting, QStringLiteral("Fay"));
  // The host has already read the waiting list and sent decisions on the same paths. Without this
  // clearing, the checks for a single request below would count those too.
  Sim::clearRequests();
  const MeetApiService ginaApi = MeetApiService::forClient(gina.client);
  const GuestMeetModeratorAuth ginaAuth{gina.token, QStringLiteral("Gina")};
  const QList<WaitingGuest> seenByGina = valueOf(testenv::run(ginaApi.waitingList(ginaAuth, meeting)));
  ASSERT_EQ(seenByGina.size(), 2);
  EXPECT_EQ(seenByGina.at(0).participantId, erin.participantId);  // sorted by request time
  EXPECT_EQ(seenByGina.at(1).participantId, fay.participantId);
  const QJsonObject guestRead = onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/waiting"), QStringLiteral("GET"));
  EXPECT_EQ(Sim::header(guestRead, QStringLiteral("authorization")), QStringLiteral("Bearer ") + gina.token);
  // The same path as the host's read above, but with a token passed by the caller, and this time
  // with the cache buster.
  EXPECT_TRUE(hasCacheBuster(guestRead));
  EXPECT_TRUE(valueOf(testenv::run(ginaApi.admit(ginaAuth, meeting, erin.participantId, true))).isAdmitted());
  EXPECT_EQ(Sim::header(onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/admit"), QStringLiteral("POST")),
                        QStringLiteral("authorization")),
            QStringLiteral("Bearer ") + gina.token);

  // Removing Dan, who never joined, fails; removing Gina works, and then her token no longer does.
  const auto kickMissing = testenv::run(hostApi->kick(MeetBearerHostAuth{}, meeting, dan.participantId));
  ASSERT_NE(kickMissing.failure(), nullptr);
  EXPECT_EQ(kickMissing.failure()->code, MeetFailureCode::notFound);
  EXPECT_TRUE(testenv::run(hostApi->kick(MeetBearerHostAuth{}, meeting, gina.participantId)).ok());
  // A removed participant's token is refused although nobody changed it on the client. The failure
  // arises on Gina's client, so it does not add to the host's events.
  const auto afterKick = testenv::run(ginaApi.waitingList(ginaAuth, meeting));
  ASSERT_NE(afterKick.failure(), nullptr);
  EXPECT_EQ(afterKick.failure()->code, MeetFailureCode::unauthorized);
  EXPECT_EQ(failureEvents(hostEvents), 1);  // the failed kick, nothing else
}

TEST_F(MeetClientTest, BothWaitingListShapesAreReadWithTheProvidersToken) {
  const QString meeting = startMeeting();
  const Guest a = askToJoin(meeting, QStringLiteral("Ann"));
  const Guest b = askToJoin(meeting, QStringLiteral("Ben"));
  const Guest c = askToJoin(meeting, QStringLiteral("Cat"));
  // The same three guests are read under each shape, so both answers must give the same ids in the
  // same order, the order in which they asked. The trace names the shape when a check fails.
  for (const char* shape : {"array", "object"}) {
    SCOPED_TRACE(shape);
    Sim::call("POST", QStringLiteral("/__sim/meet/waiting-shape"), {{QStringLiteral("shape"), QString::fromUtf8(shape)}});
    const QList<WaitingGuest> list = valueOf(testenv::run(host->waitingList(meeting)));
    QStringList ids;
    for (const auto& g : list) ids << g.participantId;
    EXPECT_EQ(ids, (QStringList{a.participantId, b.participantId, c.participantId}));
  }
}

TEST_F(MeetClientTest, PolicyIsReadUpdatedClampedAndGuardedByItsVersion) {
  const QString meeting = startMeeting();
  const MeetHostAuth auth = MeetBearerHostAuth{QStringLiteral("Alice")};
  const MeetPolicyView view = valueOf(testenv::run(hostApi->roomPolicy(auth, meeting)));
  EXPECT_EQ(view.policy, MeetMediaPolicy());  // a new meeting has the defaults
  EXPECT_TRUE(hasCacheBuster(onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/policy"), QStringLiteral("GET"))));

  // One changed row, as the host controls send it; the server clamps the sound count too.
  MeetPolicyField soundRow;
  // The row is found by its key, so the test does not depend on the order of the table.
  for (const auto& f : kMeetPolicyFields()) {
    if (f.key == QLatin1String("joinRequestSoundRepeats")) soundRow = f;
  }
  const MeetMediaPolicy wanted = soundRow.apply(view.policy, 3);
  // Key and value both come from the table's row, the way in which a change of that setting is
  // built; the camera lock is added by hand to show that a patch may hold more than one field.
  const QJsonObject patch{{soundRow.key, soundRow.read(wanted)}, {QStringLiteral("cameraLocked"), true}};
  // The version read before guards the write. The new meeting is at version 1, which is sent as
  // expectedVersion, and the accepted patch raises it to 2.
  const MeetPolicyUpdate update = valueOf(testenv::run(hostApi->updateRoomPolicy(auth, meeting, patch, view.policy.version)));
  EXPECT_EQ(update.policy.version, 2);
  EXPECT_EQ(update.policy.joinRequestSoundRepeats, 3);
  EXPECT_TRUE(update.policy.cameraLocked);
  const QJsonObject request = onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/policy"), QStringLiteral("PATCH"));
  EXPECT_EQ(bodyOf(request), (QJsonObject{{"policy", patch}, {"expectedVersion", 1}}));
  EXPECT_EQ(Sim::header(request, QStringLiteral("content-type")), QStringLiteral("application/json; charset=utf-8"));

  // A stale version: 409 VERSION_CONFLICT, which the code table makes invalidRequest.
  QSignalSpy events(host.get(), &TesmoMeetClient::events);
  // Sends version 1 once more although the policy is at 2 by now, so the server must refuse the
  // patch.
  const auto stale = testenv::run(hostApi->updateRoomPolicy(auth, meeting, QJsonObject{{"chatLocked", true}}, 1));
  ASSERT_NE(stale.failure(), nullptr);
  EXPECT_EQ(stale.failure()->code, MeetFailureCode::invalidRequest);
  EXPECT_EQ(stale.failure()->statusCode, 409);
  EXPECT_EQ(stale.failure()->serverCode, QStringLiteral("VERSION_CONFLICT"));
  EXPECT_EQ(failureEvents(events), 1);
  // The event carries the same failure as the result, so a listener and the caller see equal
  // details.
  EXPECT_EQ(events.at(0).at(0).value<MeetEvent>().failure, *stale.failure());
  // Read again from the server to show that the refused patch left nothing behind.
  EXPECT_FALSE(valueOf(testenv::run(hostApi->roomPolicy(auth, meeting))).policy.chatLocked);
}

TEST_F(MeetClientTest, RosterGrantsAndMediaRequestsFlowBetweenHostAndGuest) {
  MeetMediaPolicy locked;
  locked.cameraLocked = true;
  const QString meeting = startMeeting(locked);
  const Guest gina = admittedGuest(meeting, QStringLiteral("Gina"));
  const MeetApiService ginaApi = MeetApiService::forClient(gina.client);
  const MeetHostAuth hostAuth = MeetBearerHostAuth{QStringLiteral("Alice")};
  const MeetHostAuth ginaAuth = GuestMeetModeratorAuth{gina.token, QStringLiteral("Gina")};
  const QString room = QStringLiteral("rooms/") + meeting;
  // Built from the participant id, since these calls are about Gina, while her own answers go to
  // paths directly under the room's media.
  const QString ginaPath = room + QStringLiteral("/participants/") + gina.participantId + QStringLiteral("/media/");

  const QList<MeetRosterEntry> roster = valueOf(testenv::run(hostApi->participantRoster(hostAuth, meeting)));
  ASSERT_EQ(roster.size(), 2);
  EXPECT_EQ(roster.at(0).role, QStringLiteral("host"));
  EXPECT_EQ(roster.at(1).displayName, QStringLiteral("Gina"));
  // The policy locks the camera for the room, and the roster shows what that means for one
  // participant: camera locked, microphone free. Gina sees the same lock through her own policy
  // read below.
  EXPECT_TRUE(roster.at(1).mediaLocks.camera);
  EXPECT_FALSE(roster.at(1).mediaLocks.microphone);
  EXPECT_TRUE(valueOf(testenv::run(ginaApi.roomPolicy(ginaAuth, meeting))).mediaLocks.camera);

  // The locked guest asks for the camera; the host sees the request and approves it.
  const MeetMediaAccessRequest asked = valueOf(testenv::run(ginaApi.requestMediaAccess(ginaAuth, meeting, MeetMediaSourceKind::camera)));
  EXPECT_EQ(asked.source, MeetMediaSourceKind::camera);
  EXPECT_EQ(asked.participantId, gina.participantId);
  EXPECT_EQ(bodyOf(onlyRequest(room + QStringLiteral("/media/access-requests"), QStringLiteral("POST"))), (QJsonObject{{"source", "camera"}}));
  const auto pending = valueOf(testenv::run(hostApi->mediaAccessRequests(hostAuth, meeting)));
  ASSERT_EQ(pending.size(), 1);
  EXPECT_EQ(pending.first().participantName, QStringLiteral("Gina"));
  EXPECT_TRUE(testenv::run(hostApi->respondMediaAccess(hostAuth, meeting, asked.id, true)).ok());
  EXPECT_EQ(bodyOf(onlyRequest(room + QStringLiteral("/media/access-requests/") + asked.id + QStringLiteral("/respond"), QStringLiteral("POST"))),
            (QJsonObject{{"decision", "approved"}}));
  // No call changed the room's policy in between. The approval lifted the lock for Gina alone, so
  // her locks and the room's policy have to be read as two different things.
  EXPECT_FALSE(valueOf(testenv::run(ginaApi.roomPolicy(ginaAuth, meeting))).mediaLocks.camera);

  // The host takes the grant back, then asks her to turn the microphone on.
  const MeetMediaLocks locks = valueOf(testenv::run(hostApi->setParticipantMediaGrant(hostAuth, meeting, gina.participantId,
                                                                                     MeetMediaSourceKind::camera, false)));
  // The answer to the grant call holds her locks after the change, so the caller need not read
  // them again.
  EXPECT_TRUE(locks.camera);
  EXPECT_EQ(bodyOf(onlyRequest(ginaPath + QStringLiteral("grant"), QStringLiteral("POST"))), (QJsonObject{{"source", "camera"}, {"allowed", false}}));
  const MeetMediaEnableRequest enable = valueOf(testenv::run(
      hostApi->requestParticipantMedia(hostAuth, meeting, gina.participantId, MeetMediaSource::microphone)));
  EXPECT_EQ(enable.targetId, gina.participantId);
  // The server fills in the account's full name; the "Alice" in the host's authorisation is not
  // what the guest is shown.
  EXPECT_EQ(enable.requesterName, QStringLiteral("Alice Archer"));
  EXPECT_FALSE(enable.expired());
  const auto mine = valueOf(testenv::run(ginaApi.pendingMediaRequests(ginaAuth, meeting)));
  ASSERT_EQ(mine.size(), 1);
  // The request is found under the same id from her side, and that id is what her answer below
  // must name.
  EXPECT_EQ(mine.first().id, enable.id);
  EXPECT_TRUE(hasCacheBuster(onlyRequest(room + QStringLiteral("/media/enable-requests"), QStringLiteral("GET"))));
  EXPECT_TRUE(testenv::run(ginaApi.respondMediaRequest(ginaAuth, meeting, enable.id, QStringLiteral("accepted"))).ok());
  EXPECT_EQ(bodyOf(onlyRequest(room + QStringLiteral("/media/enable-requests/") + enable.id + QStringLiteral("/respond"), QStringLiteral("POST"))),
            (QJsonObject{{"decision", "accepted"}}));

  // Muting: changed while it was on, not changed the second time.
  EXPECT_TRUE(valueOf(testenv::run(hostApi->muteParticipantMedia(hostAuth, meeting, gina.participantId, MeetMediaSource::microphone))));
  EXPECT_FALSE(valueOf(testenv::run(hostApi->muteParticipantMedia(hostAuth, meeting, gina.participantId, MeetMediaSource::microphone))));
  // A participant who is no moderator may not mute anybody.
  const auto refused = testenv::run(ginaApi.muteParticipantMedia(ginaAuth, meeting, gina.participantId, MeetMediaSource::camera));
  ASSERT_NE(refused.failure(), nullptr);
  EXPECT_EQ(refused.failure()->code, MeetFailureCode::unauthorized);
  // A 403 and a 401 both become unauthorized; the kept status code is what tells them apart.
  EXPECT_EQ(refused.failure()->statusCode, 403);
}

TEST_F(MeetClientTest, HistoryRecordingsSummaryAndReviews) {
  const QList<MeetCollaborationHistoryEntry> history = valueOf(testenv::run(hostApi->collaborationHistory()));
  // These two come with the simulator after its reset; this test has not held a meeting yet.
  ASSERT_EQ(history.size(), 2);
  EXPECT_EQ(history.at(0).title, QStringLiteral("Weekly sync"));
  EXPECT_TRUE(history.at(0).hasRecordings && history.at(0).hasSummary && history.at(0).hasReviews);
  EXPECT_EQ(history.at(1).title, QStringLiteral("design-review"));  // no title: the slug
  EXPECT_FALSE(history.at(1).hasRecordings);
  EXPECT_TRUE(hasCacheBuster(onlyRequest(QStringLiteral("rooms/history"), QStringLiteral("GET"))));

  const QString weekly = history.at(0).meetingId;
  const QList<MeetRecording> recordings = valueOf(testenv::run(hostApi->recordings(weekly)));
  ASSERT_EQ(recordings.size(), 2);
  EXPECT_EQ(recordings.at(0).saveFileName(), QStringLiteral("Weekly sync.mp4"));  // the path is gone
  EXPECT_EQ(recordings.at(1).fileName, QStringLiteral("meeting-recording.mp4"));
  EXPECT_EQ(recordings.at(1).status, QStringLiteral("failed"));

  // A relative link is resolved against the control plane and fetched without any token.
  const QUrl link = valueOf(testenv::run(hostApi->recordingLink(weekly, recordings.at(0).id)));
  EXPECT_EQ(link.scheme(), QStringLiteral("https"));
  EXPECT_EQ(link.host(), testenv::simHost());
  // The simulator's port must survive when the link is resolved; without it the address would
  // point at the default port for https.
  EXPECT_EQ(link.port(), 8443);
  EXPECT_TRUE(link.path().startsWith(QStringLiteral("/meet/recordings/")));
  EXPECT_TRUE(bodyOf(onlyRequest(QStringLiteral("rooms/") + weekly + QStringLiteral("/recordings/rec-weekly-1/link"), QStringLiteral("POST"))).isEmpty());
  QNetworkAccessManager nam;
  QNetworkReply* reply = nam.get(QNetworkRequest(link));
  // The whole body has to be there before status and content are read. The marker looked for below
  // belongs to the start of an MP4 file, so a page of HTML with status 200 would not pass.
  testenv::run(qCoro(reply).waitForFinished());
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_TRUE(reply->readAll().contains("ftypmp42"));
  reply->deleteLater();
  // The second recording has the status failed. Asking for its link is answered by a mapped
  // failure and not by an empty link.
  const auto notReady = testenv::run(hostApi->recordingLink(weekly, recordings.at(1).id));
  ASSERT_NE(notReady.failure(), nullptr);
  EXPECT_EQ(notReady.failure()->code, MeetFailureCode::invalidRequest);

  const MeetSummary summary = valueOf(testenv::run(hostApi->meetingSummary(weekly)));
  EXPECT_EQ(summary.status, QStringLiteral("ready"));
  EXPECT_TRUE(summary.plainText->startsWith(QStringLiteral("The team agreed")));
  // A summary that is still being made is a success with another status, so callers have to look
  // at the status before they expect text.
  EXPECT_EQ(valueOf(testenv::run(hostApi->meetingSummary(history.at(1).meetingId))).status, QStringLiteral("processing"));
  const QList<MeetReview> reviews = valueOf(testenv::run(hostApi->reviews(weekly)));
  ASSERT_EQ(reviews.size(), 2);
  EXPECT_EQ(reviews.at(0).rating, 5);
  // A review may come without a name, and then the field is empty and not an empty string.
  EXPECT_EQ(reviews.at(1).participantName, std::nullopt);

  // A participant's review, authorised by the review token of the media credentials.
  const QString meeting = startMeeting();
  const Guest gina = admittedGuest(meeting, QStringLiteral("Gina"));
  // admittedGuest has fetched these credentials once and dropped them, so they are asked for again
  // to get at the review token.
  const MeetToken ginaToken = valueOf(testenv::run(gina.client->guestToken(meeting, gina.token)));
  Sim::clearRequests();
  const MeetReview saved = valueOf(testenv::run(MeetApiService::forClient(gina.client).saveReview(meeting, *ginaToken.reviewToken, std::nullopt, 4)));
  EXPECT_EQ(saved.rating, 4);
  EXPECT_EQ(saved.participantName, QStringLiteral("Gina"));
  const QJsonObject put = onlyRequest(QStringLiteral("rooms/") + meeting + QStringLiteral("/review"), QStringLiteral("PUT"));
  EXPECT_EQ(Sim::header(put, QStringLiteral("authorization")), QStringLiteral("Bearer ") + *ginaToken.reviewToken);
  // A missing comment goes out as an empty string, unlike the blank title of a new meeting, whose
  // key is left out.
  EXPECT_EQ(bodyOf(put), (QJsonObject{{"rating", 4}, {"comment", ""}}));
  // A review token that is not (or no longer) valid: 401, never retried with the provider.
  const auto refused = testenv::run(hostApi->saveReview(meeting, QStringLiteral("rv-wrong"), QStringLiteral("Great"), 5));
  ASSERT_NE(refused.failure(), nullptr);
  EXPECT_EQ(refused.failure()->code, MeetFailureCode::unauthorized);
  // Gina's review and the refused one make two; a retry would have been the third.
  EXPECT_EQ(Sim::requestsTo(kApi + QStringLiteral("rooms/") + meeting + QStringLiteral("/review")).size(), 2);
  // The list is not empty, as the host's earlier calls asked for tokens in the ordinary way. What
  // must be missing is a forced refresh.
  EXPECT_FALSE(alice->calls.contains(true));
}

TEST_F(MeetClientTest, A401IsRetriedOnceWithAForcedRefreshForTheProvidersTokenOnly) {
  struct Case {
    const char* name;
    QStringList tokens;
    bool ok;
  };
  // In the second case tk-third is a token the control plane knows, so a second retry would
  // succeed and show itself as a wrong result.
  const std::vector<Case> cases{
      {"a fresh token succeeds", {QStringLiteral("stale-1"), QStringLiteral("tk-fresh")}, true},
      {"a second refusal is final", {QStringLiteral("stale-1"), QStringLiteral("stale-2"), QStringLiteral("tk-third")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same path, so each must start from an empty record.
    Sim::clearRequests();
    auto provider = std::make_shared<SimProvider>(QStringLiteral("alice"), c.tokens);
    auto client = clientFor(provider);
    QSignalSpy events(client.get(), &TesmoMeetClient::events);
    const auto result = testenv::run(client->activeMeetings());
    EXPECT_EQ(result.ok(), c.ok);
    // One question to the provider for each request sent, and only the second asks for a refresh.
    EXPECT_EQ(provider->calls, (QList<bool>{false, true}));
    const QJsonArray sent = Sim::requestsTo(kApi + QStringLiteral("rooms/active"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(Sim::header(sent.at(0).toObject(), QStringLiteral("authorization")), QStringLiteral("Bearer ") + c.tokens.at(0));
    EXPECT_EQ(Sim::header(sent.at(1).toObject(), QStringLiteral("authorization")), QStringLiteral("Bearer ") + c.tokens.at(1));
    // The first 401 raises no event, since it is not the outcome yet. A failure is reported once,
    // when the retry is refused too.
    EXPECT_EQ(failureEvents(events), c.ok ? 0 : 1);
    if (!c.ok) EXPECT_EQ(result.failure()->code, MeetFailureCode::unauthorized);
  }

  // A guest token is the caller's own: a 401 is final at once.
  Sim::clearRequests();
  // Both tokens are registered for alice, so the provider could help; the checks below show that
  // it is not even asked.
  auto provider = std::make_shared<SimProvider>(QStringLiteral("alice"), QStringList{QStringLiteral("tk-a"), QStringLiteral("tk-b")});
  auto client = clientFor(provider);
  const auto guest = testenv::run(client->guestToken(QStringLiteral("wks-sync-apr"), QStringLiteral("gt-unknown")));
  ASSERT_NE(guest.failure(), nullptr);
  EXPECT_EQ(guest.failure()->code, MeetFailureCode::unauthorized);
  EXPECT_TRUE(provider->calls.isEmpty());
  EXPECT_EQ(Sim::requestsTo(kApi + QStringLiteral("rooms/wks-sync-apr/guest-token")).size(), 1);

  // A provider without a token sends no authorization header at all.
  class Empty : public MeetCredentialProvider {
    // The optional holds an empty string and is not itself empty. An empty token must be treated
    // like none, or a header with nothing behind "Bearer" would go out.
    QCoro::Task<std::optional<QString>> accessToken(bool) override { co_return QString(); }
  };
  Sim::clearRequests();
  auto anonymous = clientFor(std::make_shared<Empty>());
  // The outcome is of no interest here; the test looks at what was sent.
  testenv::run(anonymous->activeMeetings());
  const QJsonArray sent = Sim::requestsTo(kApi + QStringLiteral("rooms/active"));
  ASSERT_EQ(sent.size(), 2);  // 401, then once more after the forced refresh
  EXPECT_FALSE(Sim::hasHeader(sent.at(0).toObject(), QStringLiteral("authorization")));
}

TEST_F(MeetClientTest, FailedAnswersMapThroughTheCodeTableAfterExactlyOneEvent) {
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    const char* contentType;
    MeetFailureCode code;
    const char* message;
    std::optional<QString> serverCode;
  };
  // The rows show where the text comes from. The server's message is used, whether it stands under
  // "error" or at the top level. JSON without a message, or no body at all, gives "Request
  // failed"; HTML gives the fixed text about an invalid response. The code usually follows the
  // status, but a 400 whose message speaks of an ended meeting becomes roomEnded.
  const std::vector<Case> cases{
      {"404 not-found", 404, QJsonObject{{"error", QJsonObject{{"code", "not-found"}, {"message", "Meeting not found"}}}},
       "application/json", MeetFailureCode::notFound, "Meeting not found", QStringLiteral("not-found")},
      {"409 version conflict", 409, QJsonObject{{"code", "VERSION_CONFLICT"}, {"message", "Changed"}}, "application/json",
       MeetFailureCode::invalidRequest, "Changed", QStringLiteral("VERSION_CONFLICT")},
      {"HTML 502", 502, QStringLiteral("<html><body>Bad gateway</body></html>"), "text/html", MeetFailureCode::server,
       "Meeting service returned an invalid response.", std::nullopt},
      {"429 without a body", 429, QStringLiteral(""), "application/json", MeetFailureCode::rateLimited, "Request failed", std::nullopt},
      {"400 about an ended meeting", 400, QJsonObject{{"message", "This meeting has ended"}}, "application/json",
       MeetFailureCode::roomEnded, "This meeting has ended", std::nullopt},
      {"a redirect is not followed", 302, QJsonObject{}, "application/json", MeetFailureCode::unknown, "Request failed", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The prepared answer holds for one request, so each row uses up its own. The Location header
    // goes along in all rows but matters for the 302: had it been followed, the status in the
    // failure would not be the 302 itself.
    Sim::answer({{"path", kApi + QStringLiteral("rooms/abc-defg-hij/token")}, {"status", c.status}, {"body", c.body},
                 {"headers", QJsonObject{{"Content-Type", c.contentType}, {"Location", "https://elsewhere.example/"}}},
                 {"count", 1}});
    // A new spy for each row, so that the count of one is that row's own.
    QSignalSpy events(host.get(), &TesmoMeetClient::events);
    const auto result = testenv::run(host->hostToken(QStringLiteral("abc-defg-hij")));
    ASSERT_NE(result.failure(), nullptr);
    // The names are compared so that a failing check prints words and not enum numbers.
    EXPECT_EQ(meetFailureCodeName(result.failure()->code), meetFailureCodeName(c.code));
    EXPECT_EQ(result.failure()->message, QString::fromUtf8(c.message));
    EXPECT_EQ(result.failure()->statusCode, c.status);
    EXPECT_EQ(result.failure()->serverCode, c.serverCode);
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.at(0).at(0).value<MeetEvent>().kind, MeetEventKind::failure);
  }

  // 2xx answers that cannot be used are malformed: no event, no success.
  struct Malformed {
    const char* name;
    QString path;
    QJsonValue body;
    const char* contentType;
    // The calls return different result types; reducing each to its error text lets them share one
    // table.
    std::function<QString(TesmoMeetClient&)> call;
  };
  // All rows are sent with status 200, so it is the content that rules them out. Media must come
  // over wss and recordings over https; even endMeeting, which hands no value to its caller, does
  // not take an HTML page for success.
  const std::vector<Malformed> malformed{
      {"a captive portal's page instead of JSON", QStringLiteral("rooms/abc-defg-hij/end"),
       QStringLiteral("<html>Sign in to the Wi-Fi</html>"), "text/html",
       [](TesmoMeetClient& c) { return testenv::run(c.endMeeting(QStringLiteral("abc-defg-hij"))).errorText(); }},
      {"a token without a server address", QStringLiteral("rooms/abc-defg-hij/token"), QJsonObject{{"token", "t"}},
       "application/json", [](TesmoMeetClient& c) { return testenv::run(c.hostToken(QStringLiteral("abc-defg-hij"))).errorText(); }},
      {"a media server over plain ws", QStringLiteral("rooms/abc-defg-hij/token"),
       QJsonObject{{"token", "t"}, {"serverUrl", "ws://media.example:7880"}}, "application/json",
       [](TesmoMeetClient& c) { return testenv::run(c.hostToken(QStringLiteral("abc-defg-hij"))).errorText(); }},
      {"a recording link over http", QStringLiteral("rooms/abc-defg-hij/recordings/r1/link"),
       QJsonObject{{"url", "http://cdn.example/r1.mp4"}}, "application/json",
       [](TesmoMeetClient& c) { return testenv::run(c.recordingLink(QStringLiteral("abc-defg-hij"), QStringLiteral("r1"))).errorText(); }},
      // Resolved against the base, an empty link would be the control plane's own address.
      {"an empty recording link", QStringLiteral("rooms/abc-defg-hij/recordings/r1/link"), QJsonObject{{"url", ""}},
       "application/json",
       [](TesmoMeetClient& c) { return testenv::run(c.recordingLink(QStringLiteral("abc-defg-hij"), QStringLiteral("r1"))).errorText(); }},
      {"a recording answer without a link", QStringLiteral("rooms/abc-defg-hij/recordings/r1/link"),
       QJsonObject{{"status", "ready"}}, "application/json",
       [](TesmoMeetClient& c) { return testenv::run(c.recordingLink(QStringLiteral("abc-defg-hij"), QStringLiteral("r1"))).errorText(); }},
      {"a summary answer without the summary", QStringLiteral("rooms/abc-defg-hij/summary"), QJsonObject{{"status", "ready"}},
       "application/json", [](TesmoMeetClient& c) { return testenv::run(c.meetingSummary(QStringLiteral("abc-defg-hij"))).errorText(); }},
      {"recordings that are not a list", QStringLiteral("rooms/abc-defg-hij/recordings"), QJsonObject{{"recordings", "none"}},
       "application/json", [](TesmoMeetClient& c) { return testenv::run(c.recordings(QStringLiteral("abc-defg-hij"))).errorText(); }},
  };
  for (const Malformed& m : malformed) {
    SCOPED_TRACE(m.name);
    Sim::answer({{"path", kApi + m.path}, {"status", 200}, {"body", m.body},
                 {"headers", QJsonObject{{"Content-Type", m.contentType}}}, {"count", 1}});
    QSignalSpy events(host.get(), &TesmoMeetClient::events);
    EXPECT_TRUE(m.call(*host).startsWith(QStringLiteral("Malformed meeting service response")));
    // Counts events of every kind: a malformed answer is told to the caller alone.
    EXPECT_EQ(events.count(), 0);
  }
  // A link whose absolute address is https is taken unchanged.
  Sim::answer({{"path", kApi + QStringLiteral("rooms/abc-defg-hij/recordings/r1/link")}, {"status", 200},
               {"body", QJsonObject{{"url", "https://cdn.example/r1.mp4?sig=x"}}}, {"count", 1}});
  // The query has to survive too, since a signed link is useless without it.
  EXPECT_EQ(valueOf(testenv::run(host->recordingLink(QStringLiteral("abc-defg-hij"), QStringLiteral("r1")))),
            QUrl(QStringLiteral("https://cdn.example/r1.mp4?sig=x")));
}

// A client freed while one of its requests waits for a late answer: the request ends
// aborted, and its coroutine (which holds the client's transport and network manager) resumes
// by a queued call. The test ends right after, with nothing left to run that call but the test
// program's exit, whose check fails when a network manager's thread is still there.
TEST_F(MeetClientTest, AClientFreedMidRequestLeavesNoNetworkManagerBehindAtExit) {
  // The answer is held back for five seconds, far longer than the test needs to reach the point
  // where it lets the client go.
  Sim::answer({{"path", kApi + QStringLiteral("capabilities")}, {"status", 200}, {"body", QJsonObject{}}, {"delayMs", 5000}, {"count", 1}});
  auto client = clientFor();
  QObject context;
  bool ended = false;
  // Starts the request without blocking, unlike testenv::run. The callback writes to a local
  // variable, so it is tied to context: when the coroutine resumes after the test's end, context
  // is gone and the callback is not run.
  QCoro::connect(client->capabilities(), &context, [&ended](const auto&) { ended = true; });
  // The request must have reached the simulator before the client is freed, or there would be no
  // request under way to abort.
  ASSERT_TRUE(testenv::waitUntil([] { return !Sim::requestsTo(kApi + QStringLiteral("capabilities"), "GET").isEmpty(); }));
  client.reset();
  EXPECT_FALSE(ended);  // the resume is queued
}

TEST_F(MeetClientTest, TransportLimits) {
  // An untrusted certificate is a network failure.
  auto rogue = clientFor({}, 8444);
  QSignalSpy rogueEvents(rogue.get(), &TesmoMeetClient::events);
  const auto refused = testenv::run(rogue->capabilities());
  ASSERT_NE(refused.failure(), nullptr);
  EXPECT_EQ(refused.failure()->code, MeetFailureCode::network);
  EXPECT_EQ(refused.failure()->message, QStringLiteral("Could not reach the meeting service."));
  // The message is a fixed sentence for the user; the cause keeps the detail of what went wrong.
  EXPECT_FALSE(refused.failure()->cause.isEmpty());
  EXPECT_EQ(rogueEvents.count(), 1);

  // The limit applies to the whole answer (shortened here from 20 s).
  host->setRequestTimeoutMs(400);
  QSignalSpy events(host.get(), &TesmoMeetClient::events);
  // The answer would come after 3000 ms against a limit of 400 ms, with nothing arriving in
  // between.
  Sim::answer({{"path", kApi + QStringLiteral("capabilities")}, {"status", 200}, {"body", QJsonObject{}}, {"delayMs", 3000}, {"count", 1}});
  const auto late = testenv::run(host->capabilities());
  ASSERT_NE(late.failure(), nullptr);
  EXPECT_EQ(late.failure()->code, MeetFailureCode::timeout);
  EXPECT_EQ(late.failure()->message, QStringLiteral("The meeting service took too long to respond."));
  // No head of an answer has been received, so there is no status to report.
  EXPECT_FALSE(late.failure()->statusCode);
  EXPECT_EQ(events.count(), 1);

  // A head that arrives in time, then a body that keeps coming for longer than the limit.
  const QString chunk = QStringLiteral("          ");
  // The gap of 250 ms is shorter than the limit of 400 ms. A timer that started afresh with each
  // chunk would not run out during the 8 × 250 ms = 2 s of body; one that covers the whole answer
  // does.
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", kApi + QStringLiteral("capabilities")}, {"chunk", chunk}, {"count", 8}, {"gapMs", 250}});
  const auto slow = testenv::run(host->capabilities());  // about 2 s of body, 0.25 s apart
  ASSERT_NE(slow.failure(), nullptr);
  EXPECT_EQ(slow.failure()->code, MeetFailureCode::timeout);
  // A body that stops arriving fails as a timeout too.
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", kApi + QStringLiteral("capabilities")}, {"chunk", chunk}, {"count", 2}, {"gapMs", 2000}});
  const auto stalled = testenv::run(host->capabilities());
  ASSERT_NE(stalled.failure(), nullptr);
  EXPECT_EQ(stalled.failure()->code, MeetFailureCode::timeout);

  // Bodies beyond the size limit are not read to their end.
  host->setRequestTimeoutMs(TesmoMeetClient::kRequestTimeoutMs);
  // The normal time limit is back in force before this, so that size and not time decides. Each
  // chunk is 1,048,576 spaces of one byte each, and 17 of them make 17,825,792 bytes.
  const QString megabyte(1024 * 1024, QLatin1Char(' '));
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", kApi + QStringLiteral("capabilities")}, {"chunk", megabyte}, {"count", 17}});
  // The spy still holds the events of the timeouts above, which would spoil the check for none
  // below.
  events.clear();
  const auto huge = testenv::run(host->capabilities());
  // With a status of 200 an answer that is too large counts as malformed and raises no event.
  ASSERT_NE(huge.malformed(), nullptr);
  EXPECT_EQ(events.count(), 0);
  Sim::call("POST", QStringLiteral("/__sim/meet/streamed-answer"),
            {{"path", kApi + QStringLiteral("capabilities")}, {"status", 500}, {"chunk", megabyte}, {"count", 17}});
  const auto hugeError = testenv::run(host->capabilities());
  ASSERT_NE(hugeError.failure(), nullptr);
  // The same size under a status of 500 is a failure of the server: the status decides, and the
  // unread body is treated like one that is not JSON, with the same text as for the HTML 502.
  EXPECT_EQ(hugeError.failure()->code, MeetFailureCode::server);
  EXPECT_EQ(hugeError.failure()->message, QStringLiteral("Meeting service returned an invalid response."));
}

}  // namespace
