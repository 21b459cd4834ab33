// The start-up data load against the tenant simulator: what each service holds afterwards,
// the order of the hand-out, the parts only the navigation layout hands out, failures, and
// late answers of older loads.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tests/startup/json_fixture.h"
#include "tests/startup/startup_services.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using Layout = StartupDataLoader::Layout;
using Outcome = StartupDataLoader::Outcome;
using testenv::Sim;

// The simulator's data pairs these ids with the labels Available, Lunch and Meeting. Three raw
// JSON answers below spell out the Lunch or Meeting id as text, so an id changed here has to
// change there too.
const QString kAvailable = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d01");
const QString kLunch = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d02");
const QString kMeeting = QStringLiteral("5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d03");

platform::Preferences& prefs() { return platform::Preferences::instance(); }

class StartupLoad : public ::testing::Test {
 protected:
  // Alice is the default account. The failure test calls this again for each row, to start over
  // with reset stores and new services.
  void SetUp() override { signIn(QStringLiteral("alice"), QStringLiteral("1001")); }

  // A test may call this again to change the account, as SecondAccountGetsItsOwnParts does. The
  // services are replaced, so references into the old ones must not be used afterwards.
  // MeetScheduleAccess is a shared instance that new services do not renew; without its reset,
  // access granted by an earlier load would still be there when the compact test expects the
  // default.
  void signIn(const QString& user, const QString& extension) {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim({user, user + QStringLiteral("-pass")});
    prefs().setString(QStringLiteral("sip_extension"), extension);
    MeetScheduleAccess::instance().reset();
    services = std::make_unique<testenv::StartupServices>();
    services->sip.setAccount(testenv::simHost(), extension);
  }

  // Runs one load to its end and returns how it ended.
  Outcome load(Layout layout) {
    StartupDataLoader loader(layout, services->receivers());
    QSignalSpy finished(&loader, &StartupDataLoader::loadFinished);
    testenv::run(loader.load());
    // An ASSERT macro would not compile here, since it returns without a value. The test therefore
    // runs on after a missing signal, and the next line has to guard the empty list.
    EXPECT_EQ(finished.size(), 1);
    return finished.isEmpty() ? Outcome::skipped : finished.first().at(1).value<Outcome>();
  }

  // The next GET /api/index answers with this body (text, so broken JSON can be sent too).
  static void answerIndexOnce(const QString& body, int status = 200, int delayMs = 0) {
    // With count 1 the body serves a single request, and the one after it gets the simulator's own
    // tenant data again. The late-answer test depends on this, because its second load must not
    // receive the prepared body.
    Sim::answer({{"method", "GET"}, {"path", "/api/index"}, {"status", status}, {"count", 1}, {"delayMs", delayMs},
                 {"headers", QJsonObject{{"Content-Type", "application/json"}}}, {"body", body}});
  }

  int auxCodeRequests() { return Sim::requestsTo(QStringLiteral("/api/auxcodes/1"), QStringLiteral("GET")).size(); }

  std::unique_ptr<testenv::StartupServices> services;
};

TEST_F(StartupLoad, NavigationLoadHandsEveryPartToItsServiceInOrder) {
  EXPECT_EQ(load(Layout::navigation), Outcome::handedOut);
  auto& s = *services;

  // Entries are change signals, not services, so one service can appear several times. The socket,
  // softphone and queue statistics are not part of this log and are checked by value instead.
  EXPECT_EQ(s.order, (QStringList{"chat", "branding", "schedule", "callProfiles", "supervisor", "blf", "blf", "blf", "chat",
                                  "outboundDids", "supervisor", "chat", "chat", "callSession", "auxCodes", "scripts", "auxCodes",
                                  "auxCodes"}));

  // Identity: real-time channel and softphone.
  EXPECT_TRUE(s.socket.hasIdentity());
  EXPECT_EQ(s.socket.chameleonMode(), std::optional<int>(2));
  EXPECT_EQ(s.socket.permissionMode(), std::optional<int>(7));
  EXPECT_EQ(s.sip.missedCalls, QList<int>{2});

  // Branding and schedule access.
  EXPECT_EQ(prefs().getString("wl_about_url"), QStringLiteral("https://tenant.example/about"));
  // The key itself must be missing; a stored empty text would fail here.
  EXPECT_FALSE(prefs().contains("wl_logo_url"));
  EXPECT_TRUE(MeetScheduleAccess::instance().value().canSchedule);
  EXPECT_EQ(MeetScheduleAccess::instance().value().timezone, std::optional<QString>("Europe/Berlin"));

  // Chat.
  EXPECT_TRUE(s.chat.permissions().enableOwnerManagerAssign);
  EXPECT_FALSE(s.chat.permissions().enableEveryAgentQueue);
  EXPECT_TRUE(s.chat.permissions().enableRoundRobin);
  EXPECT_EQ(s.chat.permissions().defaultChatSound, QStringLiteral("sounds/chat3.mp3"));
  // The map runs from queue extension to the channel references that feed the queue, so the
  // WhatsApp number is found under 9002.
  EXPECT_EQ(s.chat.channelQueueRefs(ChatChannel::whatsapp), (QMap<QString, QStringList>{{"9002", {"+4915112345678"}}}));
  EXPECT_EQ(s.chat.channelQueueRefs(ChatChannel::website),
            (QMap<QString, QStringList>{{"9001", {"website-sales"}}, {"9002", {"website-help"}}}));
  EXPECT_EQ(s.chat.assignedQueueIds(), (QStringList{"9001", "9002"}));
  ASSERT_EQ(s.chat.agents().size(), 5);
  EXPECT_EQ(s.chat.agents().at(2).firstname, QStringLiteral("Carol"));
  // Alice is not assigned to 9003, yet its label is there: labels cover queues beyond the user's
  // own, unlike assignedQueueIds above.
  EXPECT_EQ(s.chat.queueLabels().value("9003"), QStringLiteral("Billing"));

  // Call profiles: the server's current one (position 0).
  ASSERT_EQ(s.callProfiles.profiles().size(), 4);
  EXPECT_EQ(s.callProfiles.profiles().at(3).name, QStringLiteral("Training"));
  EXPECT_EQ(s.callProfiles.profiles().at(2).color, QColor::fromRgba(0xFFF44336));
  // The top byte is alpha: 0x80 is 128 of 255, about half transparent. The profile before it has
  // 0xFF, so the pair shows that transparency survives the parsing.
  EXPECT_EQ(s.callProfiles.profiles().at(3).color, QColor::fromRgba(0x803F51B5));
  // Server positions count from zero and profiles from one: position 0 gives profile 1 here, Bob's
  // 1 gives 2, and the text "2" in AnswerShapes gives 3.
  EXPECT_EQ(s.callProfiles.currentProfile(), std::optional<int>(1));

  // Supervisor.
  EXPECT_TRUE(s.supervisor.isSupervisor());
  EXPECT_EQ(s.supervisor.agentExtensions().value("agent-1003"), QStringLiteral("1003"));
  EXPECT_EQ(s.supervisor.agentNames().value("agent-1001-9002"), QStringLiteral("Alice Archer"));

  // Presence keys, lamps, favourites and teams.
  ASSERT_EQ(s.blf.entries().size(), 5);
  EXPECT_EQ(s.blf.entries().at(3), (BlfEntry{BlfType::sharedParking, "701"}));
  EXPECT_EQ(s.blf.extensionDirectory().size(), 5);
  EXPECT_EQ(s.blf.presenceFor("1002")->status, PresenceStatus::busy);
  EXPECT_EQ(s.blf.presenceFor("1002")->status2, std::optional<QString>("On a call"));
  EXPECT_EQ(s.blf.presenceFor("1004")->color, QStringLiteral("#9C27B0"));
  // An extension with unknown status still has a presence entry. One that is not in the directory
  // has none, as the check for 7777 in AnswerShapes shows.
  EXPECT_EQ(s.blf.presenceFor("1005")->status, PresenceStatus::unknown);
  EXPECT_EQ(s.blf.favorites(), (QSet<QString>{"1002", "1003"}));
  EXPECT_EQ(s.blf.teamGroups(), (QList<TeamGroup>{{"Sales team", {"1001", "1003"}}, {"Support team", {"1002", "1004"}}}));

  // Outbound caller IDs.
  EXPECT_EQ(s.outboundDids.options(), (QStringList{"+4930123456", "+4940987654", "+498955512"}));
  // The selection is the second of the three options, so simply taking the first one would not
  // pass.
  EXPECT_EQ(s.outboundDids.selected(), QStringLiteral("+4940987654"));

  // The agent: identifiers, queues (only the user's), status codes.
  EXPECT_EQ(s.auxCodes.agentUuid(), QStringLiteral("agent-1001"));
  EXPECT_EQ(s.auxCodes.agentUuids(), QStringList{"agent-1001-9002"});
  EXPECT_EQ(s.auxCodes.queues(), (QList<QueueInfo>{{"9001", "Sales"}, {"9002", "Support"}}));
  EXPECT_EQ(s.auxCodes.codes().size(), 4);
  EXPECT_EQ(s.auxCodes.current(), (AuxCode{kAvailable, "Available"}));
  // The current code is also saved, and this saved value is what a later load without a status
  // falls back to.
  EXPECT_EQ(prefs().getString("tesmo_aux_code_uuid"), kAvailable);
  EXPECT_EQ(s.queueStats.userQueueExtensions(), (QSet<QString>{"9001", "9002"}));
  // Call sessions get the names of all three queues, while the agent status service and the queue
  // statistics above get only the user's two.
  EXPECT_EQ(s.callSession.queueNames().size(), 3);

  // Queue scripts (the one without content is dropped).
  ASSERT_EQ(s.scripts.scripts().size(), 2);
  EXPECT_EQ(s.scripts.scripts().at(1).extension, QStringLiteral("9002"));
}

TEST_F(StartupLoad, CompactLoadLeavesTheNavigationPartsAloneAndLogsNoSecrets) {
  // The server position would give Alice profile 1, so a saved 3 makes it visible which of the two
  // sources was used.
  prefs().setInt("tesmo_call_profile", 3);
  testenv::LogCapture log;
  EXPECT_EQ(load(Layout::compact), Outcome::handedOut);
  auto& s = *services;

  // This is the navigation order of 18 entries without four of them: "schedule", the first
  // "supervisor", one "blf" and "scripts". The other 14 keep their relative order.
  EXPECT_EQ(s.order, (QStringList{"chat", "branding", "callProfiles", "blf", "blf", "chat", "outboundDids", "supervisor", "chat",
                                  "chat", "callSession", "auxCodes", "auxCodes", "auxCodes"}));
  EXPECT_EQ(MeetScheduleAccess::instance().value(), ScheduleAccess{});
  EXPECT_FALSE(s.supervisor.isSupervisor());
  EXPECT_FALSE(s.supervisor.agentNames().isEmpty());  // the agent labels go in both layouts
  EXPECT_TRUE(s.blf.favorites().isEmpty());
  EXPECT_TRUE(s.blf.teamGroups().isEmpty());
  EXPECT_TRUE(s.scripts.scripts().isEmpty());
  EXPECT_EQ(s.callProfiles.currentProfile(), std::optional<int>(3));  // no server position: the saved choice
  EXPECT_EQ(s.queueStats.userQueueExtensions(), (QSet<QString>{"9001", "9002"}));

  // Exactly one line of each kind is expected. They give the body's length and its keys, which is
  // enough to diagnose a load without writing its values to the log.
  EXPECT_EQ(log.linesContainingAny({"MainLayout /api/index → status=200 bodyLength="}).size(), 1);
  EXPECT_EQ(log.linesContainingAny({"MainLayout /api/index keys: ["}).size(), 1);
  EXPECT_TRUE(log.contains("MainLayout: agentuuid=agent-1001 agentuuid2=[agent-1001-9002] auxcodeStatus=" + kAvailable));
  EXPECT_TRUE(log.contains("MainLayout: userAgentUuids=[agent-1001, agent-1001-9002] userQueueExtensions=[9001, 9002]"));
  // Neither the wall token nor any part of the answer body nor the session cookie.
  EXPECT_EQ(log.linesContainingAny({"wall-1001", "Thank you for calling", "+4915112345678", "TESMO="}), QStringList());
}

TEST_F(StartupLoad, SecondAccountGetsItsOwnParts) {
  signIn(QStringLiteral("bob"), QStringLiteral("1002"));
  // A saved number that the server's empty choice has to overwrite; with nothing saved, the checks
  // on the selection below would prove less.
  prefs().setString("tesmo_outbound_did", "+4930123456");
  EXPECT_EQ(load(Layout::navigation), Outcome::handedOut);
  auto& s = *services;
  EXPECT_FALSE(s.supervisor.isSupervisor());                              // "0"
  EXPECT_EQ(s.callProfiles.currentProfile(), std::optional<int>(2));     // profileStatus 1
  // Alice's profile at the same index is 0xFFF44336, so the colours belong to the account and not
  // to the position.
  EXPECT_EQ(s.callProfiles.profiles().at(2).color, QColor::fromRgba(0xFF607D8B));
  EXPECT_EQ(s.outboundDids.selected(), QString());                        // the server says none
  // The fallback "unset" tells a stored empty text from a missing key: the empty choice must
  // really be written.
  EXPECT_EQ(prefs().getString("tesmo_outbound_did", "unset"), QString());
  EXPECT_EQ(s.blf.entries().size(), 5);
  EXPECT_EQ(s.blf.entries().at(4), (BlfEntry{BlfType::agentStatus, ""}));  // fewer values than keys
  EXPECT_EQ(s.queueStats.userQueueExtensions(), QSet<QString>{"9002"});
  EXPECT_EQ(s.auxCodes.queues(), (QList<QueueInfo>{{"9002", "Support"}}));
  EXPECT_EQ(s.auxCodes.current(), (AuxCode{kLunch, "Lunch"}));
  EXPECT_EQ(s.sip.missedCalls, QList<int>{0});
  EXPECT_EQ(s.socket.permissionMode(), std::optional<int>(9));
  EXPECT_FALSE(MeetScheduleAccess::instance().value().canSchedule);
}

TEST_F(StartupLoad, LateAnswerOfAnOlderLoadIsDropped) {
  auto& s = *services;
  StartupDataLoader loader(Layout::navigation, s.receivers());
  QSignalSpy finished(&loader, &StartupDataLoader::loadFinished);

  // Load 1 gets a slow answer with other data; load 2 starts meanwhile and gets the tenant's.
  answerIndexOnce(R"J({"queueScripts":[{"extension":"9001","content":"OLD"}],"supervisor":false,
                       "blfEntries":["BLF"],"blfValues":["9999"],"auxcodeStatus":"5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d03"})J",
                  200, 1500);
  loader.start();
  // Load 2 may start only once load 1's request has reached the simulator. Otherwise load 2 could
  // take the slow one-time answer and the roles would be swapped.
  ASSERT_TRUE(testenv::waitUntil([] { return Sim::requestsTo("/api/index", "GET").size() == 1; }));
  testenv::run(loader.load());
  // Only the newer load may have ended by now, which needs the 1500 ms delay to be longer than a
  // whole normal load. The signal's first argument is the load number, the second its outcome.
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(0).toInt(), 2);
  EXPECT_EQ(finished.at(0).at(1).value<Outcome>(), Outcome::handedOut);
  const QStringList afterNewer = s.order;

  ASSERT_TRUE(testenv::waitUntil([&] { return finished.size() == 2; }));
  EXPECT_EQ(finished.at(1).at(0).toInt(), 1);
  EXPECT_EQ(finished.at(1).at(1).value<Outcome>(), Outcome::superseded);
  EXPECT_EQ(s.order, afterNewer);  // nobody was told anything by the late answer
  ASSERT_EQ(s.scripts.scripts().size(), 2);
  EXPECT_NE(s.scripts.scripts().at(0).content, QStringLiteral("OLD"));
  EXPECT_TRUE(s.supervisor.isSupervisor());
  EXPECT_EQ(s.blf.entries().size(), 5);
  EXPECT_EQ(s.auxCodes.current().auxcodeUuid, kAvailable);
  // The total is one although two loads ran, so a superseded load also skips the agent status
  // request that a failed load still makes.
  EXPECT_EQ(auxCodeRequests(), 1);  // the agent status was loaded by the newer load only

  // A later refresh hands the complete data out again.
  s.order.clear();
  testenv::run(loader.load());
  EXPECT_EQ(finished.last().at(1).value<Outcome>(), Outcome::handedOut);
  EXPECT_EQ(s.order.count("blf"), 3);
  EXPECT_EQ(loader.latestLoad(), 3);
}

TEST_F(StartupLoad, ALoadOutlivesTheLayoutThatStartedIt) {
  auto& s = *services;
  auto loader = std::make_unique<StartupDataLoader>(Layout::navigation, s.receivers());
  answerIndexOnce(R"J({"queueScripts":[{"extension":"9001","content":"From the slow answer"}],"auxcodeStatus":"5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d03"})J",
                  200, 500);
  loader->start();
  ASSERT_TRUE(testenv::waitUntil([] { return Sim::requestsTo("/api/index", "GET").size() == 1; }));
  // The request is already under way at this point, so the loader goes away in the middle of its
  // load. The services stay alive in the fixture, which matters because the receivers are plain
  // pointers to them.
  loader.reset();
  // With the loader gone there is no loadFinished to wait for, so the effect on a service is
  // awaited. The tenant's own status is Available; Meeting can only come from the slow answer.
  // Scripts are handed out before the final agent status, so they can be checked right after.
  ASSERT_TRUE(testenv::waitUntil([&] { return s.auxCodes.current().auxcodeUuid == kMeeting; }));
  ASSERT_EQ(s.scripts.scripts().size(), 1);
  EXPECT_EQ(s.scripts.scripts().at(0).content, QStringLiteral("From the slow answer"));
}

TEST_F(StartupLoad, FailuresKeepEarlierDataAndLoadTheAgentStatusWithNoStatus) {
  // The first three rows fail before any part is handed out. The last one is a valid object that
  // fails midway, at the call profiles, and carries values for later parts that must not arrive.
  const struct {
    const char* name;
    int status;
    const char* body;
    const char* logged;
  } rows[] = {
      {"HTTP 500", 500, R"J({"result":"error"})J", "MainLayoutV2._loadApiIndex error: HTTP 500"},
      {"not JSON", 200, "<html>gateway</html>", "MainLayoutV2._loadApiIndex error: body is not JSON"},
      {"not an object", 200, "[1,2]", "MainLayoutV2._loadApiIndex error: body is not a JSON object"},
      {"call profiles as text", 200,
       R"J({"whiteLabelAbout":"https://changed.example","enableRoundRobin":false,"callprofiles":"Available,Away",
            "blfEntries":["BLF"],"blfValues":["9999"],"content":[],"queues":[],"queueScripts":[],
            "auxcodeStatus":"5b0e8a52-3c1d-4e59-9a41-0a1f2b3c4d02"})J",
       "MainLayoutV2._loadApiIndex error: callprofiles is not an object"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    auto& s = *services;
    // A good load comes first, so that there is earlier data for the failing one to keep.
    ASSERT_EQ(load(Layout::navigation), Outcome::handedOut);
    // The user picked another code since; a load without a status falls back to that choice.
    prefs().setString("tesmo_aux_code_uuid", kMeeting);
    const int auxBefore = auxCodeRequests();
    testenv::LogCapture log;
    answerIndexOnce(QString::fromUtf8(row.body), row.status);
    EXPECT_EQ(load(Layout::navigation), Outcome::failed);

    EXPECT_TRUE(log.contains(row.logged)) << log.lines().join("\n").toStdString();
    EXPECT_EQ(auxCodeRequests(), auxBefore + 1);
    EXPECT_EQ(s.auxCodes.current(), (AuxCode{kMeeting, "Meeting"}));
    // These sizes come from the good load. If the last row's later parts were applied, there would
    // be one BLF entry, and no directory, queues or scripts.
    EXPECT_EQ(s.blf.entries().size(), 5);
    EXPECT_EQ(s.blf.extensionDirectory().size(), 5);
    EXPECT_EQ(s.callSession.queueNames().size(), 3);
    EXPECT_EQ(s.scripts.scripts().size(), 2);
    EXPECT_EQ(s.callProfiles.profiles().size(), 4);
    EXPECT_EQ(s.auxCodes.queues().size(), 2);
    // Only the call profiles row gets in here: the HTTP 500 body also starts with a brace but has
    // another status, and the other two start with "<" and "[".
    if (row.status == 200 && QByteArray(row.body).startsWith("{")) {
      // The steps before the call profiles were done.
      EXPECT_EQ(prefs().getString("wl_about_url"), QStringLiteral("https://changed.example"));
      EXPECT_FALSE(s.chat.permissions().enableRoundRobin);
    } else {
      EXPECT_EQ(prefs().getString("wl_about_url"), QStringLiteral("https://tenant.example/about"));
      EXPECT_TRUE(s.chat.permissions().enableRoundRobin);
    }
  }
}

TEST_F(StartupLoad, AnswerShapes) {
  auto& s = *services;
  ASSERT_EQ(load(Layout::navigation), Outcome::handedOut);
  // The tenant's data sets no logo, so one is stored by hand to make its removal by the empty
  // answer visible.
  prefs().setString("wl_logo_url", "https://logo.example/x.png");

  // An empty answer: identity, chat settings, branding (cleared), schedule access and the
  // supervisor flag are applied; the user has no queues; the rest keeps its data.
  s.order.clear();
  answerIndexOnce("{}");
  EXPECT_EQ(load(Layout::navigation), Outcome::handedOut);
  EXPECT_EQ(s.order, (QStringList{"chat", "branding", "schedule", "supervisor", "auxCodes", "auxCodes"}));
  EXPECT_FALSE(prefs().contains("wl_logo_url"));
  EXPECT_FALSE(prefs().contains("wl_about_url"));
  EXPECT_FALSE(s.supervisor.isSupervisor());
  EXPECT_TRUE(s.queueStats.userQueueExtensions().isEmpty());
  EXPECT_EQ(s.chat.assignedQueueIds(), QStringList());  // from the chat settings: no agent identifiers
  EXPECT_EQ(s.blf.entries().size(), 5);
  EXPECT_EQ(s.scripts.scripts().size(), 2);

  // content present but not a list: the directory stays even though extensions is a list;
  // BLF values missing: the keys stay; queues handed to the agent status service are only
  // the user's, and none when the user has no queue.
  answerIndexOnce(R"J({"content":{"extension":"1"},"extensions":[{"extension":"7777"}],"blfEntries":["BLF"],
                       "agentuuid":"","agents5":[{"u1":"Ann Lee (1001)"},{"u2":"Ann Lee (10011)"}],
                       "agents4":[{"u1":"5001"},{"u2":"9001"}],
                       "queues":[{"queue_extension":"5001","queue_name":"Five"},{"queue_extension":"9001","queue_name":"Sales"}]})J");
  EXPECT_EQ(load(Layout::navigation), Outcome::handedOut);
  EXPECT_EQ(s.blf.extensionDirectory().size(), 5);
  EXPECT_FALSE(s.blf.presenceFor("7777").has_value());
  EXPECT_EQ(s.blf.entries().size(), 5);
  // The user's extension 1001 must match the whole number in brackets: "Ann Lee (1001)" makes u1
  // the user's agent, while "(10011)" does not count for u2. Through agents4, u1 leads to queue
  // 5001, and u2's 9001 is left out.
  EXPECT_EQ(s.queueStats.userQueueExtensions(), QSet<QString>{"5001"});
  EXPECT_EQ(s.chat.assignedQueueIds(), QStringList{"5001"});
  EXPECT_EQ(s.auxCodes.queues(), (QList<QueueInfo>{{"5001", "Five"}}));
  EXPECT_EQ(s.callSession.queueNames().size(), 2);

  answerIndexOnce(R"J({"queues":[{"queue_extension":"5001","queue_name":"Five"}]})J");
  EXPECT_EQ(load(Layout::navigation), Outcome::handedOut);
  EXPECT_TRUE(s.auxCodes.queues().isEmpty());

  // The server's current profile as text; a text that is no number passes none.
  prefs().setInt("tesmo_call_profile", 1);
  answerIndexOnce(R"J({"callprofiles":{"call_profiles":"A,B,C"},"profileStatus":"2"})J");
  load(Layout::navigation);
  EXPECT_EQ(s.callProfiles.currentProfile(), std::optional<int>(3));
  answerIndexOnce(R"J({"callprofiles":{"call_profiles":"A,B,C"},"profileStatus":"second"})J");
  load(Layout::navigation);
  EXPECT_EQ(s.callProfiles.currentProfile(), std::optional<int>(3));  // the saved choice
}

TEST_F(StartupLoad, NothingHappensWithoutATenantHost) {
  prefs().remove("sip_domain");
  // Signing in has already sent requests, which would otherwise fail the check for an empty list.
  Sim::clearRequests();
  EXPECT_EQ(load(Layout::navigation), Outcome::skipped);
  EXPECT_TRUE(Sim::requests().isEmpty());
  EXPECT_TRUE(services->order.isEmpty());
}

}  // namespace
