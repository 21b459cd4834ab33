// The schedule REST against the tenant simulator: the stored meetings and internal users, a
// create, an update that drops the stored policy, a delete, and each kind of failure.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/meetings/scheduling/schedule_service.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::Sim;

// Drives the schedule service through full exchanges with the simulated tenant, checking both the
// results it returns and the requests the simulator recorded. A test starts from cleared stores, a
// reset simulator and a fresh sign-in, so changes made by one test do not reach the next.
// testenv::run() hands back the outcome of a call, which is either a value or a failure with a
// kind, an optional message and a status code. Writes are checked by fetching the list again,
// since the service's answer alone does not show what was stored.
class ScheduleServiceSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    // Signing in comes last, so that neither reset wipes out the session it creates.
    testenv::signInToSim();
  }

  QList<ScheduledMeeting> fetch() {
    const auto result = testenv::run(service.fetchSchedules());
    // EXPECT is used because ASSERT cannot return from a function that yields a value. On failure
    // the empty list makes the caller's own checks fail instead of reading a value that is not
    // there.
    EXPECT_TRUE(result.ok());
    return result.ok() ? result.value() : QList<ScheduledMeeting>{};
  }

  // Returns the first match, or null. The pointer leads into the given list, so it is valid only
  // while that list lives and is not reassigned.
  static const ScheduledMeeting* titled(const QList<ScheduledMeeting>& list, const QString& title) {
    for (const auto& m : list) {
      if (m.title == title) return &m;
    }
    return nullptr;
  }

  ScheduleService service{testenv::simHost()};
};

TEST_F(ScheduleServiceSimTest, ListsTheStoredMeetingsAndTheUsersOneMayInvite) {
  const auto meetings = fetch();
  ASSERT_EQ(meetings.size(), 2);
  const ScheduledMeeting* review = titled(meetings, QStringLiteral("Quarterly review"));
  ASSERT_TRUE(review);
  EXPECT_EQ(review->startTime, 36000);
  EXPECT_EQ(review->timezone, QStringLiteral("Europe/Berlin"));
  // The simulator places this meeting relative to today, so the expected date has to be computed.
  EXPECT_EQ(review->date, QDate::currentDate().addDays(7));
  EXPECT_FALSE(review->tesmomeetId.isEmpty());
  ASSERT_EQ(review->internalUsers.size(), 1);
  EXPECT_EQ(review->internalUsers[0].extension, QStringLiteral("1002"));

  const auto users = testenv::run(service.fetchInternalUsers());
  ASSERT_TRUE(users.ok());
  QStringList labels;
  for (const auto& u : users.value()) labels << u.label();
  EXPECT_TRUE(labels.contains(QStringLiteral("Carol Chen (1003)")));
  EXPECT_FALSE(labels.contains(QStringLiteral("Alice Archer (1001)")));  // not oneself
}

TEST_F(ScheduleServiceSimTest, CreateUpdateAndDeleteAMeeting) {
  // The end, 3600, is smaller than the start, 82800, and both go out as text. The row is accepted
  // like this and the end is read back as the number 3600.
  const JsonFields body{{QStringLiteral("meetingTitle"), QStringLiteral("Design sync")},
                        {QStringLiteral("emailAddresses"), QStringLiteral("x@guest.example")},
                        {QStringLiteral("meetingDescription"), QStringLiteral("")},
                        {QStringLiteral("date"), QStringLiteral("2031-05-06T00:00:00.000")},
                        {QStringLiteral("startTime"), QStringLiteral("82800")},
                        {QStringLiteral("endTime"), QStringLiteral("3600")},
                        {QStringLiteral("allDay"), false},
                        {QStringLiteral("timezone"), QStringLiteral("Asia/Tokyo")},
                        {QStringLiteral("hostPermissions"), QJsonObject{{QStringLiteral("chatLocked"), true}}}};
  const auto created = testenv::run(service.create(body));
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created.success().message, QStringLiteral("Meeting scheduled"));
  const QJsonArray posted = Sim::requestsTo(QStringLiteral("/accounts/schedule/1"), QStringLiteral("POST"));
  ASSERT_EQ(posted.size(), 1);
  // The fields must leave in the order they were listed; comparing the first three is enough to
  // show a reordering.
  EXPECT_EQ(Sim::fields(posted[0].toObject()).mid(0, 3),
            (QStringList{QStringLiteral("meetingTitle"), QStringLiteral("emailAddresses"), QStringLiteral("meetingDescription")}));

  auto meetings = fetch();
  const ScheduledMeeting* sync = titled(meetings, QStringLiteral("Design sync"));
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->date, QDate(2031, 5, 6));
  EXPECT_EQ(sync->endTime, 3600);
  ASSERT_TRUE(sync->hostPermissions());
  EXPECT_EQ(sync->hostPermissions()->value(QStringLiteral("chatLocked")), QJsonValue(true));

  // A copy, because reassigning meetings below leaves sync dangling. It also serves for the second
  // delete, when the row is gone from the list.
  const ScheduledMeeting before = *sync;
  // Only the title is given, together with the key to drop; the service fills in the rest from the
  // stored row.
  const auto updated = testenv::run(service.update(before, {{QStringLiteral("meetingTitle"), QStringLiteral("Design review")}},
                                                   {QStringLiteral("hostPermissions")}));
  ASSERT_TRUE(updated.ok());
  meetings = fetch();
  const ScheduledMeeting* review = titled(meetings, QStringLiteral("Design review"));
  ASSERT_TRUE(review);
  // The same id shows that the row was changed in place and not added as a new one.
  EXPECT_EQ(review->id, before.id);
  EXPECT_EQ(review->timezone, QStringLiteral("Asia/Tokyo"));  // the rest of the row went back
  EXPECT_FALSE(review->hostPermissions());
  EXPECT_FALSE(review->row.contains(QStringLiteral("hostPermissions")));

  const auto removed = testenv::run(service.remove(*review));
  ASSERT_TRUE(removed.ok());
  const QJsonArray deletes = Sim::requestsTo(QStringLiteral("/schedule/schedule/3"), QStringLiteral("POST"));
  ASSERT_EQ(deletes.size(), 1);
  // The simulator records the body as text, so it is parsed again to reach its fields.
  const QJsonObject sent = QJsonDocument::fromJson(deletes[0].toObject().value("body").toString().toUtf8()).object();
  EXPECT_EQ(sent.value("type").toString(), QStringLiteral("3"));
  // The date goes back as the text the tenant stored, time part included, not in a shortened form.
  EXPECT_EQ(sent.value("date").toString(), QStringLiteral("2031-05-06T00:00:00.000"));
  // The temporary list lives until the end of this statement, which is long enough for a null
  // test.
  EXPECT_FALSE(titled(fetch(), QStringLiteral("Design review")));

  // Deleting it again: the tenant says it is gone.
  const auto again = testenv::run(service.remove(before));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.failure().kind, ScheduleFailureKind::server);
  EXPECT_EQ(again.failure().message, QStringLiteral("Meeting not found"));
}

TEST_F(ScheduleServiceSimTest, FailuresAreValuesOfTheirKind) {
  // The tenant refuses without a message.
  Sim::answer({{"path", "/schedule/schedule/2"}, {"status", 200}, {"body", QJsonObject{{"result", "error"}, {"message", "  "}}}, {"count", 1}});
  auto r = testenv::run(service.fetchSchedules());
  ASSERT_FALSE(r.ok());
  // HTTP succeeded with status 200, but the body says "error", so the kind is server and not http.
  // The blank message becomes no message at all.
  EXPECT_EQ(r.failure().kind, ScheduleFailureKind::server);
  EXPECT_EQ(r.failure().message, std::nullopt);

  // An answer that is no object, and one that is no JSON.
  Sim::answer({{"path", "/schedule/schedule/2"}, {"status", 200}, {"body", QJsonArray{1, 2}}, {"count", 1}});
  r = testenv::run(service.fetchSchedules());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().kind, ScheduleFailureKind::server);
  Sim::answer({{"path", "/schedule/schedule/2"}, {"status", 200}, {"body", "<html>"}, {"count", 1}});
  // Stays active to the end of the test, so the checks for the HTTP and the timeout messages below
  // rely on it too.
  testenv::LogCapture log;
  r = testenv::run(service.fetchSchedules());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().kind, ScheduleFailureKind::server);
  EXPECT_TRUE(log.contains(QStringLiteral("ScheduleService: unreadable response:")));

  // An HTTP status.
  Sim::call("POST", QStringLiteral("/__sim/schedule/refuse"), {{"status", 500}, {"message", "boom"}});
  auto w = testenv::run(service.create({{QStringLiteral("meetingTitle"), QStringLiteral("Will fail")}}));
  ASSERT_FALSE(w.ok());
  // A bad HTTP status has its own kind and carries the code, unlike a refusal inside a 200 answer.
  EXPECT_EQ(w.failure().kind, ScheduleFailureKind::http);
  EXPECT_EQ(w.failure().statusCode, 500);
  EXPECT_TRUE(log.contains(QStringLiteral("ScheduleService: HTTP 500")));
  // Called without a status to end the refusal before the next step.
  Sim::call("POST", QStringLiteral("/__sim/schedule/refuse"), {});

  // An expired session with no way to sign in again here (the root installs one): HTTP 401.
  Sim::expireSessions();
  const auto expired = testenv::run(service.fetchSchedules());
  ASSERT_FALSE(expired.ok());
  EXPECT_EQ(expired.failure().kind, ScheduleFailureKind::http);
  EXPECT_EQ(expired.failure().statusCode, 401);

  // No host: nothing is sent.
  Sim::clearRequests();
  // A host of blanks counts as no host and is reported as a network failure.
  const auto none = testenv::run(ScheduleService(QStringLiteral("  ")).fetchSchedules());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.failure().kind, ScheduleFailureKind::network);
  EXPECT_TRUE(Sim::requests().isEmpty());

  // No answer in time.
  Sim::call("POST", QStringLiteral("/__sim/hold"), {{"path", "/accounts/schedule/1"}});
  const auto held = testenv::run(service.fetchInternalUsers());
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.failure().kind, ScheduleFailureKind::network);
  EXPECT_TRUE(log.contains(QStringLiteral("ScheduleService: request failed:")));
  // Lets the held request go, so that it does not remain waiting in the simulator after the test.
  Sim::call("POST", QStringLiteral("/__sim/release"), {});
}

}  // namespace
