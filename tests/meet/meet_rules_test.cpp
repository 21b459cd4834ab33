// The pure meeting rules: device lists and join preferences, stage layout, the meeting theme
// and presentation scope, and the review of files dropped into a meeting.
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "tesmo_meet/src/rules/meet_devices.h"
#include "tesmo_meet/src/rules/meet_file_review.h"
#include "tesmo_meet/src/rules/meet_stage.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_file_preview.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;

// Leaving the group out gives nullopt, so a pair of devices without groups can match only by
// label. Pass a group to test matching across different labels.
MeetMediaDevice mic(const char* id, const char* label, std::optional<QString> group = std::nullopt) {
  return MeetMediaDevice{QString::fromUtf8(id), QString::fromUtf8(label), MeetDeviceKind::microphone, std::move(group)};
}
MeetMediaDevice cam(const char* id, const char* label) {
  return MeetMediaDevice{QString::fromUtf8(id), QString::fromUtf8(label), MeetDeviceKind::camera, std::nullopt};
}

// Keeps the list order, so comparing the result checks the position of each device as well as
// which devices survived.
QStringList ids(const QList<MeetMediaDevice>& devices) {
  QStringList out;
  for (const auto& d : devices) out << d.id;
  return out;
}

// Each case feeds a raw device list to meetDistinctDevices and checks both halves of the result:
// the devices that stay and the map that leads a dropped id to its replacement.
TEST(MeetDevicesTest, PseudoDevicesAndDuplicatesCollapseIntoOneDevice) {
  const QString g1 = QStringLiteral("g1");
  struct Case {
    const char* name;
    QList<MeetMediaDevice> input;
    // Ids that must survive, in list order.
    QStringList kept;
    // Dropped id to kept id. An entry skipped for having no id gets no alias, as the "Ghost" case
    // shows with an empty map.
    QHash<QString, QString> aliases;
  };
  // The first two cases swap the input order and expect the same result: a real device wins over a
  // pseudo-device of its group wherever it stands. Between real devices with matching labels the
  // first wins, so "USB Mic" (a) absorbs "usb mic" (b). Two unnamed devices must not merge, since
  // an empty label says nothing about being the same hardware.
  const std::vector<Case> cases{
      {"default first",
       {mic("default", "Default - MacBook Pro Microphone", g1), mic("abc", "MacBook Pro Microphone", g1)},
       {"abc"},
       {{"default", "abc"}}},
      {"real device first",
       {mic("abc", "MacBook Pro Microphone", g1), mic("default", "Default - MacBook Pro Microphone", g1)},
       {"abc"},
       {{"default", "abc"}}},
      {"two pseudo-devices, then the real one",
       {mic("default", "Default - Headset", g1), mic("communications", "Communications - Headset", g1), mic("h1", "Headset", g1)},
       {"h1"},
       {{"default", "h1"}, {"communications", "h1"}}},
      {"labels differing in case or by the prefix",
       {mic("a", "USB Mic"), mic("b", "usb mic"), mic("c", "DEFAULT - USB Mic")},
       {"a"},
       {{"b", "a"}, {"c", "a"}}},
      {"empty labels stay apart", {mic("a", ""), mic("b", "  ")}, {"a", "b"}, {}},
      {"entries without id are skipped", {mic("", "Ghost"), mic("a", "Ghost")}, {"a"}, {}},
      {"a blank group falls back to the label",
       {mic("a", "Desk", QStringLiteral(" ")), mic("b", "Desk", QStringLiteral(""))},
       {"a"},
       {{"b", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeetDeviceList list = meetDistinctDevices(c.input);
    EXPECT_EQ(ids(list.devices), c.kept);
    // The whole map is compared, so a surplus alias fails the case just as a missing one does.
    EXPECT_EQ(list.aliases, c.aliases);
  }
  // The kept device takes the pseudo-device's place in the list.
  const MeetDeviceList list = meetDistinctDevices(
      {mic("default", "Default - Headset", g1), mic("x", "Other"), mic("h1", "Headset", g1)});
  // "default" stood at position 0 and h1 at position 2. They share group g1, so h1 moves up to
  // position 0 and x follows it.
  EXPECT_EQ(ids(list.devices), (QStringList{"h1", "x"}));
  EXPECT_EQ(list.resolve(QStringLiteral("default")), QStringLiteral("h1"));
  // An id without an alias passes through unchanged, and no id stays no id. A stored choice of an
  // absent device therefore survives resolving.
  EXPECT_EQ(list.resolve(QStringLiteral("unknown")), QStringLiteral("unknown"));
  EXPECT_EQ(list.resolve(std::nullopt), std::nullopt);
}

// Goes from the label to the choice: canonicalLabel strips the pseudo-device prefix,
// meetDeviceRank grades a label, and meetDefaultDevice takes the device with the lowest rank.
TEST(MeetDevicesTest, LabelsRanksAndTheDefaultDevice) {
  // Outer spaces and letter case do not matter for the prefix, but the space after the dash does:
  // "Default -Speakers" on the next line keeps its whole text.
  EXPECT_EQ(mic("a", "  DEFAULT - Speakers ").canonicalLabel(), QStringLiteral("Speakers"));
  EXPECT_EQ(mic("a", "Default -Speakers").canonicalLabel(), QStringLiteral("Default -Speakers"));
  EXPECT_EQ(mic("a", "communications - Headset").canonicalLabel(), QStringLiteral("Headset"));
  // The number is used only when the label is empty. A labelled device ignores it, as "Default -
  // Mic" with number 2 gives "Mic" below.
  EXPECT_EQ(cam("a", "").displayLabel(3), QStringLiteral("Camera 3"));
  EXPECT_EQ(MeetMediaDevice({QStringLiteral("s"), QString(), MeetDeviceKind::speaker, {}}).displayLabel(1), QStringLiteral("Speaker 1"));
  EXPECT_EQ(mic("a", "Default - Mic").displayLabel(2), QStringLiteral("Mic"));
  EXPECT_EQ(cam("c1", "Cam").toString(), QStringLiteral("MeetMediaDevice(camera, c1, \"Cam\")"));

  // A lower rank is preferred: 0 for built-in devices, 1 for labels with no telling word, 2 for
  // external ones, 3 for virtual ones. "Handiness cam" gets 3 because "ndi" occurs inside the
  // word, so a new keyword can also catch unrelated names that contain it.
  const std::vector<std::pair<const char*, int>> ranks{
      {"OBS Virtual Camera", 3}, {"BlackHole 2ch", 3}, {"NDI Webcam Input", 3}, {"Handiness cam", 3},
      {"FaceTime HD Camera", 0}, {"Integrated Webcam", 0}, {"Built-in Microphone", 0},
      {"Logitech USB Camera", 2}, {"AirPods Pro", 2}, {"Studio Display Camera", 2},
      {"HD Webcam C920", 1}, {"", 1},
      {"Virtual USB Built-in", 3},  // the virtual words are checked first
  };
  for (const auto& [label, rank] : ranks) EXPECT_EQ(meetDeviceRank(cam("x", label)), rank) << label;

  // The ranks here are 3, 2 and 0, so the last entry wins: rank counts before position.
  EXPECT_EQ(meetDefaultDevice({cam("obs", "OBS Virtual Camera"), cam("usb", "USB Camera"), cam("ft", "FaceTime HD Camera")})->id,
            QStringLiteral("ft"));
  // "HD Webcam" has rank 1 and beats the USB camera's rank 2, although it comes second.
  EXPECT_EQ(meetDefaultDevice({cam("usb", "USB Camera"), cam("hd", "HD Webcam")})->id, QStringLiteral("hd"));
  // Both have rank 1, and a tie goes to the earlier device.
  EXPECT_EQ(meetDefaultDevice({cam("a", "HD Webcam"), cam("b", "Other Webcam")})->id, QStringLiteral("a"));
  EXPECT_FALSE(meetDefaultDevice({}));
}

// Follows a platform list through meetDevicesOfKind into MeetDeviceState::fromPlatform, then
// checks how a selection behaves when its device is an alias, absent or unset. The second half
// covers the join preferences and their store.
TEST(MeetDevicesTest, StateFromThePlatformListsAndPreferences) {
  // The kinds come as platform strings, and the third entry has no id. The two headset entries
  // share group g and stand for one device.
  const QList<MeetPlatformDevice> platform{
      {QStringLiteral("default"), QStringLiteral("Default - Headset"), QStringLiteral("audioinput"), QStringLiteral("g")},
      {QStringLiteral("h1"), QStringLiteral("Headset"), QStringLiteral("audioinput"), QStringLiteral("g")},
      {QStringLiteral(""), QStringLiteral("No id"), QStringLiteral("audioinput"), std::nullopt},
      {QStringLiteral("spk"), QStringLiteral("Speakers"), QStringLiteral("audiooutput"), std::nullopt},
      {QStringLiteral("c1"), QStringLiteral("FaceTime HD Camera"), QStringLiteral("videoinput"), std::nullopt},
  };
  // This step filters by kind and drops the entry without id, but it keeps the pseudo-device.
  // Merging "default" into h1 happens later, in fromPlatform.
  const auto mics = meetDevicesOfKind(platform, MeetDeviceKind::microphone);
  EXPECT_EQ(ids(mics), (QStringList{"default", "h1"}));
  // The ids after the two lists are the wished camera, microphone and speaker, in that order.
  // "gone" matches no camera, and "default" is an alias that must be resolved.
  const MeetDeviceState state = MeetDeviceState::fromPlatform(
      meetDevicesOfKind(platform, MeetDeviceKind::camera), mics, QStringLiteral("gone"), QStringLiteral("default"),
      std::nullopt, meetDevicesOfKind(platform, MeetDeviceKind::speaker));
  EXPECT_EQ(ids(state.microphones), QStringList{"h1"});
  EXPECT_EQ(state.selectedMicrophoneId, QStringLiteral("h1"));
  EXPECT_EQ(state.selected(MeetDeviceKind::microphone)->id, QStringLiteral("h1"));
  // The id of an absent camera is kept as the selection, while selected() yields no device for it.
  // Callers must therefore check selected() rather than the id, and can use defaultFor() for a
  // replacement.
  EXPECT_EQ(state.selectedCameraId, QStringLiteral("gone"));
  EXPECT_FALSE(state.selected(MeetDeviceKind::camera));
  EXPECT_FALSE(state.selected(MeetDeviceKind::speaker));
  EXPECT_EQ(state.defaultFor(MeetDeviceKind::camera)->id, QStringLiteral("c1"));
  EXPECT_TRUE(state.hasAnyDevice());
  EXPECT_FALSE(MeetDeviceState().hasAnyDevice());
  MeetDeviceState onlySpeakers;
  // Speakers alone are enough for hasAnyDevice().
  onlySpeakers.speakers = {MeetMediaDevice{QStringLiteral("s"), {}, MeetDeviceKind::speaker, {}}};
  EXPECT_TRUE(onlySpeakers.hasAnyDevice());
  // Wishing for "h1" directly gives an equal state, because the alias is resolved while the state
  // is built and leaves no trace in it.
  EXPECT_EQ(state, MeetDeviceState::fromPlatform(meetDevicesOfKind(platform, MeetDeviceKind::camera), mics,
                                                 QStringLiteral("gone"), QStringLiteral("h1"), std::nullopt,
                                                 meetDevicesOfKind(platform, MeetDeviceKind::speaker)));
  // Equal states must hash alike, or they could not serve as keys in a hash container.
  EXPECT_EQ(qHash(state), qHash(MeetDeviceState(state)));
  EXPECT_NE(state, onlySpeakers);

  MeetJoinPreferences prefs = MeetJoinPreferences::defaults();
  EXPECT_TRUE(prefs.mic && !prefs.cam && prefs.noiseSuppression && prefs.mirrorSelfView);
  prefs.cam = true;
  prefs.cameraId = QStringLiteral("c1");
  prefs.backgroundEffectId = QStringLiteral("blur");
  // Only the named field changes. An explicit false has to count as a given value and not as "left
  // out", otherwise the mirror could never be switched off this way.
  const MeetJoinPreferences mirrored = prefs.copyWith({.mirrorSelfView = false});
  EXPECT_FALSE(mirrored.mirrorSelfView);
  EXPECT_TRUE(mirrored.cam);
  EXPECT_EQ(mirrored.cameraId, QStringLiteral("c1"));
  EXPECT_EQ(mirrored.backgroundEffectId, QStringLiteral("blur"));
  EXPECT_EQ(prefs.copyWith({.speakerId = QStringLiteral("spk")}).speakerId, QStringLiteral("spk"));
  // The text shows the four switches only; the camera and background ids set above do not appear
  // in it.
  EXPECT_EQ(prefs.toString(), QStringLiteral("MeetJoinPreferences(mic: true, cam: true, noiseSuppression: true, mirrorSelfView: true)"));

  auto store = createMeetPreferencesStore();
  EXPECT_EQ(testenv::run(store->load()), std::nullopt);
  testenv::run(store->save(prefs));
  EXPECT_EQ(testenv::run(store->load()), prefs);
  // A second store starts empty although the first one holds saved preferences, so stores made by
  // this factory share no contents.
  EXPECT_EQ(testenv::run(createMeetPreferencesStore()->load()), std::nullopt);
}

// The name equals the identity. Camera, screen and speaking flags are left untouched, so each test
// switches on just what it needs.
MeetRoomParticipant person(const char* identity, bool local = false) {
  MeetRoomParticipant p;
  p.identity = QString::fromUtf8(identity);
  p.name = p.identity;
  p.isLocal = local;
  return p;
}

// A key has the form identity#source, such as "bob#camera", so one participant can own both a
// camera tile and a screen share tile.
QStringList keys(const QList<MeetTileSpec>& tiles) {
  QStringList out;
  for (const auto& t : tiles) out << t.key();
  return out;
}

// Both trackers learn only through observe(), which receives copies of the participants. After a
// flag changes, the list has to be observed again before the change can count.
TEST(MeetStageTest, SharersComeNewestFirstAndTheActiveSpeakerIsRemote) {
  MeetShareTracker shares;
  MeetRoomParticipant me = person("me", true), alice = person("alice"), bob = person("bob");
  alice.screen = true;
  shares.observe({me, alice, bob});
  bob.screen = true;
  shares.observe({me, alice, bob});
  // Screen shares come first, then one camera tile per participant in list order. Sharing does not
  // remove the sharer's camera tile.
  EXPECT_EQ(keys(buildMeetTiles({me, alice, bob}, shares)),
            (QStringList{"bob#screenShare", "alice#screenShare", "me#camera", "alice#camera", "bob#camera"}));
  // The stop must be observed as well: it ends alice's old share, so her restart counts as new and
  // puts her ahead of bob. Without this observation she would appear to have shared all along.
  alice.screen = false;
  shares.observe({me, alice, bob});
  alice.screen = true;
  shares.observe({me, alice, bob});
  EXPECT_EQ(keys(buildMeetTiles({me, alice, bob}, shares)).mid(0, 2), (QStringList{"alice#screenShare", "bob#screenShare"}));

  // Two new sharers in one observation: the later one in the list is the newer sharer.
  MeetShareTracker fresh;
  fresh.observe({me, alice, bob});
  EXPECT_EQ(fresh.orderedPresenters({me, alice, bob}).first().identity, QStringLiteral("bob"));
  // A sharer the tracker has not numbered comes last.
  MeetRoomParticipant carol = person("carol");
  carol.screen = true;
  // carol stands first in this list but was never passed to observe(), so list order does not help
  // her.
  EXPECT_EQ(fresh.orderedPresenters({carol, alice, bob}).last().identity, QStringLiteral("carol"));

  MeetActiveSpeakerTracker speaker;
  // The local participant keeps speaking for the rest of the test, so the later results also show
  // that local speech never wins over a remote participant.
  me.speaking = true;
  speaker.observe({me});
  EXPECT_FALSE(speaker.current());  // only the local participant: nobody
  bob.speaking = true;
  speaker.observe({me, alice, bob});
  EXPECT_EQ(speaker.current(), QStringLiteral("bob"));
  bob.speaking = false;
  speaker.observe({me, alice, bob});
  EXPECT_EQ(speaker.current(), QStringLiteral("bob"));  // stays while nobody speaks
  // Once the held speaker is absent from the list, a remaining remote participant takes over, even
  // though alice is silent and the local participant is speaking.
  speaker.observe({me, alice});
  EXPECT_EQ(speaker.current(), QStringLiteral("alice"));  // bob left
}

// Runs resolveMeetStage through its order of choice: an existing pinned tile, a recent pin whose
// tile is missing, a screen share, and then the fallback, if allowed.
TEST(MeetStageTest, PinScreenShareAndSpeakerDecideTheStage) {
  // A fixed time makes the age of a pin exact to the millisecond, which the cases at 4999 and 5000
  // ms depend on.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  MeetRoomParticipant me = person("me", true), alice = person("alice"), bob = person("bob");
  alice.screen = true;
  MeetShareTracker shares;
  shares.observe({me, alice, bob});
  // Built while alice still shares, giving four tiles with her screen first. Her flag is cleared
  // only afterwards, so the second list has the three camera tiles alone.
  const QList<MeetTileSpec> withShare = buildMeetTiles({me, alice, bob}, shares);
  alice.screen = false;
  MeetShareTracker none;
  const QList<MeetTileSpec> noShare = buildMeetTiles({me, alice, bob}, none);
  // Makes a focus on the given tile key, set agoMs before the fixed time.
  const auto pin = [&now](const char* key, qint64 agoMs) {
    return MeetStageFocus{QString::fromUtf8(key), now.addMSecs(-agoMs)};
  };

  struct Case {
    const char* name;
    QList<MeetTileSpec> tiles;
    MeetStageFocus focus;
    // Whether a camera tile may take the stage when there is neither a pin nor a screen share.
    bool fallback;
    std::optional<QString> speaker;
    const char* focused;  // null: nothing
  };
  // Age matters only while the pinned tile is missing: bob's pin wins after 60 s because his tile
  // exists. carol's pin at 2000 ms keeps the stage empty even with the fallback allowed, and at
  // 5000 ms the hold has ended because the limit is exclusive. A pin without a time has no age to
  // measure, so it gives way at once.
  const std::vector<Case> cases{
      {"a pinned tile that exists wins over a screen share", withShare, pin("bob#camera", 60000), false, {}, "bob#camera"},
      {"a missing pinned tile holds the stage empty for 5 s", withShare, pin("carol#camera", 2000), true, {}, nullptr},
      {"after 6 s the screen share is back", withShare, pin("carol#camera", 6000), false, {}, "alice#screenShare"},
      {"exactly 5 s: the pin no longer holds", withShare, pin("carol#camera", 5000), false, {}, "alice#screenShare"},
      {"4.999 s: the pin still holds", withShare, pin("carol#camera", 4999), false, {}, nullptr},
      {"a pin without time does not hold", withShare, MeetStageFocus{QStringLiteral("carol#camera"), std::nullopt}, false, {}, "alice#screenShare"},
      {"no pin, no share, no fallback: nothing", noShare, MeetStageFocus(), false, QStringLiteral("bob"), nullptr},
      {"fallback: the active speaker's camera", noShare, MeetStageFocus(), true, QStringLiteral("bob"), "bob#camera"},
      {"fallback without speaker: the first remote tile", noShare, MeetStageFocus(), true, {}, "alice#camera"},
      {"fallback when the speaker has no tile: first remote", noShare, MeetStageFocus(), true, QStringLiteral("zed"), "alice#camera"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeetStage stage = resolveMeetStage(c.speaker, c.focus, now, c.fallback, c.tiles);
    // ASSERT ends the test on a mismatch, which keeps the dereference of stage.focused below from
    // running on an empty value.
    ASSERT_EQ(stage.focused.has_value(), c.focused != nullptr);
    if (c.focused) EXPECT_EQ(stage.focused->key(), QString::fromUtf8(c.focused));
    // The focused tile moves out of the others; it is not shown twice. With four tiles, three
    // remain if one is focused, and all four stay while a missing pin holds the stage empty.
    EXPECT_EQ(stage.others.size(), c.tiles.size() - (c.focused ? 1 : 0));
    if (stage.focused) EXPECT_FALSE(stage.others.contains(*stage.focused));
    // Looking at the first tile is enough, because buildMeetTiles puts shares in front and these
    // lists hold at most one.
    EXPECT_EQ(stage.screenShares.size(), c.tiles.first().source == MeetVideoSource::screenShare ? 1 : 0);
  }
  // Only the local participant: the fallback takes the first tile.
  const QList<MeetTileSpec> alone = buildMeetTiles({me}, none);
  EXPECT_EQ(resolveMeetStage({}, {}, now, true, alone).focused->key(), QStringLiteral("me#camera"));
}

// Covers the picture-in-picture choice, page slicing, the reduced phone layout, mirroring of the
// own camera and parsing of the feed position.
TEST(MeetStageTest, PictureInPicturePagesAndThePhoneStage) {
  MeetRoomParticipant me = person("me", true), alice = person("alice"), bob = person("bob");
  bob.camera = true;
  MeetShareTracker none;
  const auto tiles = buildMeetTiles({me, alice, bob}, none);
  // A pin may choose the local tile. Without one the local participant is not offered at all, as
  // the empty result for a list with only "me" shows further down.
  EXPECT_EQ(resolveMeetPipWindowTile({}, {QStringLiteral("me#camera"), {}}, tiles)->key(), QStringLiteral("me#camera"));
  // The active speaker wins although alice's camera is off and bob's is on.
  EXPECT_EQ(resolveMeetPipWindowTile(QStringLiteral("alice"), {}, tiles)->key(), QStringLiteral("alice#camera"));
  // With neither pin nor speaker, a remote participant with the camera on is preferred: bob is
  // chosen over alice, who comes earlier in the list.
  EXPECT_EQ(resolveMeetPipWindowTile({}, {}, tiles)->key(), QStringLiteral("bob#camera"));  // camera on
  alice.screen = true;
  me.screen = true;
  MeetShareTracker shares;
  shares.observe({me, alice, bob});
  // A remote screen share outranks the active speaker, bob.
  EXPECT_EQ(resolveMeetPipWindowTile(QStringLiteral("bob"), {}, buildMeetTiles({me, alice, bob}, shares))->key(),
            QStringLiteral("alice#screenShare"));
  me.screen = false;
  EXPECT_FALSE(resolveMeetPipWindowTile({}, {}, buildMeetTiles({me}, none)));

  QList<MeetTileSpec> ten;
  // Ten tiles at nine per page give a full page 0 and a page 1 holding only tile 9.
  for (int i = 0; i < 10; ++i) ten.append(MeetTileSpec{person(QString::number(i).toUtf8().constData()), MeetVideoSource::camera});
  EXPECT_EQ(meetPageSlice(ten, 0, 9).size(), 9);
  EXPECT_EQ(keys(meetPageSlice(ten, 1, 9)), QStringList{"9#camera"});
  // Page numbers outside the range are clamped: 7 becomes the last page, 1, and -3 becomes page 0.
  // A page number that outlives departing participants still shows tiles.
  EXPECT_EQ(keys(meetPageSlice(ten, 7, 9)), QStringList{"9#camera"});
  EXPECT_EQ(meetPageSlice(ten, -3, 9).size(), 9);
  // A page size of zero yields an empty page, so the page count must not be computed by dividing
  // by it unchecked.
  EXPECT_TRUE(meetPageSlice(ten, 0, 0).isEmpty());
  EXPECT_TRUE(meetPageSlice({}, 2, 9).isEmpty());

  const QDateTime now = QDateTime::currentDateTime();
  alice.screen = false;
  // Own camera off: in neither the tiles nor the self view.
  MeetRoomParticipant local = person("me", true);
  const auto cams = buildMeetTiles({local, alice}, none);
  // With no pin, share or speaker, the fallback puts the first remote tile, alice, on the stage.
  // The phone layout then works on what remains, here only the local tile.
  auto phone = meetPhoneStageTiles(local, resolveMeetStage({}, {}, now, true, cams));
  EXPECT_EQ(keys(phone.tiles), QStringList{});  // alice is on the stage, me is filtered
  EXPECT_FALSE(phone.selfView);
  // Own camera on: floats as the self view, unless pinned to the stage.
  local.camera = true;
  const auto camsOn = buildMeetTiles({local, alice, bob}, none);
  phone = meetPhoneStageTiles(local, resolveMeetStage({}, {}, now, true, camsOn));
  EXPECT_EQ(keys(phone.tiles), QStringList{"bob#camera"});
  EXPECT_EQ(phone.selfView->key(), QStringLiteral("me#camera"));
  // The pin takes the local tile onto the stage, so it cannot float as well, and alice returns to
  // the row beside bob.
  phone = meetPhoneStageTiles(local, resolveMeetStage({}, {QStringLiteral("me#camera"), now}, now, true, camsOn));
  EXPECT_FALSE(phone.selfView);
  EXPECT_EQ(keys(phone.tiles), (QStringList{"alice#camera", "bob#camera"}));
  // Without a known local participant nothing can be recognised as the own tile, so "me" is
  // treated like the others.
  EXPECT_EQ(keys(meetPhoneStageTiles(std::nullopt, resolveMeetStage({}, {}, now, true, camsOn)).tiles),
            (QStringList{"me#camera", "bob#camera"}));

  EXPECT_TRUE((MeetSelfViewMirror{true, MeetCameraFacing::user}).mirrored());
  // An unknown facing is mirrored like a user-facing camera; only the environment camera or the
  // switched-off setting prevents it.
  EXPECT_TRUE((MeetSelfViewMirror{true, MeetCameraFacing::unknown}).mirrored());
  EXPECT_FALSE((MeetSelfViewMirror{true, MeetCameraFacing::environment}).mirrored());
  EXPECT_FALSE((MeetSelfViewMirror{false, MeetCameraFacing::user}).mirrored());
  EXPECT_EQ((MeetSelfViewMirror{true, MeetCameraFacing::user}).toString(), QStringLiteral("MeetSelfViewMirror(enabled: true, facing: user)"));
  EXPECT_EQ(meetParseScreenShareFeedPosition(QStringLiteral("left")), MeetScreenShareFeedPosition::left);
  // An unrecognised word gives no value rather than a default position, leaving the choice to the
  // caller.
  EXPECT_FALSE(meetParseScreenShareFeedPosition(QStringLiteral("middle")));
}

// Checks the colour tables and their blending, then how a widget finds its theme and presentation
// options, with and without a scope around it.
TEST(MeetThemeTest, PalettesBlendAndScopes) {
  const MeetColors& dark = MeetColors::dark();
  const MeetColors& light = MeetColors::light();
  // Colours are written as 0xAARRGGBB with the opacity in the top byte: 0xB3 is 179, and 179 / 255
  // is about 70 %.
  EXPECT_EQ(dark.accent, 0xFF359DD9u);
  EXPECT_EQ(light.accent, 0xFF147DAFu);
  EXPECT_EQ(dark.textMuted, 0xB3FFFFFFu);  // white at 70 %
  EXPECT_EQ(dark.textFaint, 0x61FFFFFFu);
  EXPECT_EQ(dark.border, 0x0DFFFFFFu);
  EXPECT_EQ(light.background, 0xFFE6EBF4u);
  EXPECT_EQ(light.text, 0xFF18233Du);
  // The end points must return the palettes exactly, so a finished blend compares equal to its
  // target. A missing target leaves the palette as it is.
  EXPECT_EQ(dark.lerp(light, 0.0), dark);
  EXPECT_EQ(dark.lerp(light, 1.0), light);
  EXPECT_EQ(dark.lerp(std::nullopt, 0.5), dark);
  // Red runs from 0x0E (14) to 0xE6 (230), so the middle is (14 + 230 + 1) / 2 = 122 in integer
  // arithmetic.
  EXPECT_EQ(qRed(dark.lerp(light, 0.5).background), (0x0E + 0xE6 + 1) / 2);

  EXPECT_EQ(MeetTheme::light().palette.color(QPalette::Window), QColor::fromRgba(light.background));
  EXPECT_EQ(MeetTheme::dark().palette.color(QPalette::Base), QColor::fromRgba(dark.surfaceRaised));

  QWidget plain;
  EXPECT_EQ(MeetTheme::colors(&plain), dark);  // not a meeting theme: the dark palette
  // A black window colour makes the program count as dark. The explicit light scope must ignore
  // that, while the scope wrapped without a mode must follow it.
  QPalette ambientDark = QApplication::palette();
  ambientDark.setColor(QPalette::Window, Qt::black);
  const QPalette saved = QApplication::palette();
  QApplication::setPalette(ambientDark);
  auto* inLight = new QLabel;
  std::unique_ptr<QWidget> lightScope(MeetTheme::wrap(inLight, MeetThemeMode::light));
  EXPECT_EQ(MeetTheme::colors(inLight), light);
  auto* following = new QLabel;
  std::unique_ptr<QWidget> ambientScope(MeetTheme::wrap(following));
  EXPECT_EQ(MeetTheme::colors(following), dark);
  // The application palette is shared by the whole process, so it is put back before other widgets
  // and tests can pick up the black window.
  QApplication::setPalette(saved);

  // A widget outside a presentation scope still gets usable values: default lobby options, video
  // rendered and no end inset.
  EXPECT_EQ(MeetPresentation::lobbyOf(&plain).sideBySideMinWidth, 900.0);
  EXPECT_EQ(MeetPresentation::lobbyOf(&plain).previewFlex, 62);
  EXPECT_EQ(MeetPresentation::lobbyOf(&plain).padding, QMargins(24, 24, 24, 24));
  EXPECT_FALSE(MeetPresentation::lobbyOf(&plain).devicesExpanded);
  EXPECT_FALSE(MeetPresentation::lobbyOf(&plain).card);
  EXPECT_TRUE(MeetPresentation::renderVideoOf(&plain));
  EXPECT_EQ(MeetPresentation::controlsEndInsetOf(&plain), 0.0);

  MeetPresentationOptions options;
  options.themeMode = MeetThemeMode::light;
  // The card is a builder and not a widget, so each lobby can create its own under the parent it
  // passes in.
  options.lobby = MeetLobbyOptions::desktop([](QWidget* parent) { return new QLabel(QStringLiteral("card"), parent); });
  MeetPresentation scope(options);
  // Being a child of the scope is what lets the lookups below find it; they start at the child and
  // reach the scope through its parents.
  auto* child = new QWidget(&scope);
  EXPECT_EQ(MeetPresentation::maybeOf(child), &scope);
  // Values of the desktop preset, which differ from the 24-pixel padding and the width of 900 used
  // without a scope.
  EXPECT_EQ(MeetPresentation::lobbyOf(child).padding, QMargins(20, 40, 20, 20));
  EXPECT_EQ(MeetPresentation::lobbyOf(child).sideBySideMinWidth, 760.0);
  EXPECT_TRUE(MeetPresentation::lobbyOf(child).devicesExpanded);
  QSignalSpy changed(&scope, &MeetPresentation::changed);
  // Copying the options copies the pointer to the lobby, not the lobby itself, so setOptions sees
  // the same object. The changed tile count alone does not emit the signal.
  MeetPresentationOptions same = options;
  same.tilesPerPage = 12;
  scope.setOptions(same);  // same mode, same lobby object
  EXPECT_EQ(changed.count(), 0);
  MeetPresentationOptions copy = options;
  // The contents are equal, but the object is new. Lobbies are compared by identity, so rebuilding
  // an identical one on every update would signal a change each time.
  copy.lobby = std::make_shared<MeetLobbyOptions>(*options.lobby);
  scope.setOptions(copy);  // a new lobby object
  EXPECT_EQ(changed.count(), 1);
  // The lobby pointer now matches the one already set, so this second signal comes from the theme
  // mode alone.
  copy.themeMode = MeetThemeMode::dark;
  scope.setOptions(copy);
  EXPECT_EQ(changed.count(), 2);
}

// The default size of 1000 bytes lies well below the limit, so cases that give no size test only
// the name or the folder flag.
MeetIncomingFile file(const char* name, qint64 size = 1000, bool folder = false) {
  return MeetIncomingFile{QString::fromUtf8(name), size, folder, {}};
}

// meetReviewFileTransfer takes at most one file and explains in a single message what was left
// out. Each case pins down the chosen file and the exact wording.
TEST(MeetFileReviewTest, OneAcceptedFileAndWordedRefusals) {
  struct Case {
    const char* name;
    QList<MeetIncomingFile> files;
    const char* accepted;  // null: none
    const char* message;   // null: none
  };
  // The limit is 25 * 1024 * 1024 = 26214400 bytes and is itself allowed; one byte more is
  // refused, though the label still rounds to 25.0 MB. The first acceptable file wins, and its
  // extension is compared without regard to case. Message parts keep a fixed order: the refusal,
  // then folders, then the "Only" sentence. A refusal is dropped once some file is accepted. A
  // name like ".zip" has no extension, because nothing precedes the dot.
  const std::vector<Case> cases{
      {"one pdf", {file("report.pdf", 2000000)}, "report.pdf", nullptr},
      {"extension in capitals", {file("Report.PDF")}, "Report.PDF", nullptr},
      {"exactly the limit", {file("big.mp4", 26214400)}, "big.mp4", nullptr},
      {"one byte over", {file("big.mp4", 26214401)}, nullptr,
       "\u201cbig.mp4\u201d is 25.0 MB. Attachments are limited to 25.0 MB."},
      {"a refusal before the accepted file is not shown", {file("setup.exe"), file("notes.txt")}, "notes.txt",
       "Only \u201cnotes.txt\u201d was attached \u2014 chat sends one file per message."},
      {"refused alone", {file("setup.exe")}, nullptr, "\u201csetup.exe\u201d is not a file type this chat accepts."},
      {"one folder", {file("Photos", 0, true)}, nullptr, "\u201cPhotos\u201d is a folder. Zip it first, then attach the .zip."},
      {"three folders", {file("a", 0, true), file("b", 0, true), file("c", 0, true)}, nullptr,
       "3 folders were not attached. Zip a folder first, then attach the .zip."},
      {"a refused file and a folder", {file("x.exe"), file("Docs", 0, true)}, nullptr,
       "\u201cx.exe\u201d is not a file type this chat accepts. \u201cDocs\u201d is a folder. Zip it first, then attach "
       "the .zip."},
      {"accepted, second file, folder", {file("a.png"), file("b.png"), file("Docs", 0, true)}, "a.png",
       "\u201cDocs\u201d is a folder. Zip it first, then attach the .zip. Only \u201ca.png\u201d was attached \u2014 "
       "chat sends one file per message."},
      {"leading dot only", {file(".zip")}, nullptr, "\u201c.zip\u201d is not a file type this chat accepts."},
      {"trailing dot", {file("archive.")}, nullptr, "\u201carchive.\u201d is not a file type this chat accepts."},
      {"nothing", {}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeetFileTransferReview review = meetReviewFileTransfer(c.files);
    ASSERT_EQ(review.file.has_value(), c.accepted != nullptr);
    if (c.accepted) EXPECT_EQ(review.file->name, QString::fromUtf8(c.accepted));
    ASSERT_EQ(review.message.has_value(), c.message != nullptr);
    if (c.message) EXPECT_EQ(*review.message, QString::fromUtf8(c.message));
    // A review is empty only without both a file and a message; a refusal alone still has
    // something to show.
    EXPECT_EQ(review.isEmpty(), !c.accepted && !c.message);
  }
  // Pins the number of accepted extensions, so adding or removing one requires a deliberate change
  // here.
  EXPECT_EQ(meetChatAcceptedExtensions().size(), 27);
}

TEST(MeetFileReviewTest, NamesAndSizeLabels) {
  // Type, given name, expected name. The type is matched without its parameters and without regard
  // to case, and the name is trimmed. An extension already present stays even if it contradicts
  // the type, as with scan.pdf. ".profile" counts as having none, so it gains .csv. With no name,
  // a known type gives "pasted" plus its extension, and an unknown one just "file".
  const std::vector<std::tuple<const char*, const char*, const char*>> names{
      {"image/png", "", "pasted.png"},
      {"IMAGE/JPEG; charset=binary", "photo", "photo.jpg"},
      {"application/x-unknown", "", "file"},
      {"application/x-unknown", " data ", "data"},
      {"image/png", "scan.pdf", "scan.pdf"},
      {"text/csv", " .profile ", ".profile.csv"},
  };
  for (const auto& [mime, name, expected] : names) {
    EXPECT_EQ(meetIncomingFileName(QString::fromUtf8(mime), QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
  }
  // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
  // megabyte, so it stays in KB and rounds up to 1024.0 KB.
  const std::vector<std::pair<qint64, const char*>> sizes{
      {0, "0 B"}, {512, "512 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {26214400, "25.0 MB"}};
  for (const auto& [bytes, label] : sizes) EXPECT_EQ(meetChatSizeLabel(bytes), QString::fromUtf8(label)) << bytes;
  // Only the last suffix counts, in lower case and with its dot, so the result can be compared
  // directly with a list of lower-case extensions.
  EXPECT_EQ(file("a.TAR.GZ").extension(), QStringLiteral(".gz"));
  EXPECT_EQ(file("noext").extension(), QString());
}

// Another language writes sizes with its own decimal sign and unit names, never with group
// separators; the chat's labels in kB and MB, the preview's in KiB and MiB.
TEST(MeetFileReviewTest, SizeLabelsInTheLanguagesOwnForm) {
  // The meeting locale is shared state that both label functions read, so it is saved here and
  // restored after the loop; other tests expect their own labels.
  const QLocale before = meetLocale();
  struct Case {
    const char* language;
    qint64 bytes;
    const char* chat;
    const char* preview;
  };
  // Both labels divide by 1024 and differ only in the unit name: 1536 bytes are 1,5 kB and 1,5 KiB
  // in German. The 1048575 case would show a group separator as 1.024,0 if one were written.
  const Case cases[] = {
      {"de", 512, "512 Bytes", "512 Bytes"},       {"de", 1536, "1,5 kB", "1,5 KiB"},
      {"de", 1048575, "1024,0 kB", "1024,0 KiB"},  {"de", 26214400, "25,0 MB", "25,0 MiB"},
      {"fr", 512, "512 octets", "512 octets"},     {"fr", 1536, "1,5 ko", "1,5 Kio"},
      {"ja", 1536, "1.5 KB", "1.5 KiB"},           {"zh", 512, "512 字节", "512 字节"},
      {"en", 1023, "1023 B", "1023 B"},            {"en", 1048575, "1024.0 KB", "1024.0 KiB"},
  };
  for (const Case& c : cases) {
    // Has to come before the two calls below, as they take no language argument.
    setMeetLocale(QLocale(QString::fromLatin1(c.language)));
    EXPECT_EQ(meetChatSizeLabel(c.bytes), QString::fromUtf8(c.chat)) << c.language << " " << c.bytes;
    EXPECT_EQ(meetPreviewSizeLabel(c.bytes), QString::fromUtf8(c.preview)) << c.language << " " << c.bytes;
  }
  setMeetLocale(before);
}

}  // namespace

// A scope in a theme other than the program's paints its own background and gives its words the
// theme's text colour, under a program style sheet too (the guest's meeting screens are dark in a
// light program).
TEST(MeetThemeTest, AScopePaintsItsThemesBackgroundOverALightProgram) {
  // Palette and style sheet belong to the whole application, so both are saved before the test
  // changes them.
  const QPalette savedPalette = QApplication::palette();
  const QString savedSheet = qApp->styleSheet();
  QPalette ambientLight = QApplication::palette();
  ambientLight.setColor(QPalette::Window, QColor(0xF5, 0xF7, 0xFA));
  QApplication::setPalette(ambientLight);
  // The second sheet styles only tooltips, yet any application style sheet makes Qt draw widgets
  // through its style sheet style, which treats palettes differently. Both paths must give the
  // same colours.
  for (const QString& sheet : {QString(), QStringLiteral("QToolTip { color: black; }")}) {
    SCOPED_TRACE(sheet.toStdString());
    qApp->setStyleSheet(sheet);
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    // Without margins the scope covers the whole page, so the sampled pixel cannot fall on the
    // light border of the page itself.
    column->setContentsMargins(0, 0, 0, 0);
    // A scrolling page inside, as the lobby has (a scroll area fills its page with the palette).
    auto* inside = new QScrollArea;
    inside->setWidget(new QWidget);
    // Makes the inner widget fill the viewport; at its own size it might not reach the sampled
    // point.
    inside->setWidgetResizable(true);
    inside->setFrameShape(QFrame::NoFrame);
    column->addWidget(MeetTheme::wrap(inside, MeetThemeMode::dark, &page));
    page.resize(120, 80);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QImage shot = page.grab().toImage();
    // The page is 120 by 80, so (60, 40) is its centre. No label exists yet that could cover this
    // point.
    EXPECT_EQ(shot.pixelColor(60, 40).rgb(), QColor::fromRgba(MeetColors::dark().background).rgb());
    // Nor does it reach words: they take the theme's text unless they set a colour themselves.
    auto* plain = new QLabel(QStringLiteral("plain"), inside->widget());
    auto* own = new QLabel(QStringLiteral("own"), inside->widget());
    // The label's own colour must win over the theme, so the scope may supply a default but must
    // not force its text colour on children.
    own->setStyleSheet(QStringLiteral("color: red;"));
    plain->show();
    own->show();
    // The labels were added after the page was shown, so pending style and palette changes are
    // delivered before the colours are read.
    QApplication::processEvents();
    EXPECT_EQ(plain->palette().color(QPalette::WindowText).rgb(), QColor::fromRgba(MeetColors::dark().text).rgb());
    EXPECT_EQ(own->palette().color(QPalette::WindowText), QColor(Qt::red));
  }
  qApp->setStyleSheet(savedSheet);
  QApplication::setPalette(savedPalette);
}
