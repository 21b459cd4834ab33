// The services that keep the parts of the start-up data: what each makes of its part.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call_profile/services/call_profile_service.h"
#include "tesmo_desktop/features/dialer/services/outbound_did_service.h"
#include "tesmo_desktop/features/scripts/services/scripts_service.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tests/startup/json_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::jsonList;
using testenv::jsonObject;
using testenv::jsonValue;

// Hands parts of the start-up answer, written as JSON, straight to the services that keep them,
// and checks what each one stores. The services share a tolerant way of reading: numbers are taken
// as text, and items that are of the wrong type or lack their key field are skipped. Loading again
// replaces what was there. QSignalSpy counts the change signals, so a load that emits twice, or
// emits without need, is noticed. Where a choice is saved, the test resets the stores and seeds
// the preferences before it builds the service, and afterwards checks what was written back.
platform::Preferences& prefs() { return platform::Preferences::instance(); }

// ---- BLF ---------------------------------------------------------------------------------

TEST(BlfService, KeysKeepKnownTypesWithTheValueAtTheSamePosition) {
  BlfService blf;
  QSignalSpy changed(&blf, &BlfService::changed);
  // Types and values are paired by position before unknown types are dropped. "Fax" takes "fax-1"
  // with it, so Speed Dial still gets "+4930555". Keys beyond the end of the shorter value list
  // get an empty value.
  blf.loadBlfConfig(jsonList(R"J([" BLF ","Fax","Speed Dial","Shared Parking","Agent Status","Change Status",7])J"),
                    jsonList(R"J(["1002","fax-1","+4930555",701])J"));
  const QList<BlfEntry> expected{{BlfType::blf, "1002"},           {BlfType::speedDial, "+4930555"},
                                 {BlfType::sharedParking, "701"},  {BlfType::agentStatus, ""},
                                 {BlfType::changeStatus, ""}};
  EXPECT_EQ(blf.entries(), expected);
  // One signal for the whole load, not one per key.
  EXPECT_EQ(changed.size(), 1);

  // Empty lists are a valid configuration and remove the former keys.
  blf.loadBlfConfig({}, {});
  EXPECT_TRUE(blf.entries().isEmpty());
}

TEST(BlfService, DirectoryRowsAndPresenceLamps) {
  BlfService blf;
  testenv::LogCapture log;
  blf.loadExtensions(jsonList(R"J([
      {"extension":"1001","status":"0","status2":"","custom":""},
      {"extension":"1002","status":2,"status2":"On a call"},
      {"extension":"1003","status":"1","status2":"  "},
      {"extension":"1004","status":"3","custom":"#9C27B0"},
      {"extension":"1005","status":"4"},
      {"extension":"1006","status":"9"},
      {"extension":"1007"},
      {"firstname":"No extension"},
      "not a row", 42])J"));
  EXPECT_EQ(blf.extensionDirectory().size(), 8);  // every object row, with or without extension
  // Of the eight object rows, the one without an extension is listed in the directory but can have
  // no lamp.
  EXPECT_EQ(blf.presence().size(), 7);
  // Status 0 to 4 stand for available, away, busy, custom1 and custom2, given as text or number.
  // Any other value, or none, is unknown. A blank status2 counts as absent.
  const struct {
    const char* ext;
    PresenceStatus status;
    std::optional<QString> status2;
    QString color;
  } rows[] = {
      {"1001", PresenceStatus::available, std::nullopt, ""},
      {"1002", PresenceStatus::busy, QString("On a call"), ""},
      {"1003", PresenceStatus::away, std::nullopt, ""},
      {"1004", PresenceStatus::custom1, std::nullopt, "#9C27B0"},
      {"1005", PresenceStatus::custom2, std::nullopt, ""},
      {"1006", PresenceStatus::unknown, std::nullopt, ""},
      {"1007", PresenceStatus::unknown, std::nullopt, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ext);
    const auto p = blf.presenceFor(row.ext);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->status, row.status);
    EXPECT_EQ(p->status2, row.status2);
    EXPECT_EQ(p->color, row.color);
    EXPECT_FALSE(p->ringing);
  }
  // The log counts the items received, junk included: 10, against the 8 rows kept.
  EXPECT_TRUE(log.contains("BlfService: loaded 10 extensions, 7 presence entries"));

  // A later directory replaces the rows; a listed extension gets its new lamp, the lamps of
  // extensions no longer listed go.
  blf.loadExtensions(jsonList(R"J([{"extension":"1002","status":"0"}])J"));
  EXPECT_EQ(blf.extensionDirectory().size(), 1);
  EXPECT_EQ(blf.presenceFor("1002")->status, PresenceStatus::available);
  // The new row replaces the lamp as a whole, so the earlier "On a call" does not linger.
  EXPECT_EQ(blf.presenceFor("1002")->status2, std::nullopt);
  EXPECT_EQ(blf.presenceFor("1004"), std::nullopt);
  EXPECT_EQ(blf.presence().size(), 1);
}

TEST(BlfService, FavouritesAndTeamGroups) {
  BlfService blf;
  // Extensions are trimmed and repeats dropped. A group may list them as an array or as
  // comma-separated text. A group without a name is skipped, one without extensions is kept empty.
  blf.loadTeamDirectory(jsonList(R"J([" 1002 ","",1003,"1002"])J"), jsonList(R"J([
      {"group_name":" Sales team ","extensions":["1001"," 1003","","1001"]},
      {"group_name":"Support","extensions":"1002, 1004,,1002"},
      {"group_name":"  ","extensions":["1005"]},
      {"extensions":["1006"]},
      {"group_name":"Empty"},
      "junk"])J"));
  EXPECT_EQ(blf.favorites(), (QSet<QString>{"1002", "1003"}));
  const QList<TeamGroup> expected{{"Sales team", {"1001", "1003"}}, {"Support", {"1002", "1004"}}, {"Empty", {}}};
  EXPECT_EQ(blf.teamGroups(), expected);

  // A missing part clears the former favourites and groups instead of keeping them.
  blf.loadTeamDirectory(std::nullopt, std::nullopt);
  EXPECT_TRUE(blf.favorites().isEmpty());
  EXPECT_TRUE(blf.teamGroups().isEmpty());
}

TEST(BlfService, ClearEmptiesEverything) {
  BlfService blf;
  blf.loadBlfConfig(jsonList(R"J(["BLF"])J"), jsonList(R"J(["1002"])J"));
  blf.loadExtensions(jsonList(R"J([{"extension":"1002","status":"2"}])J"));
  blf.loadTeamDirectory(jsonList(R"J(["1002"])J"), jsonList(R"J([{"group_name":"A","extensions":"1002"}])J"));
  // Created after the loads, so that it counts only the signal of clear().
  QSignalSpy changed(&blf, &BlfService::changed);
  blf.clear();
  EXPECT_TRUE(blf.entries().isEmpty());
  EXPECT_TRUE(blf.presence().isEmpty());
  EXPECT_TRUE(blf.extensionDirectory().isEmpty());
  EXPECT_TRUE(blf.favorites().isEmpty());
  EXPECT_TRUE(blf.teamGroups().isEmpty());
  EXPECT_EQ(changed.size(), 1);
}

// ---- Call profiles -----------------------------------------------------------------------

TEST(CallProfileService, ProfilesNamesAndColours) {
  // The colour used wherever the answer gives none or an unreadable one.
  const QColor blueGrey = QColor::fromRgba(0xFF607D8B);
  const struct {
    const char* json;
    // Missing or blank text gives the three default names, whereas an empty list is taken at its
    // word and gives no profiles.
    QStringList names;
    // Colours go by position, with or without "#". Six digits become fully opaque, so 4CAF50 is
    // read as FF4CAF50; eight digits carry their own alpha first, as in 803F51B5.
    QList<QColor> colors;
  } rows[] = {
      {R"J({"call_profiles":"Available, Lunch,Meeting","call_profiles_colors":"#4CAF50,ff9800, #803F51B5"})J",
       {"Available", "Lunch", "Meeting"},
       {QColor::fromRgba(0xFF4CAF50), QColor::fromRgba(0xFFFF9800), QColor::fromRgba(0x803F51B5)}},
      {R"J({"call_profiles":["Open","Closed"],"call_profiles_colors":["#12345","zzzzzz"]})J", {"Open", "Closed"}, {blueGrey, blueGrey}},
      {R"J({"call_profiles_colors":["00FF00"]})J", {"Available", "Away", "Busy"}, {QColor::fromRgba(0xFF00FF00), blueGrey, blueGrey}},
      {R"J({"call_profiles":"  "})J", {"Available", "Away", "Busy"}, {blueGrey, blueGrey, blueGrey}},
      {R"J({"call_profiles":[]})J", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    testenv::resetStores();
    CallProfileService service;
    testenv::run(service.loadFromApiData(jsonObject(row.json)));
    QStringList names;
    QList<QColor> colors;
    for (int i = 0; i < service.profiles().size(); ++i) {
      // Profiles count from 1, unlike the position the server sends.
      EXPECT_EQ(service.profiles().at(i).index, i + 1);
      names << service.profiles().at(i).name;
      colors << service.profiles().at(i).color;
    }
    EXPECT_EQ(names, row.names);
    EXPECT_EQ(colors, row.colors);
    // Nothing is saved and the server names no position, so the first profile is current, if there
    // is one.
    EXPECT_EQ(service.currentProfile(), row.names.isEmpty() ? std::nullopt : std::optional<int>(1));
  }
}

TEST(CallProfileService, CurrentProfileFromServerOrSavedChoice) {
  const struct {
    // Valid from 0 to 2 for three profiles. The value 3 is out of range even though a profile with
    // index 3 exists.
    std::optional<int> serverIndex;
    std::optional<qint64> saved;
    int current;
    // Only a valid server position is written back. A limited choice is not: a saved 9 makes
    // profile 3 current but stays 9.
    std::optional<qint64> savedAfter;
  } rows[] = {
      {2, std::nullopt, 3, 3},  // the server's zero-based position
      {0, 3, 1, 1},
      {3, 2, 2, 2},             // out of range: the saved choice
      {-1, std::nullopt, 1, std::nullopt},
      {std::nullopt, 9, 3, 9},  // the saved choice limited to the profiles there are
      {std::nullopt, 0, 1, 0},
  };
  for (const auto& row : rows) {
    // The -99 only marks an absent value in the trace output.
    SCOPED_TRACE(testing::Message() << "server " << row.serverIndex.value_or(-99) << " saved " << row.saved.value_or(-99));
    testenv::resetStores();
    // The service takes its extension from this preference, as checked below.
    prefs().setString("sip_extension", "1001");
    if (row.saved) prefs().setInt("tesmo_call_profile", *row.saved);
    CallProfileService service;
    QSignalSpy changed(&service, &CallProfileService::changed);
    testenv::run(service.loadFromApiData(jsonObject(R"J({"call_profiles":"A,B,C"})J"), row.serverIndex));
    EXPECT_EQ(service.currentProfile(), std::optional<int>(row.current));
    EXPECT_EQ(prefs().getOptionalInt("tesmo_call_profile"), row.savedAfter);
    EXPECT_EQ(service.extension(), QStringLiteral("1001"));
    EXPECT_EQ(changed.size(), 1);
  }
}

// ---- Outbound caller IDs -----------------------------------------------------------------

TEST(OutboundDidService, OptionsAndSelection) {
  // Options come as plain values or as objects with did_number. They are trimmed, blanks are left
  // out, and the second "+4930111" is dropped.
  const char* dids = R"J([" +4930111 ",{"did_number":"+4940222"},"",{"did_number":""},{"other":"x"},"+4930111",4989333])J";
  const QStringList options{"+4930111", "+4940222", "4989333"};
  const struct {
    const char* name;
    // A blank value is a decision for no caller ID and beats the saved choice. An absent or
    // unknown value leaves the decision to the saved choice.
    std::optional<QString> server;
    // Here too an empty text means that none was chosen, while nullopt means that nothing was
    // saved and leads to the first option.
    std::optional<QString> saved;
    QString selected;
  } rows[] = {
      {"server value is an option", QString(" +4940222 "), QString("+4930111"), "+4940222"},
      {"server says none", QString("  "), QString("+4930111"), ""},
      {"server unknown, saved option", QString("+1999"), QString("4989333"), "4989333"},
      {"no server value, saved none", std::nullopt, QString(""), ""},
      {"saved value gone", std::nullopt, QString("+4999"), "+4930111"},
      {"nothing saved", std::nullopt, std::nullopt, "+4930111"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testenv::resetStores();
    if (row.saved) prefs().setString("tesmo_outbound_did", *row.saved);
    OutboundDidService service;
    QSignalSpy changed(&service, &OutboundDidService::changed);
    testenv::run(service.loadFromApiData(jsonList(dids), row.server));
    EXPECT_EQ(service.options(), options);
    EXPECT_EQ(service.selected(), row.selected);
    // Whatever was selected is saved, whether it came from the server, the saved choice or the
    // first option. No caller ID is stored as empty text, so the key exists.
    EXPECT_EQ(prefs().getOptionalString("tesmo_outbound_did"), std::optional<QString>(row.selected));
    EXPECT_EQ(changed.size(), 1);
  }

  // No options: no caller ID, and the saved choice goes.
  testenv::resetStores();
  prefs().setString("tesmo_outbound_did", "+4930111");
  OutboundDidService service;
  // The server's value does not count here, since it must be one of the options and there are
  // none.
  testenv::run(service.loadFromApiData(jsonList(R"J(["", {"did_number":" "}])J"), QString("+4930111")));
  EXPECT_TRUE(service.options().isEmpty());
  EXPECT_EQ(service.selected(), QString());
  // The key itself is removed, unlike a choice of none, which stays saved as empty text.
  EXPECT_FALSE(prefs().contains("tesmo_outbound_did"));
}

// ---- Supervisor --------------------------------------------------------------------------

TEST(SupervisorService, FlagNotifiesOnlyOnChangeAndAgentLabelsAreParsed) {
  SupervisorService service;
  QSignalSpy changed(&service, &SupervisorService::changed);
  // The flag starts as false, so this changes nothing and stays quiet.
  service.loadFromApiData(false);
  EXPECT_EQ(changed.size(), 0);
  service.loadFromApiData(true);
  service.loadFromApiData(true);
  EXPECT_TRUE(service.isSupervisor());
  // The second load with true adds no signal.
  EXPECT_EQ(changed.size(), 1);

  // The extension is the digits in the last pair of brackets, and nothing may follow it but
  // blanks. "Two (1) (2)" therefore gives the name "Two (1)" and extension 2. Extensions stay
  // text, which keeps the leading zero of 0202. Of an object with several keys only the first is
  // read.
  service.loadAgentUuidMap(jsonList(R"J([
      {"u1":"Ann Lee (201)"},
      {"u2":"  Bo  (0202)  "},
      {"u3":"No extension"},
      {"u4":"Bad (20a)"},
      {"u5":"Trailing (201) x"},
      {},
      "junk",
      {"u6":"Two (1) (2)", "zz":"ignored (9)"}])J"));
  EXPECT_EQ(service.agentExtensions(), (QHash<QString, QString>{{"u1", "201"}, {"u2", "0202"}, {"u6", "2"}}));
  EXPECT_EQ(service.agentNames(), (QHash<QString, QString>{{"u1", "Ann Lee"}, {"u2", "Bo"}, {"u6", "Two (1)"}}));
  // One signal from the flag and one for the whole agent map.
  EXPECT_EQ(changed.size(), 2);
}

// ---- Scripts -----------------------------------------------------------------------------

TEST(ScriptsService, KeepsScriptsWithExtensionAndContent) {
  ScriptsService service;
  // A script needs both an extension and content; with either one empty it is dropped.
  service.loadFromApiData(jsonList(R"J([{"extension":"9001","content":"Hello"},{"extension":9002,"content":"Hi"},
                                       {"extension":"9003","content":""},{"extension":"","content":"x"},"junk"])J"));
  ASSERT_EQ(service.scripts().size(), 2);
  EXPECT_EQ(service.scripts().at(1).extension, QStringLiteral("9002"));
  EXPECT_EQ(service.scripts().at(1).content, QStringLiteral("Hi"));
}

// ---- Call session ------------------------------------------------------------------------

TEST(CallSessionService, QueueMapAndTheRegisteredInstance) {
  EXPECT_EQ(CallSessionService::current(), nullptr);
  {
    CallSessionService service;
    // The constructor registers the instance, so code without a pointer to it can find it through
    // current().
    EXPECT_EQ(CallSessionService::current(), &service);
    service.loadQueues(jsonList(R"J([{"queue_extension":" 9001 ","queue_name":" Sales "},{"queue_extension":9002},
                                    {"queue_extension":"","queue_name":"No ext"},"junk"])J"));
    EXPECT_EQ(service.queueNames().keys(), (QStringList{"9001", "9002"}));
    EXPECT_EQ(service.queueNames().value("9001"), QStringLiteral("Sales"));
    // A queue without a name is kept with an empty one, but a name without an extension is
    // dropped.
    EXPECT_EQ(service.queueNames().value("9002"), QString());
    auto second = std::make_unique<CallSessionService>();
    // The newest instance takes the slot, even though the first one still lives.
    EXPECT_EQ(CallSessionService::current(), second.get());
    second.reset();
    EXPECT_EQ(CallSessionService::current(), nullptr);  // the slot held the second one
  }
  EXPECT_EQ(CallSessionService::current(), nullptr);
}

// ---- Agent status: the parts handed over directly ----------------------------------------

TEST(AuxCodeService, QueuesAndFurtherIdentifiers) {
  AuxCodeService service;
  QSignalSpy changed(&service, &AuxCodeService::changed);
  service.loadAgentUuids(jsonList(R"J(["u2", 7, ""])J"));
  // Identifiers handed over directly are kept as they come, the empty one included. Only those
  // restored from the preferences are trimmed and filtered.
  EXPECT_EQ(service.agentUuids(), (QStringList{"u2", "7", ""}));
  // The identifiers alone send no signal, so the one counted below comes from the queues.
  EXPECT_EQ(changed.size(), 0);
  service.loadQueues(jsonList(R"J([{"queue_extension":"9001","queue_name":"Sales"},{"queue_extension":9002},
                                  {"queue_name":"No ext"},"junk"])J"));
  EXPECT_EQ(service.queues(), (QList<QueueInfo>{{"9001", "Sales"}, {"9002", ""}}));
  EXPECT_EQ(changed.size(), 1);
}

}  // namespace
