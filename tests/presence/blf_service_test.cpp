// The presence lamps as the real-time channel drives them: status, profile, snapshot and
// ring-progress events, the directory that prunes lamps, names, and favourites that change
// only when the server confirms them.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tests/startup/json_fixture.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::jsonList;
using testenv::jsonObject;

// Tests BlfService alone, with no screen and no connected channel: JSON goes in as the decoded
// payloads, and lamps, names and favourites are read back. The rows helper turns a JSON array into
// the list of maps that snapshots and ring-progress frames need. Two signals are told apart:
// presenceChanged carries the extensions whose lamps changed, while changed must stay silent for
// mere lamp updates. Every test starts with a fresh service, but inside a test the state builds up
// from one event to the next.
QList<QVariantMap> rows(const char* json) {
  QList<QVariantMap> out;
  for (const QVariant& v : jsonList(json)) out << v.toMap();
  return out;
}

class BlfEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // The three rows differ on purpose: 201 has a first name only and no status text, 202 has a
    // full name, a colour and an image, and 203 has a status text but no name.
    blf.loadExtensions(jsonList(R"J([
        {"extension":"201","firstname":"Ann","lastname":"","status":"0"},
        {"extension":"202","firstname":"Joanna","lastname":"Smith","status":"3","custom":"#22AA44","image":"jo.png"},
        {"extension":"203","status":"1","status2":"Lunch"}])J"));
  }
  BlfService blf;
};

TEST_F(BlfEvents, StatusEventsSetTheMarkerAndSkipDeviceEvents) {
  QSignalSpy lamps(&blf, &BlfService::presenceChanged);
  QSignalSpy structure(&blf, &BlfService::changed);
  const struct {
    const char* name;
    const char* event;
    // All cases share one service, so this is the state after every row so far. The first two rows
    // expect no text because nothing has set one yet.
    std::optional<QString> status2;  // of 201 afterwards
  } cases[] = {
      {"a device event changes nothing", R"J({"extension":"201","device":"x","auxcode":"Lunch"})J", std::nullopt},
      {"no marker changes nothing", R"J({"extension":"201","status":"7"})J", std::nullopt},
      {"status 0 without text: Logged Out", R"J({"extension":"201","status":"0"})J", QString("Logged Out")},
      {"status 1 without text: Available", R"J({"extension":"201","status":1})J", QString("Available")},
      {"auxcode trimmed, before status2", R"J({"extension":"201","auxcode":"  Lunch ","status2":"x"})J", QString("Lunch")},
      {"blank auxcode: status2", R"J({"extension":"201","auxcode":"  ","status2":"Meeting"})J", QString("Meeting")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    blf.handleStatusEvent(jsonObject(c.event));
    EXPECT_EQ(blf.presenceFor("201")->status2, c.status2);
    EXPECT_EQ(blf.presenceFor("201")->status, PresenceStatus::available);  // the code is kept
  }
  EXPECT_EQ(blf.presenceFor("201")->status2, QString("Meeting"));
  // Six events were sent and two of them changed nothing. The other four set Logged Out,
  // Available, Lunch and Meeting, with one signal each.
  EXPECT_EQ(lamps.size(), 4);
  EXPECT_EQ(lamps.first().at(0).toStringList(), QStringList{"201"});
  EXPECT_EQ(structure.size(), 0);  // lamp changes never rebuild the views
  // The same marker again repaints nothing.
  blf.handleStatusEvent(jsonObject(R"J({"extension":"201","status2":"Meeting"})J"));
  EXPECT_EQ(lamps.size(), 4);
}

TEST_F(BlfEvents, ProfileClearsTheColourAndTheSnapshotKeepsIt) {
  // The directory gave 202 the colour #22AA44. This event names no colour, and for a profile that
  // means the colour is removed.
  blf.handleProfileEvent(jsonObject(R"J({"extension":"202","status":"3"})J"));
  EXPECT_EQ(blf.presenceFor("202")->color, QString());
  blf.handleProfileEvent(jsonObject(R"J({"extension":"202","status":"3","color":"#123456"})J"));
  // The snapshot row for 202 has no colour either, but here the earlier #123456 must survive. Its
  // empty status2 is stored as no text at all, and 209 gets a lamp although the directory does not
  // list it.
  blf.applyPresenceSnapshot(rows(R"J([{"extension":"202","status":"2","status2":""},{"extension":""},
                                      {"extension":"209","status":"0","status2":"Ready","color":"#abcdef"}])J"));
  EXPECT_EQ(blf.presenceFor("202")->color, QString("#123456"));
  EXPECT_EQ(blf.presenceFor("202")->status, PresenceStatus::busy);
  EXPECT_EQ(blf.presenceFor("202")->status2, std::nullopt);
  EXPECT_EQ(blf.presenceFor("209")->status2, QString("Ready"));
}

TEST_F(BlfEvents, RingProgressMarksBothPartiesAndAnEmptyFrameClearsThem) {
  QSignalSpy lamps(&blf, &BlfService::presenceChanged);
  // The caller's number has no lamp before this frame. One is created for it with an unknown
  // status, so that it can ring.
  blf.applyRingProgress(rows(R"J([{"cid_num":"+4930555000","dest":"201"}])J"));
  EXPECT_TRUE(blf.presenceFor("201")->ringing);
  ASSERT_TRUE(blf.presenceFor("+4930555000"));
  EXPECT_EQ(blf.presenceFor("+4930555000")->status, PresenceStatus::unknown);
  EXPECT_TRUE(blf.presenceFor("+4930555000")->ringing);
  // The call moves from 201 to 202: only those two lamps change.
  blf.applyRingProgress(rows(R"J([{"cid_num":"+4930555000","dest":"202"}])J"));
  EXPECT_FALSE(blf.presenceFor("201")->ringing);
  EXPECT_TRUE(blf.presenceFor("202")->ringing);
  // The caller rings before and after the move, so its number must be missing from the signal. The
  // list is sorted first because the test does not depend on the order of the extensions.
  QStringList moved = lamps.last().at(0).toStringList();
  moved.sort();
  EXPECT_EQ(moved, (QStringList{"201", "202"}));
  blf.applyRingProgress({});
  EXPECT_FALSE(blf.presenceFor("202")->ringing);
  EXPECT_FALSE(blf.presenceFor("+4930555000")->ringing);
  EXPECT_TRUE(blf.ringing().isEmpty());
  const int before = lamps.size();
  blf.applyRingProgress({});  // nothing rings: nothing to repaint
  EXPECT_EQ(lamps.size(), before);
}

TEST_F(BlfEvents, ANewDirectoryDropsTheLampsOfExtensionsThatLeftIt) {
  // Sets up two lamps from outside the directory: a number that is ringing, and 777, which a
  // status event created. The new directory must drop 777 and keep the ringing number.
  blf.applyRingProgress(rows(R"J([{"cid_num":"+4930555000","dest":"201"}])J"));
  blf.handleStatusEvent(jsonObject(R"J({"extension":"777","auxcode":"Lunch"})J"));
  blf.loadExtensions(jsonList(R"J([{"extension":"201","status":"2"},{"extension":"204","status":"0"}])J"));
  EXPECT_TRUE(blf.presenceFor("201"));
  EXPECT_TRUE(blf.presenceFor("201")->ringing);  // the row's lamp keeps ringing with its call
  EXPECT_EQ(blf.presenceFor("201")->status, PresenceStatus::busy);
  EXPECT_TRUE(blf.presenceFor("204"));
  EXPECT_FALSE(blf.presenceFor("202"));
  EXPECT_FALSE(blf.presenceFor("203"));
  EXPECT_FALSE(blf.presenceFor("777"));
  EXPECT_TRUE(blf.presenceFor("+4930555000"));  // still ringing: kept until its call ends
  // The order matters: a number that still rings would survive the load. The empty frame ends the
  // ringing, and the next directory then removes the lamp, leaving only 201.
  blf.applyRingProgress({});
  blf.loadExtensions(jsonList(R"J([{"extension":"201"}])J"));
  EXPECT_FALSE(blf.presenceFor("+4930555000"));
  EXPECT_EQ(blf.presence().size(), 1);
}

TEST_F(BlfEvents, NamesAndAvatars) {
  // An empty last name leaves no trailing space after "Ann".
  EXPECT_EQ(blf.displayName("201"), "Ann");
  EXPECT_EQ(blf.displayName("202"), "Joanna Smith");
  EXPECT_EQ(blf.displayName("203"), "203");
  // displayName falls back to the number, while nameFor stays empty, so a caller can tell that 203
  // has no name.
  EXPECT_EQ(blf.nameFor("203"), "");
  EXPECT_EQ(blf.displayName("999"), "999");
  EXPECT_EQ(blf.avatarUrl("202", "tenant.example"), QString("https://tenant.example:8443/avr/jo.png"));
  // A row without an image gives no address at all, not one that ends without a file name.
  EXPECT_EQ(blf.avatarUrl("201", "tenant.example"), std::nullopt);
  EXPECT_EQ(blf.directoryExtensions(), (QStringList{"201", "202", "203"}));
}

TEST_F(BlfEvents, FavouritesListOnlyDirectoryRowsAndNeedTheChannel) {
  // 555 is a favourite but has no directory row, so it must not be listed.
  blf.loadTeamDirectory(jsonList(R"J(["202","555"])J"), std::nullopt);
  // Only favourites that are in the directory are listed.
  ASSERT_EQ(blf.favoriteExtensions().size(), 1);
  EXPECT_EQ(blf.favoriteExtensions().first().value("extension").toString(), "202");
  // No channel: nothing is sent and nothing changes (the answers are tested against the
  // simulator through the running program).
  QSignalSpy changed(&blf, &BlfService::changed);
  // The toggle reports failure at once and must leave no trace: 201 is neither a favourite nor
  // pending, and no view is told to rebuild.
  EXPECT_FALSE(blf.toggleFavorite("201"));
  EXPECT_FALSE(blf.isFavorite("201"));
  EXPECT_FALSE(blf.isFavoritePending("201"));
  EXPECT_EQ(changed.size(), 0);
}

TEST(BlfService, ClearEmptiesEverything) {
  BlfService blf;
  blf.loadExtensions(jsonList(R"J([{"extension":"201"}])J"));
  // Together with the loads around it, this puts something into each container checked below:
  // lamps for 201 and the caller 9, the ringing numbers and one favourite. Otherwise the checks
  // for emptiness would pass even if clear did nothing.
  blf.applyRingProgress({jsonObject(R"J({"cid_num":"9","dest":"201"})J")});
  blf.loadTeamDirectory(jsonList(R"J(["201"])J"), std::nullopt);
  blf.clear();
  EXPECT_TRUE(blf.presence().isEmpty());
  EXPECT_TRUE(blf.ringing().isEmpty());
  EXPECT_TRUE(blf.favorites().isEmpty());
  EXPECT_EQ(blf.displayName("201"), "201");
}

}  // namespace
