// The contact check against the simulator: the form it sends and what each kind of answer gives.
#include <gtest/gtest.h>

#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_api.h"
#include "tests/landing/landing_sim_support.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using landingtest::contactRequests;
using landingtest::formValue;
using testenv::Sim;

// Runs WrapupCallApi::checkContact against the simulator, once for the form it posts and the JSON
// it hands back, and once for answers that fail. The fixture resets the stores and the simulator,
// signs in, and only then clears the recorded requests, so what the sign-in sent is not among
// them. A test scripts an answer where it needs one, runs the call to its end with testenv::run,
// and reads back through contactRequests() what was really sent.
class WrapupCallApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    Sim::clearRequests();
  }
};

TEST_F(WrapupCallApiTest, SendsTheFormAndReturnsTheSimulatorsAnswer) {
  const WrapupCallApi api(testenv::simHost());
  const auto answer = testenv::run(api.checkContact(1, QStringLiteral("9001"), QStringLiteral("+4940123456")));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value(QStringLiteral("content")).toObject().value(QStringLiteral("first_name")).toString(), QStringLiteral("Nora"));
  EXPECT_EQ(answer->value(QStringLiteral("wrapupCodes")).toArray().size(), 3);
  EXPECT_EQ(answer->value(QStringLiteral("settings2")).toObject().value(QStringLiteral("showQueueLading")).toString(),
            QStringLiteral("Open Local Contact"));
  const QJsonArray requests = contactRequests();
  ASSERT_EQ(requests.size(), 1);
  const QJsonObject request = requests.first().toObject();
  // Ordered lists are compared, so an extra, missing or moved field fails here.
  EXPECT_EQ(Sim::fields(request), (QStringList{QStringLiteral("type"), QStringLiteral("queue_extension"), QStringLiteral("number_phone_number")}));
  EXPECT_EQ(formValue(request, QStringLiteral("type")), QStringLiteral("1"));
  EXPECT_EQ(formValue(request, QStringLiteral("queue_extension")), QStringLiteral("9001"));
  // formValue turns a bare "+" into a space before decoding, so the leading "+" comes back only if
  // the form sent it as %2B.
  EXPECT_EQ(formValue(request, QStringLiteral("number_phone_number")), QStringLiteral("+4940123456"));
  // Nothing in this test passes a cookie: it has to come from the session that SetUp signed in.
  EXPECT_TRUE(Sim::header(request, QStringLiteral("cookie")).contains(QStringLiteral("TESMO=")));

  // An unknown number through no queue: no contact, the extension settings.
  const auto unknown = testenv::run(api.checkContact(3, QString(), QStringLiteral("4930999999")));
  // An unknown number is still a successful answer; only its content object is empty.
  ASSERT_TRUE(unknown.has_value());
  EXPECT_TRUE(unknown->value(QStringLiteral("content")).toObject().isEmpty());
  EXPECT_EQ(unknown->value(QStringLiteral("settings")).toObject().value(QStringLiteral("callLanding")).toString(), QStringLiteral("Do Nothing"));
  EXPECT_EQ(formValue(contactRequests().last().toObject(), QStringLiteral("type")), QStringLiteral("3"));
}

TEST_F(WrapupCallApiTest, FailedAnswersGiveNothingAndAreLogged) {
  struct Row {
    int status;
    QJsonValue body;
    // Whether the caller gets the JSON object back or an empty optional.
    bool returned;
    const char* log;
  };
  const Row rows[] = {
      {500, QJsonObject{{QStringLiteral("result"), QStringLiteral("error")}}, false, "WrapupCallApi.checkContact failed: HTTP 500"},
      {200, QJsonArray{1, 2}, false, "WrapupCallApi.checkContact: not a JSON object"},
      {200, QStringLiteral("<html>gateway</html>"), false, "WrapupCallApi.checkContact exception: "},
      // An answer that says it failed is still handed back.
      {200, QJsonObject{{QStringLiteral("result"), QStringLiteral("error")}, {QStringLiteral("message"), QStringLiteral("No such queue")}}, true,
       "WrapupCallApi.checkContact result=error message=No such queue"},
  };
  const WrapupCallApi api(testenv::simHost());
  for (const Row& row : rows) {
    // A count of 1 spends the scripted answer on this row's single request, so it cannot leak into
    // the next row.
    Sim::answer({{QStringLiteral("path"), QStringLiteral("/api/contact")}, {QStringLiteral("status"), row.status},
                 {QStringLiteral("body"), row.body}, {QStringLiteral("count"), 1}});
    // Captured anew for each row, so a line logged for an earlier row cannot satisfy this one.
    testenv::LogCapture logs;
    const auto answer = testenv::run(api.checkContact(1, QString(), QStringLiteral("4940123456")));
    EXPECT_EQ(answer.has_value(), row.returned) << row.log;
    EXPECT_FALSE(logs.linesContainingAny({QString::fromUtf8(row.log)}).isEmpty()) << row.log << "\n" << logs.lines().join('\n');
  }
  // Four rows, four requests: a failed answer, HTTP 500 included, is not asked for again.
  EXPECT_EQ(contactRequests().size(), 4);

  // Without a number or a host nothing is asked.
  EXPECT_FALSE(testenv::run(api.checkContact(1, QString(), QString())).has_value());
  EXPECT_FALSE(testenv::run(WrapupCallApi(QString()).checkContact(1, QString(), QStringLiteral("4940123456"))).has_value());
  // A host value that carries a path and a query gives nothing, just like an empty host.
  EXPECT_FALSE(testenv::run(WrapupCallApi(QStringLiteral("evil.example/x?")).checkContact(1, QString(), QStringLiteral("4940123456"))).has_value());
  // Still the 4 from the loop, so none of the three calls above reached the simulator.
  EXPECT_EQ(contactRequests().size(), 4);
}

}  // namespace
