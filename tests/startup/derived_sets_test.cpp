// The sets the loader derives from the answer: the user's agent identifiers and the queues
// the user works in; and the supervisor flag.
#include <gtest/gtest.h>

#include "tesmo_desktop/features/home/services/startup_data_loader.h"
#include "tests/startup/json_fixture.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::StartupDataLoader;
using testenv::jsonObject;
using testenv::jsonValue;

// Feeds JSON fragments to the static functions of StartupDataLoader and compares what they derive,
// without network or stores. The agent identifiers are collected first; the queues then follow
// from them through agents4. The supervisor flag is derived on its own from a single value.
TEST(StartupUserSets, AgentIdentifiersAndQueueExtensions) {
  const struct {
    const char* name;
    const char* json;
    // Used only when the answer names no identifier. It must equal the number in brackets at the
    // end of a label: 201 matches "Bo (201) " but not "Ann Lee (2011)".
    const char* extension;
    // Own identifier first, then the further ones in order, without blanks or repeats; the number
    // 7 becomes "7".
    QStringList agents;
    // Pairs for identifiers that are not the user's, such as x, give no queue.
    QStringList queues;
  } rows[] = {
      {"own and further identifiers, one queue each",
       R"J({"agentuuid":"a1","agentuuid2":["a2","","a1",7],"agents4":[{"a1":"9001"},{"a2":"9002"},{"7":"9003"},{"x":"9009"}]})J", "1001",
       {"a1", "a2", "7"}, {"9001", "9002", "9003"}},
      {"a later agents4 item replaces an earlier one; empty sides skipped",
       R"J({"agentuuid":"a1","agents4":[{"a1":"9001"},{"a1":"9002"},{"a1":""},{"":"9003"},{},"junk"]})J", "1001", {"a1"}, {"9002"}},
      {"two identifiers in one queue give it once", R"J({"agentuuid":"a1","agentuuid2":["a2"],"agents4":[{"a1":"9001"},{"a2":"9001"}]})J",
       "1001", {"a1", "a2"}, {"9001"}},
      {"fallback by the label of the signed-in extension",
       R"J({"agentuuid":"","agents5":[{"u1":"Ann Lee (201)"},{"u2":"Ann Lee (2011)"},{"u3":"Bo (201) "}],"agents4":[{"u1":"5001"}]})J",
       "201", {"u1", "u3"}, {"5001"}},
      {"no fallback without the extension", R"J({"agents5":[{"u1":"Ann Lee (201)"}],"agents4":[{"u1":"5001"}]})J", "", {}, {}},
      {"no fallback when an identifier is known", R"J({"agentuuid2":["a2"],"agents5":[{"u1":"Ann Lee (201)"}]})J", "201", {"a2"}, {}},
      {"wrong types are skipped", R"J({"agentuuid":null,"agentuuid2":"a2","agents4":{"a2":"9001"},"agents5":"u1"})J", "201", {}, {}},
      {"empty answer", "{}", "1001", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const tesmo::StartupUserSets sets = StartupDataLoader::deriveUserSets(jsonObject(row.json), QString::fromUtf8(row.extension));
    EXPECT_EQ(sets.userAgentUuids, row.agents);
    EXPECT_EQ(sets.userQueueExtensions, row.queues);
  }
}

TEST(StartupUserSets, SupervisorFlag) {
  // Text is compared exactly, without trimming or ignoring case, so "TRUE" and " 1" do not count.
  // Among numbers only 1 does.
  const struct {
    const char* json;
    bool flag;
  } rows[] = {{"true", true},   {"1", true},         {"\"1\"", true},     {"\"true\"", true}, {"1.0", true},
              {"false", false}, {"0", false},        {"\"TRUE\"", false}, {"\"yes\"", false}, {"2", false},
              {"null", false},  {"\" 1\"", false},   {"[1]", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(StartupDataLoader::supervisorFlag(jsonValue(row.json)), row.flag);
  }
  // An invalid QVariant is what a missing key yields, as opposed to an explicit JSON null.
  EXPECT_FALSE(StartupDataLoader::supervisorFlag(QVariant()));
}

}  // namespace
