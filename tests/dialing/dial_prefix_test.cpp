/*
 * Checks how a dial prefix joins a number, how the list of custom prefixes takes and refuses
 * entries, and what survives in the preferences. The fixture clears the stores before each test,
 * because a service picks up its list and selection when it is constructed. Tests of loading
 * therefore write the preferences first and build the service afterwards.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/telephony/dial_prefix_service.h"
#include "tests/support/test_env.h"

namespace {

using tesmo::DialPrefixService;

class DialPrefixTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::resetStores(); }
  platform::Preferences& prefs() { return platform::Preferences::instance(); }
};

TEST_F(DialPrefixTest, ApplyTable) {
  struct Row {
    const char* prefix;
    const char* number;
    const char* dialled;
  };
  // One leading plus of the number is dropped when a prefix without a plus goes in front: "9" and
  // "+123" give "9123", while "0" and "++1" still keep one. A prefix with its own plus leaves the
  // number whole, and so does an empty one.
  const Row rows[] = {
      {"", "+123", "+123"},      {"", "0301234", "0301234"}, {"9", "+123", "9123"},  {"9", "123", "9123"},
      {"+44", "+123", "+44+123"}, {"+44", "7911", "+447911"},
      {"0", "++1", "0+1"},
  };
  DialPrefixService service;
  for (const Row& row : rows) {
    service.setPrefix(QString::fromLatin1(row.prefix));
    EXPECT_EQ(service.apply(QString::fromLatin1(row.number)), QString::fromLatin1(row.dialled)) << row.prefix << " " << row.number;
  }
}

TEST_F(DialPrefixTest, AddingTrimsSelectsAndRefusesBadEntries) {
  DialPrefixService service;
  QSignalSpy changed(&service, &DialPrefixService::changed);
  EXPECT_TRUE(service.addCustomPrefix(QStringLiteral("  9 ")));
  EXPECT_EQ(service.prefix(), QStringLiteral("9"));
  EXPECT_EQ(prefs().getString(DialPrefixService::kListKey), QStringLiteral("[\"9\"]"));
  EXPECT_EQ(prefs().getString(DialPrefixService::kPrefixKey), QStringLiteral("9"));
  // Counting starts at 1 because "9" already holds one place; 101, 102 and so on are distinct, so
  // each is accepted until the list is full.
  for (int i = 1; i < DialPrefixService::kMaxPrefixes; ++i) EXPECT_TRUE(service.addCustomPrefix(QString::number(100 + i)));
  const QString storedBefore = prefs().getString(DialPrefixService::kListKey);
  const int notifiedBefore = changed.size();
  EXPECT_FALSE(service.addCustomPrefix(QStringLiteral("999")));  // the eleventh
  EXPECT_FALSE(service.addCustomPrefix(QStringLiteral("9")));    // a duplicate
  EXPECT_FALSE(service.addCustomPrefix(QStringLiteral("   ")));  // empty
  EXPECT_EQ(prefs().getString(DialPrefixService::kListKey), storedBefore);
  EXPECT_EQ(changed.size(), notifiedBefore);
  EXPECT_EQ(service.customPrefixes().size(), DialPrefixService::kMaxPrefixes);
}

TEST_F(DialPrefixTest, RemovingTheSelectedPrefixClearsTheSelection) {
  DialPrefixService service;
  service.addCustomPrefix(QStringLiteral("9"));
  service.addCustomPrefix(QStringLiteral("0"));
  // The spy starts after both additions, so it counts removals only. "0" was added last and is
  // therefore the selected prefix.
  QSignalSpy changed(&service, &DialPrefixService::changed);
  service.removeCustomPrefix(QStringLiteral("0"));
  EXPECT_EQ(service.prefix(), QString());
  EXPECT_EQ(service.customPrefixes(), QStringList{QStringLiteral("9")});
  service.removeCustomPrefix(QStringLiteral("not-there"));
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(prefs().getString(DialPrefixService::kPrefixKey), QString());
}

TEST_F(DialPrefixTest, LoadKeepsTheListAndDropsASelectionMissingFromIt) {
  // The bare 0 is a JSON number, yet it must load as the text "0".
  prefs().setString(DialPrefixService::kListKey, QStringLiteral("[\"9\", 0, \"+44\"]"));
  prefs().setString(DialPrefixService::kPrefixKey, QStringLiteral("7"));
  DialPrefixService service;
  EXPECT_EQ(service.customPrefixes(), (QStringList{QStringLiteral("9"), QStringLiteral("0"), QStringLiteral("+44")}));
  EXPECT_EQ(service.prefix(), QString());
  prefs().setString(DialPrefixService::kPrefixKey, QStringLiteral("+44"));
  DialPrefixService again;
  EXPECT_EQ(again.prefix(), QStringLiteral("+44"));
  EXPECT_EQ(again.apply(QStringLiteral("2071")), QStringLiteral("+442071"));
}

}  // namespace
