// The pieces of the transfer and conference sheets that need no peer: the keypad's size
// rules, the copy and paste shortcuts and what a paste keeps, reading the conference and
// directory answers, and the park slots while the real-time channel is down.
#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/features/call/services/conference_service.h"
#include "tesmo_desktop/features/call/services/team_directory_client.h"
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;

// Text that does not parse gives an empty object and no error, so a typing mistake in a test's
// JSON shows up as missing fields.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

TEST(DialpadMetrics, ColumnGapFollowsTheWidthWithinItsBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    bool compact;
    double width;
    DialpadMetrics expected;
  };
  // Each expected triple is the key size, the column gap and the row gap. Three keys and two gaps
  // share the width, so 230 gives (230 - 192) / 2 = 19. For the compact pad the keys take 156, so
  // 160 gives 2, raised to 8; its upper bound is 20 where the full pad's is 28. NaN needs a row of
  // its own because every ordering comparison with it is false.
  const Row rows[] = {
      {false, 200, {64, 8, 6}},    // (200 - 192) / 2 = 4, clamped up to 8
      {false, 300, {64, 28, 6}},   // 54, clamped down to 28
      {false, 230, {64, 19, 6}},   // in between: as computed
      {false, inf, {64, 28, 6}},   // unbounded: the largest gap
      {false, nan, {64, 28, 6}},
      {true, 200, {52, 20, 4}},    // (200 - 156) / 2 = 22, clamped to 20
      {true, 160, {52, 8, 4}},
  };
  for (const Row& r : rows) EXPECT_EQ(DialpadMetrics::of(r.compact, r.width), r.expected) << r.width;
}

TEST(DialpadMetrics, ThePadLaysItsKeysOutByThem) {
  std::vector<QString> tapped;
  KeyHighlights flashes;
  testenv::ManualScheduler clock;
  Dialpad pad([&](const QString& k) { tapped.push_back(k); }, &flashes, false, {}, &clock);
  // At 300 wide the computed gap is 54 and is held at 28, so neighbouring columns start 92 apart.
  // At 200 wide the gap is 8 and they start 72 apart, while the row gap stays at 6.
  pad.resize(300, 300);
  pad.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(pad.key("2")->x() - pad.key("1")->x(), 64 + 28);
  pad.resize(200, 300);
  QCoreApplication::processEvents();
  EXPECT_EQ(pad.key("2")->x() - pad.key("1")->x(), 64 + 8);
  EXPECT_EQ(pad.key("4")->y() - pad.key("1")->y(), 64 + 6);
  // The point (32, 32) is the middle of a key 64 wide.
  QTest::mouseClick(pad.key("#"), Qt::LeftButton, {}, QPoint(32, 32));
  EXPECT_EQ(tapped, std::vector<QString>{"#"});
  // A typed key lights up for 150 ms; a label that is no key lights nothing.
  flashes.push("5");
  EXPECT_TRUE(pad.key("5")->isFlashing());
  // Stops one millisecond short of the 150, so the next step pins the end of the flash exactly.
  clock.advance(149);
  EXPECT_TRUE(pad.key("5")->isFlashing());
  clock.advance(1);
  EXPECT_FALSE(pad.key("5")->isFlashing());
  flashes.push("x");
  EXPECT_TRUE(pad.flashingLabel().isEmpty());
}

TEST(DialpadKeys, HoldingZeroRunsOnlyItsLongPressAction) {
  int longPresses = 0;
  std::vector<QString> tapped;
  KeyHighlights flashes;
  // No scheduler is passed here, so the long press runs in real time and the test has to wait for
  // it.
  Dialpad pad([&](const QString& k) { tapped.push_back(k); }, &flashes, false, [&] { ++longPresses; });
  pad.resize(300, 300);
  DialpadKey* zero = pad.key("0");
  // Press and release are sent apart, because a click would let go before the long press is due.
  // The release that follows must not enter a "0" as well.
  QTest::mousePress(zero, Qt::LeftButton, {}, QPoint(32, 32));
  ASSERT_TRUE(testenv::waitUntil([&] { return longPresses == 1; }, std::chrono::seconds(2)));
  QTest::mouseRelease(zero, Qt::LeftButton, {}, QPoint(32, 32));
  EXPECT_TRUE(tapped.empty());
  // Other keys have no long press: held, they still enter their digit once released.
  QTest::mousePress(pad.key("1"), Qt::LeftButton, {}, QPoint(32, 32));
  // Holds the key 50 ms past the long-press time, so a long press, if this key had one, would have
  // swallowed the digit.
  QTest::qWait(DialpadKey::kLongPressMs + 50);
  QTest::mouseRelease(pad.key("1"), Qt::LeftButton, {}, QPoint(32, 32));
  EXPECT_EQ(tapped, std::vector<QString>{"1"});
}

TEST(DialerHelper, ShortcutsAreControlOnlyOnKeyDownAndRepeat) {
  struct Row {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
    bool autoRepeat;
    bool copy;
    bool paste;
  };
  // Ctrl held together with Shift still counts, while Alt, Super or no modifier does not. An
  // auto-repeated press is a shortcut like the first one, and a release is none.
  const Row rows[] = {
      {QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, false, true, false},
      {QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, true, true, false},
      {QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, false, false, true},
      {QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, false, false, false},
      {QEvent::KeyPress, Qt::Key_V, Qt::MetaModifier, false, false, false},  // Super is no shortcut key
      {QEvent::KeyPress, Qt::Key_C, Qt::AltModifier, false, false, false},
      {QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, false, false, false},
  };
  for (const Row& r : rows) {
    QKeyEvent e(r.type, r.key, r.mods, QString(), r.autoRepeat);
    EXPECT_EQ(DialerHelper::isCopyShortcut(&e), r.copy) << r.key << " " << int(r.mods);
    EXPECT_EQ(DialerHelper::isPasteShortcut(&e), r.paste) << r.key << " " << int(r.mods);
  }
}

TEST(DialerHelper, PasteAppendsTheDialablePartAndKeepsALeadingPlus) {
  struct Row {
    const char* current;
    const char* clipboard;
    const char* result;  // empty: nothing changes and nothing beeps
  };
  // For "+1 555" pasted after "12" the digits 1555 are appended and the "+" is dropped, which
  // gives 121555. Letters go, but "#" and "*" stay because they can be dialled. A lone "+" has no
  // digit to lead, so it changes nothing.
  const Row rows[] = {
      {"", "+1 (555) 123-4567", "+15551234567"},   // the country's "+" stays
      {"", "  +44 20 7946 0958 ext", "+442079460958"},
      {"12", "+1 555", "121555"},                    // appended into a number: no "+" in the middle
      {"", "call 555-0100 #2*", "5550100#2*"},
      {"9", "tel:100", "9100"},
      {"", "1+2", "12"},                              // a "+" after digits is no prefix
      {"", "no digits here", ""},
      {"", "+", ""},
      {"", "", ""},
      {"", "١٢٣", ""},                                 // other scripts' digits do not dial
  };
  for (const Row& r : rows) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(r.clipboard));
    // Stays empty unless the callback runs, which tells "not called" apart from "called with an
    // empty number".
    std::optional<QString> changed;
    DialerHelper::handlePaste(nullptr, QString::fromUtf8(r.current), [&](const QString& n) { changed = n; });
    if (QByteArray(r.result).isEmpty()) {
      EXPECT_FALSE(changed) << r.clipboard;
    } else {
      ASSERT_TRUE(changed) << r.clipboard;
      EXPECT_EQ(*changed, QString::fromUtf8(r.result)) << r.clipboard;
    }
  }
}

TEST(DialerHelper, CopyPutsANonEmptyNumberOnTheClipboard) {
  // A known text is put there first, so that copying an empty number can be seen to leave the
  // clipboard alone.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  DialerHelper::handleCopy(nullptr, QString());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  DialerHelper::handleCopy(nullptr, QStringLiteral("+15550100"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("+15550100"));
}

TEST(ConferenceAnswers, ParticipantsAndCreateResponsesReadLeniently) {
  struct Row {
    const char* json;
    ConferenceParticipant expected;
  };
  using S = ConferenceParticipantStatus;
  // Numbers are accepted where text is expected, so 1003 becomes "1003" and the uuid 7 becomes
  // "7". The string "true" is not the boolean and reads as false. Status words are matched with
  // their exact case, and an unknown one such as "RINGING" or "on hold" falls back to connected.
  const Row rows[] = {
      {R"({"extension":"1002","display_name":"Bob","uuid":"u1","is_initiator":true,"status":"ringing"})",
       {"1002", "Bob", std::nullopt, QStringLiteral("u1"), true, S::ringing}},
      {R"({"extension":1003,"status":"RINGING","is_initiator":"true"})", {"1003", "", std::nullopt, std::nullopt, false, S::connected}},
      {R"({"status":"left","uuid":7})", {"", "", std::nullopt, QStringLiteral("7"), false, S::left}},
      {R"({"display_name":null,"status":"on hold"})", {"", "", std::nullopt, std::nullopt, false, S::connected}},
  };
  for (const Row& r : rows) EXPECT_EQ(conferenceParticipantFromJson(json(r.json)), r.expected) << r.json;
  EXPECT_EQ(ConferenceCreateResponse::fromJson(json(R"({"conference_id":42,"conference_extension":8001})")),
            (ConferenceCreateResponse{"42", QStringLiteral("8001")}));
  EXPECT_EQ(ConferenceCreateResponse::fromJson(json(R"({"result":"success"})")), (ConferenceCreateResponse{"", std::nullopt}));
  // Status and result must both fit: 302 passes, 201 does not, and "Success" with a capital is not
  // "success".
  EXPECT_TRUE(ConferenceService::isSuccess(302, json(R"({"result":"success"})")));
  EXPECT_FALSE(ConferenceService::isSuccess(201, json(R"({"result":"success"})")));
  EXPECT_FALSE(ConferenceService::isSuccess(200, json(R"({"result":"Success"})")));
}

TEST(TeamDirectoryAnswers, MembersAndCounts) {
  const TeamPage page = TeamPage::fromJson(json(
      R"({"result":"success","count":"41","content":[{"firstname":" Ann","lastname":"Lee ","phone":2001,"status2":"On Call"},
          {"firstname":"","lastname":"Solo","status2":null},"not an object"]})"));
  // The content has three entries; the one that is not an object is skipped and does not fail the
  // page.
  ASSERT_EQ(page.content.size(), 2);
  // The count was sent as the text "41". Text that is no number, as in the last check of this
  // test, gives 0.
  EXPECT_EQ(page.count, 41);
  EXPECT_EQ(page.content[0].fullName(), QStringLiteral("Ann Lee"));
  EXPECT_EQ(page.content[0].phone, QStringLiteral("2001"));
  EXPECT_TRUE(page.content[0].isOnCall());
  EXPECT_FALSE(page.content[1].isOnCall());
  EXPECT_FALSE(page.content[1].status2);
  EXPECT_EQ(TeamPage::fromJson(json(R"({"count":"many"})")).count, 0);
}

TEST(CallParkingPanel, WithTheChannelDownEverySlotIsInertAndOccupiedOnesStillPulse) {
  SocketService socket(nullptr);
  // Slot 2 holds a call; a null slot is free, a number counts as occupied.
  socket.handleInbound(QStringLiteral("parkStatus"), QJsonArray{QJsonValue(QJsonArray{QJsonValue::Null, "1002", QJsonValue::Null, 7})});
  // The callback reports a current call, so the free slots would have something to park. The
  // channel being down is what keeps them inert.
  CallParkingPanel panel(&socket, QStringLiteral("1002"), [] { return true; });
  ASSERT_FALSE(socket.isConnected());
  // The list reaches only to slot 4, and slot 5, which it does not mention, counts as free.
  for (int n = 1; n <= 5; ++n) {
    ParkSlot* slot = panel.slotButton(n);
    EXPECT_FALSE(slot->isInteractive()) << n;
    EXPECT_EQ(slot->occupied(), n == 2 || n == 4) << n;
    EXPECT_EQ(slot->isPulsing(), n == 2 || n == 4) << n;
    EXPECT_TRUE(slot->toolTip().isEmpty()) << n;
  }
  QSignalSpy nothing(&socket, &SocketService::changed);
  QTest::mouseClick(panel.slotButton(1), Qt::LeftButton);
  EXPECT_EQ(nothing.count(), 0);
  // The slot empties again: its pulse stops.
  socket.handleInbound(QStringLiteral("parkStatus"), QJsonArray{QJsonValue(QJsonArray{"", ""})});
  // The new list has two empty strings. An empty string frees slot 2, and slot 4 is freed because
  // the shorter list no longer names it: each status replaces the whole earlier one.
  EXPECT_FALSE(panel.slotButton(2)->occupied());
  EXPECT_FALSE(panel.slotButton(2)->isPulsing());
  EXPECT_FALSE(panel.slotButton(4)->occupied());
}

TEST(CallParkingPanel, TheFiveSlotsShareTheWidthFourApart) {
  SocketService socket(nullptr);
  CallParkingPanel panel(&socket, QString(), {});
  // Five slots of 60 and four gaps of 4 make 316, so every slot gets a whole number of pixels.
  panel.resize(5 * 60 + 4 * 4, 36);
  panel.show();
  QCoreApplication::processEvents();
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(panel.slotButton(n)->width(), 60) << n;
  // QRect::right() is the last pixel inside the slot, x + width - 1, so one more has to be taken
  // off to get the true gap. For the same reason the fifth slot ends at the panel's width less 1.
  EXPECT_EQ(panel.slotButton(2)->x() - panel.slotButton(1)->geometry().right() - 1, 4);
  EXPECT_EQ(panel.slotButton(5)->geometry().right(), panel.width() - 1);
}

}  // namespace
