// The agent status codes fetched from the tenant, and which one is current.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tests/startup/json_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::AuxCode;
using tesmo::AuxCodeService;
using testenv::Sim;

// Loads the agent status codes from the simulated tenant into an AuxCodeService and checks which
// one becomes current: the id passed to load, else the choice saved in the preferences, else the
// first code. Service and tests share the one Preferences instance, so a test signs in first,
// which resets the stores, then seeds its keys and runs load to its end. These ids must match
// codes that Sim serves, with the available one first in its list.
const QString kAvailable = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d01");
const QString kLunch = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d02");
const QString kMeeting = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d03");

platform::Preferences& prefs() { return platform::Preferences::instance(); }

void signIn() {
  testenv::resetStores();
  Sim::reset();
  testenv::signInToSim();
}

// The count of 1 limits the prepared answer to a single request, so it has to be set up again
// before each load that needs it.
void answerCodesOnce(int status, const QJsonObject& body) {
  Sim::answer({{"method", "GET"}, {"path", "/api/auxcodes/1"}, {"status", status}, {"count", 1}, {"body", body}});
}

TEST(AuxCodeLoad, CurrentCodeFromTheGivenIdOrTheSavedChoice) {
  // A given id that is unknown is replaced by the first code, and that code is saved. A fallback
  // from the saved choice is not written back: a saved "gone" stays "gone".
  const struct {
    const char* name;
    std::optional<QString> given;
    std::optional<QString> saved;
    QString current;
    std::optional<QString> savedAfter;
  } rows[] = {
      {"given and known", kLunch, kMeeting, kLunch, kLunch},
      {"given but unknown: the first code", QString("gone"), kMeeting, kAvailable, kAvailable},
      {"given empty: the saved choice", QString(""), kMeeting, kMeeting, kMeeting},
      {"saved choice", std::nullopt, kMeeting, kMeeting, kMeeting},
      {"saved choice gone: the first code", std::nullopt, QString("gone"), kAvailable, QString("gone")},
      {"nothing saved: the first code, not saved", std::nullopt, std::nullopt, kAvailable, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    signIn();
    if (row.saved) prefs().setString(AuxCodeService::kCodeKey, *row.saved);
    AuxCodeService service;
    QSignalSpy changed(&service, &AuxCodeService::changed);
    testenv::run(service.load(row.given));
    ASSERT_EQ(service.codes().size(), 4);
    EXPECT_EQ(service.codes().at(1), (AuxCode{kLunch, "Lunch"}));
    EXPECT_EQ(service.current().auxcodeUuid, row.current);
    EXPECT_EQ(prefs().getOptionalString(AuxCodeService::kCodeKey), row.savedAfter);
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(changed.size(), 2);  // loading, loaded
  }
}

TEST(AuxCodeLoad, QueueCodesFailuresAndTheDefaultCode) {
  signIn();
  AuxCodeService service;
  service.loadQueues(testenv::jsonList(R"J([{"queue_extension":"9001"},{"queue_extension":"9002"},{"queue_extension":"9003"}])J"));
  prefs().setString(AuxCodeService::kQueueCodeKeyPrefix + "9001", kMeeting);
  prefs().setString(AuxCodeService::kQueueCodeKeyPrefix + "9003", "gone");
  testenv::run(service.load(kLunch));
  // 9001 has a known code of its own. 9002 has none saved and 9003 an unknown one, so both follow
  // the current code, Lunch.
  EXPECT_EQ(service.codeForQueue("9001").auxcodeStatus, QStringLiteral("Meeting"));
  EXPECT_EQ(service.codeForQueue("9002").auxcodeStatus, QStringLiteral("Lunch"));
  EXPECT_EQ(service.codeForQueue("9003").auxcodeStatus, QStringLiteral("Lunch"));

  // A failed fetch keeps the codes; the saved choice still decides.
  testenv::LogCapture log;
  answerCodesOnce(500, {{"result", "error"}});
  testenv::run(service.load(std::nullopt));
  EXPECT_TRUE(log.contains("AuxCodeService.load error: HTTP 500"));
  EXPECT_EQ(service.codes().size(), 4);
  EXPECT_EQ(service.current().auxcodeUuid, kLunch);

  // No codes at all: the default code; an empty id does not replace the saved choice.
  answerCodesOnce(200, {{"result", "success"}, {"content", QJsonArray{QJsonObject{{"auxcode_status", "No id"}}}}});
  // The only item has no id and is dropped, so even the given id finds nothing to match.
  testenv::run(service.load(kMeeting));
  EXPECT_TRUE(service.codes().isEmpty());
  EXPECT_EQ(service.current(), AuxCode::available());
  EXPECT_EQ(prefs().getString(AuxCodeService::kCodeKey), kLunch);
}

TEST(AuxCodeLoad, AgentIdentifiersAreRestoredOnlyWhenNoneAreKnown) {
  signIn();
  prefs().setString(AuxCodeService::kAgentUuidsKey, R"J(["saved-1"," saved-2 ",""])J");
  AuxCodeService service;
  testenv::run(service.load(std::nullopt));
  // Restored identifiers are trimmed, and empty ones are left out.
  EXPECT_EQ(service.agentUuids(), (QStringList{"saved-1", "saved-2"}));

  AuxCodeService known;
  // Knowing the agent's own identifier is enough to stop the restore, although it does not appear
  // in agentUuids().
  known.setAgentUuid("agent-1001");
  testenv::run(known.load(std::nullopt));
  EXPECT_TRUE(known.agentUuids().isEmpty());
}

TEST(AuxCodeLoad, NothingWithoutATenantHost) {
  signIn();
  // Removed after signing in, since signIn() sets up the stores anew. The request list is cleared
  // so that only calls made by load would count.
  prefs().remove("sip_domain");
  Sim::clearRequests();
  AuxCodeService service;
  QSignalSpy changed(&service, &AuxCodeService::changed);
  testenv::run(service.load(kLunch));
  EXPECT_TRUE(Sim::requests().isEmpty());
  // Not even the loading state is announced: load gives up before it changes anything.
  EXPECT_EQ(changed.size(), 0);
  EXPECT_EQ(service.current(), AuxCode::available());
}

}  // namespace
