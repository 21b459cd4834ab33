// The call screen's pieces on a manual clock: the tray call indicator (blink, tooltip, elapsed
// time), the conference poll and its back-off, the keypad's paced paste, the screen's clock
// through hold and its close 2 s after the end (driven by call events of a stand-in softphone),
// and the small rules (clock text, feature codes, avatar size, output titles, tile names).
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/services/caller_contact_lookup.h"
#include "tesmo_desktop/features/call/services/conference_poller.h"
#include "tesmo_desktop/features/call/widgets/audio_output_picker.h"
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"
#include "tesmo_desktop/features/call/widgets/call_screen_slot.h"
#include "tesmo_desktop/features/call/widgets/current_call_tracker.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"
#include "tesmo_desktop/features/call/widgets/in_call_keypad.h"
#include "tesmo_desktop/features/call/widgets/tray_call_indicator.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/fake_call_source.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;

// Records what reaches the tray, in order; an operation can be made to fail.
struct RecordingSurface : TrayCallSurface {
  QStringList* log;
  bool failIcons = false;
  explicit RecordingSurface(QStringList* l) : log(l) {}
  std::optional<QString> setTitle(const QString& t) override {
    *log << QStringLiteral("title:") + t;
    return std::nullopt;
  }
  std::optional<QString> setToolTip(const QString& t) override {
    *log << QStringLiteral("tooltip:") + t;
    return std::nullopt;
  }
  std::optional<QString> setIcon(TrayIconLook look) override {
    if (failIcons) return QStringLiteral("no tray");
    *log << QStringLiteral("icon:") + QString::number(int(look));
    return std::nullopt;
  }
};

const TrayCallLabels kLabels{QStringLiteral("Tesmo Softphone"), QStringLiteral("Incoming call"), QStringLiteral("On a call"),
                             QStringLiteral("Call on hold")};

QString lastOf(const QStringList& log, const QString& prefix) {
  for (auto it = log.crbegin(); it != log.crend(); ++it)
    if (it->startsWith(prefix)) return it->mid(prefix.size());
  return QStringLiteral("<none>");
}

TEST(TrayCallIndicator, RingingBlinksThenTheElapsedTimeCountsThroughHoldAndEndsIdle) {
  testenv::FakeCallSource source;
  testenv::ManualScheduler clock;
  QStringList log;
  QString caller = QStringLiteral("Beth Nash");
  TrayCallIndicator tray(&source, std::make_unique<RecordingSurface>(&log), [&caller](const CallEvent&) { return caller; },
                         [] { return kLabels; }, &clock, [&clock] { return clock.now(); });
  EXPECT_TRUE(log.isEmpty());  // nothing is sent before the first event

  source.publish(CallStatus::incoming);
  EXPECT_EQ(tray.phase(), TrayCallPhase::ringing);
  EXPECT_EQ(lastOf(log, "tooltip:"), QStringLiteral("Incoming call \u2014 Beth Nash"));
  EXPECT_EQ(lastOf(log, "icon:"), QString::number(int(TrayIconLook::active)));
  EXPECT_EQ(lastOf(log, "title:"), QString());
  // Every 600 ms the icon flips between the call picture and the plain one.
  QStringList icons;
  for (int i = 0; i < 4; ++i) {
    log.clear();
    clock.advance(599);
    EXPECT_TRUE(log.isEmpty()) << i;
    clock.advance(1);
    icons << lastOf(log, "icon:");
  }
  EXPECT_EQ(icons, (QStringList{"0", "1", "0", "1"}));

  // Progress of a call arrives as idle: nothing changes.
  log.clear();
  source.publish(CallStatus::idle);
  EXPECT_EQ(tray.phase(), TrayCallPhase::ringing);
  EXPECT_FALSE(log.contains(QStringLiteral("icon:0")));

  // Answered: the active picture at once, the title from 0:00, a tick a second.
  source.publish(CallStatus::connected);
  EXPECT_EQ(lastOf(log, "icon:"), QString::number(int(TrayIconLook::active)));
  EXPECT_EQ(lastOf(log, "tooltip:"), QStringLiteral("On a call \u2014 Beth Nash"));
  EXPECT_EQ(lastOf(log, "title:"), QStringLiteral("0:00"));
  clock.advance(1000);
  EXPECT_EQ(lastOf(log, "title:"), QStringLiteral("0:01"));
  clock.advance(58000);
  EXPECT_EQ(lastOf(log, "title:"), QStringLiteral("0:59"));
  source.publish(CallStatus::held);
  EXPECT_EQ(lastOf(log, "icon:"), QString::number(int(TrayIconLook::held)));
  EXPECT_EQ(lastOf(log, "tooltip:"), QStringLiteral("Call on hold \u2014 Beth Nash"));
  clock.advance(3664000);  // the start stays where it was: hold does not reset it
  EXPECT_EQ(lastOf(log, "title:"), QStringLiteral("1:02:03"));
  source.publish(CallStatus::connected);
  EXPECT_EQ(lastOf(log, "title:"), QStringLiteral("1:02:03"));

  // Caller identity switched off: the bare label.
  caller.clear();
  source.publish(CallStatus::connected);
  EXPECT_EQ(lastOf(log, "tooltip:"), QStringLiteral("On a call"));

  source.publish(CallStatus::ended);
  EXPECT_EQ(tray.phase(), TrayCallPhase::idle);
  EXPECT_EQ(lastOf(log, "icon:"), QString::number(int(TrayIconLook::idle)));
  EXPECT_EQ(lastOf(log, "tooltip:"), QStringLiteral("Tesmo Softphone"));
  EXPECT_EQ(lastOf(log, "title:"), QString());
  EXPECT_EQ(clock.pendingCount(), 0);  // both timers stopped
}

TEST(TrayCallIndicator, AnOutgoingCallCountsFromItsAnswerAndAFailedUpdateIsLoggedNotFatal) {
  testenv::FakeCallSource source;
  testenv::ManualScheduler clock;
  QStringList log;
  auto surface = std::make_unique<RecordingSurface>(&log);
  RecordingSurface* raw = surface.get();
  TrayCallIndicator tray(&source, std::move(surface), [](const CallEvent&) { return QStringLiteral("2001"); },
                         [] { return kLabels; }, &clock, [&clock] { return clock.now(); });
  source.publish(CallStatus::calling);
  EXPECT_EQ(tray.phase(), TrayCallPhase::active);
  clock.advance(5000);
  EXPECT_EQ(lastOf(log, "title:"), QString());  // not connected yet
  source.publish(CallStatus::connected);
  clock.advance(7000);
  EXPECT_EQ(lastOf(log, "title:"), QStringLiteral("0:07"));

  testenv::LogCapture logs;
  raw->failIcons = true;
  log.clear();
  source.publish(CallStatus::held);
  EXPECT_FALSE(logs.linesContainingAny({QStringLiteral("TrayCallIndicator: tray update failed: no tray")}).isEmpty());
  EXPECT_EQ(lastOf(log, "tooltip:"), QStringLiteral("Call on hold \u2014 2001"));  // the next one still ran

  tray.dispose();
  log.clear();
  source.publish(CallStatus::ended);
  clock.advance(5000);
  EXPECT_TRUE(log.isEmpty());
}

TEST(TrayCallIndicator, ElapsedText) {
  const std::pair<qint64, QString> rows[] = {{-5000, "0:00"}, {7000, "0:07"}, {59999, "0:59"}, {754000, "12:34"},
                                             {3723000, "1:02:03"}, {36000000, "10:00:00"}};
  for (const auto& [ms, text] : rows) EXPECT_EQ(formatTrayCallElapsed(std::chrono::milliseconds(ms)), text) << ms;
}

// ---------------------------------------------------------------------------------------

TEST(ConferencePoller, LooksEvery3sKeepsTheLiveAndBacksOffWhileTheServerFails) {
  testenv::ManualScheduler clock;
  std::optional<QString> conference = QStringLiteral("conf-1");
  QList<bool> answers;  // what the next looks get: true a list, false no answer
  int asked = 0;
  QList<QList<ConferenceParticipant>> live;
  auto fetch = [&](QString) -> QCoro::Task<std::optional<QList<ConferenceParticipant>>> {
    ++asked;
    const bool ok = answers.isEmpty() ? true : answers.takeFirst();
    if (!ok) co_return std::nullopt;
    co_return QList<ConferenceParticipant>{{"1001", "A"}, {"1002", "B", {}, {}, false, ConferenceParticipantStatus::left},
                                           {"2001", "C", {}, {}, false, ConferenceParticipantStatus::ringing}};
  };
  ConferencePoller poller({[&] { return conference; }, fetch, [&](const QList<ConferenceParticipant>& l) { live << l; }},
                          &clock);
  poller.start();
  clock.advance(2999);
  EXPECT_EQ(asked, 0);
  clock.advance(1);
  ASSERT_EQ(asked, 1);
  ASSERT_EQ(live.size(), 1);
  EXPECT_EQ(live.at(0).size(), 2);  // the one that left is dropped
  EXPECT_EQ(live.at(0).at(1).extension, QStringLiteral("2001"));

  // The server stops answering: 6, 12, 24, then at most 30 s between looks.
  answers = {false, false, false, false, false, true};
  QList<qint64> gaps;
  qint64 last = clock.now();
  for (int i = 0; i < 6; ++i) {
    const int before = asked;
    while (asked == before) clock.advance(500);
    gaps << clock.now() - last;
    last = clock.now();
  }
  EXPECT_EQ(gaps, (QList<qint64>{3000, 6000, 12000, 24000, 30000, 30000}));
  EXPECT_EQ(poller.currentInterval(), ConferencePoller::kInterval);  // an answer brings the 3 s back
  EXPECT_EQ(poller.failuresInARow(), 0);

  // Out of conference mode: polling stops by itself.
  conference.reset();
  clock.advance(3000);
  EXPECT_FALSE(poller.isRunning());
  EXPECT_EQ(clock.pendingCount(), 0);
}

// ---------------------------------------------------------------------------------------

TEST(InCallKeypad, KeysClicksAndAPacedPasteOfAtMost64Tones) {
  testenv::ManualScheduler clock;
  QString sent;
  QString digits;
  KeyHighlights flashes;
  QStringList flashed;
  QObject::connect(&flashes, &KeyHighlights::highlighted, [&](const QString& k) { flashed << k; });
  QWidget host;
  AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en")));
  InCallKeypad keypad({[&](const QString& k) {
                         sent += k;
                         digits += k;
                       },
                       [&] { return digits; }, [&] { digits.clear(); }},
                      &flashes, false, &clock, &host);
  host.show();
  EXPECT_FALSE(keypad.backspaceButton()->isVisible());
  QTest::keyClick(&keypad, Qt::Key_1);
  QTest::keyClick(&keypad, Qt::Key_2);
  QTest::keyClick(&keypad, Qt::Key_NumberSign, Qt::NoModifier);
  EXPECT_EQ(sent, QStringLiteral("12#"));
  EXPECT_EQ(flashed, (QStringList{"1", "2", "#"}));
  EXPECT_EQ(keypad.display()->text(), QStringLiteral("12#"));
  EXPECT_TRUE(keypad.backspaceButton()->isVisible());
  // A held key sends once; "+" is no tone.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"), true);
  QCoreApplication::sendEvent(&keypad, &repeat);
  QTest::keyClick(&keypad, Qt::Key_Plus);
  EXPECT_EQ(sent, QStringLiteral("12#"));
  QTest::mouseClick(keypad.dialpad()->key(QStringLiteral("9")), Qt::LeftButton, {}, QPoint(32, 32));
  EXPECT_EQ(sent, QStringLiteral("12#9"));
  // Backspace empties the display; the tones stay sent.
  QTest::mouseClick(keypad.backspaceButton(), Qt::LeftButton);
  EXPECT_TRUE(digits.isEmpty());
  EXPECT_FALSE(keypad.backspaceButton()->isVisible());

  // A paste: the tones one after another, 150 ms apart.
  sent.clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("+1 (555) 0100"));
  QTest::keyClick(&keypad, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(sent, QStringLiteral("1"));
  clock.advance(149);
  EXPECT_EQ(sent, QStringLiteral("1"));
  clock.advance(1);
  EXPECT_EQ(sent, QStringLiteral("15"));
  clock.advance(150 * 6);
  EXPECT_EQ(sent, QStringLiteral("15550100"));
  EXPECT_TRUE(keypad.pendingPaste().isEmpty());

  // A long text sends 64 tones, not more.
  sent.clear();
  QGuiApplication::clipboard()->setText(QString(200, QLatin1Char('7')));
  keypad.paste();
  clock.advance(150 * 300);
  EXPECT_EQ(sent, QString(64, QLatin1Char('7')));
  // Nothing dialable: nothing sent.
  sent.clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("no digits"));
  keypad.paste();
  EXPECT_TRUE(sent.isEmpty());
}

// ---------------------------------------------------------------------------------------

// A call screen on a stand-in softphone: the call events drive it, a manual clock its timers.
class CallScreenFake : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLocalizationsScope::install(&window, AppLocale::language(QStringLiteral("en")));
    CallScreen::setTimerScheduler(&clock);
  }
  void TearDown() override { CallScreen::setTimerScheduler(nullptr); }
  CallScreen* open(CallStatus status) {
    source.inCall = true;
    CallEvent event;
    event.callId = QStringLiteral("call-1");
    event.status = status;
    auto* screen = new CallScreen(&tracker, event, false, &window);
    window.setCentralWidget(screen);
    window.resize(400, 640);
    window.show();
    return screen;
  }
  QMainWindow window;
  testenv::ManualScheduler clock;
  testenv::FakeCallSource source;
  CurrentCallTracker tracker{&source};
};

TEST_F(CallScreenFake, TheClockRunsOnThroughHoldAndTheScreenClosesTwoSecondsAfterTheEnd) {
  CallScreen* screen = open(CallStatus::incoming);
  QSignalSpy closed(screen, &CallScreen::closed);
  EXPECT_TRUE(screen->answerButton()->isVisible());
  EXPECT_TRUE(screen->declineButton()->isVisible());
  EXPECT_FALSE(screen->hangUpButton()->isVisible());
  EXPECT_FALSE(screen->parkingPanel()->isVisible());  // no parking while it rings
  EXPECT_EQ(screen->statusText(), QStringLiteral("Incoming Call..."));
  EXPECT_EQ(screen->callerText(), QStringLiteral("Unknown"));

  source.publish(CallStatus::connected);
  EXPECT_EQ(screen->statusText(), QStringLiteral("00:00"));
  EXPECT_TRUE(screen->hangUpButton()->isVisible());
  EXPECT_TRUE(screen->muteButton()->isVisible());
  clock.advance(2000);
  EXPECT_EQ(screen->statusText(), QStringLiteral("00:02"));
  EXPECT_EQ(screen->statusColor(), CallColors::green());
  source.publish(CallStatus::held);
  EXPECT_TRUE(screen->isHeld());
  clock.advance(63000);
  EXPECT_EQ(screen->statusText(), QStringLiteral("On Hold \u00B7 01:05"));
  EXPECT_EQ(screen->statusColor(), CallColors::orange());
  source.publish(CallStatus::idle);  // progress: nothing changes
  source.publish(CallStatus::connected);
  EXPECT_FALSE(screen->isHeld());
  clock.advance(1000);
  EXPECT_EQ(screen->statusText(), QStringLiteral("01:06"));

  // The far end hangs up: the final words stay 2 s, then the screen goes.
  source.inCall = false;
  source.publish(CallStatus::ended);
  EXPECT_EQ(screen->statusText(), QStringLiteral("Call Ended"));
  EXPECT_EQ(screen->statusColor(), CallColors::red());
  clock.advance(1999);
  EXPECT_EQ(closed.count(), 0);
  EXPECT_EQ(screen->elapsedSeconds(), 66);  // the clock stopped
  clock.advance(1);
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(CallScreenFake, ACallThatBecomesCurrentWithinTheTwoSecondsKeepsTheScreen) {
  CallScreen* screen = open(CallStatus::connected);
  QSignalSpy closed(screen, &CallScreen::closed);
  source.inCall = false;
  source.publish(CallStatus::failed);
  EXPECT_EQ(screen->statusText(), QStringLiteral("Call Failed"));
  source.inCall = true;
  source.publish(CallStatus::incoming, QStringLiteral("call-2"));  // another call is current now
  clock.advance(CallScreen::kFailedCloseDelayMs);
  EXPECT_EQ(closed.count(), 0);
}

// ---------------------------------------------------------------------------------------

TEST(CallScreenRules, ClockTextFeatureCodesAndAvatarSize) {
  EXPECT_EQ(CallScreen::formatDuration(0), QStringLiteral("00:00"));
  EXPECT_EQ(CallScreen::formatDuration(65), QStringLiteral("01:05"));
  EXPECT_EQ(CallScreen::formatDuration(7627), QStringLiteral("127:07"));
  const std::pair<QString, QString> codes[] = {{"*991001", "1001"}, {"*981001", "1001"}, {"*1001", "1001"},
                                               {"*901", "*901"},    {"*99", "*99"},       {"2001", "2001"}};
  for (const auto& [in, out] : codes) EXPECT_EQ(CallScreen::normalizeExtension(in), out) << in;
  EXPECT_EQ(CallScreen::avatarDiameter(1000, false, false), 180);
  EXPECT_EQ(CallScreen::avatarDiameter(300, true, true), 100);
  EXPECT_EQ(CallScreen::avatarDiameter(150, true, false), 72);
}

TEST(CallScreenRules, OutputRowsNameEmptyLabelsByPositionAndMarkTheChosenOne) {
  QWidget host;
  AppLocalizationsScope::install(&host, AppLocale::language(QStringLiteral("en")));
  QString picked;
  auto* picker = new AudioOutputPicker({{"a", "Speakers", "audiooutput"}, {"b", "", "audiooutput"}, {"c", "USB Headset", "audiooutput"}},
                                       QStringLiteral("c"), [&](const QString& id) { picked = id; }, &host);
  ASSERT_EQ(picker->rows().size(), 3);
  EXPECT_EQ(picker->rows().at(1)->text(), QStringLiteral("Output 2"));
  EXPECT_FALSE(picker->rows().at(0)->property("selected").toBool());
  EXPECT_TRUE(picker->rows().at(2)->property("selected").toBool());
  EXPECT_TRUE(AudioOutputPicker::isHeadphones(QStringLiteral("USB Headset")));
  EXPECT_FALSE(AudioOutputPicker::isHeadphones(QStringLiteral("Speakers")));
  picker->rows().at(1)->click();
  EXPECT_EQ(picked, QStringLiteral("b"));
  auto* none = new AudioOutputPicker({}, std::nullopt, {}, &host);
  EXPECT_TRUE(none->rows().isEmpty());
  EXPECT_EQ(none->findChild<QLabel*>(QStringLiteral("noOutputs"))->text(), QStringLiteral("No audio output devices found"));
}

TEST(CallScreenSlot, OpensForTheFirstLiveEventAndAgainForTheRecoveryCall) {
  CallScreenSlot slot;
  auto ev = [](const QString& id, CallStatus s, bool recovery = false) {
    CallEvent e;
    e.callId = id;
    e.status = s;
    e.isRecovery = recovery;
    return e;
  };
  EXPECT_TRUE(slot.onEvent(ev("a", CallStatus::calling), QStringLiteral("a")));
  EXPECT_FALSE(slot.onEvent(ev("a", CallStatus::connecting), QStringLiteral("a")));
  EXPECT_FALSE(slot.onEvent(ev("a", CallStatus::connected), QStringLiteral("a")));
  EXPECT_FALSE(slot.onEvent(ev("x", CallStatus::incoming), QStringLiteral("a")));  // not the current call
  EXPECT_EQ(slot.generation(), 1);
  // The recovery call replaces the current call and opens a fresh screen.
  EXPECT_TRUE(slot.onEvent(ev("r", CallStatus::connecting, true), QStringLiteral("r")));
  EXPECT_EQ(slot.generation(), 2);
  EXPECT_EQ(slot.openEvent()->callId, QStringLiteral("r"));
  // A screen that closed while its call is still current opens again.
  EXPECT_TRUE(slot.onScreenClosed(QStringLiteral("r")));
  EXPECT_EQ(slot.generation(), 3);
  EXPECT_FALSE(slot.onEvent(ev("r", CallStatus::ended), std::nullopt));
  EXPECT_TRUE(slot.onScreenClosed(std::nullopt));
  EXPECT_FALSE(slot.openEvent().has_value());
  EXPECT_FALSE(slot.onScreenClosed(std::nullopt));
}

// The user's contacts as the screen asks them for a caller: a contact matches by any of its
// phones however it is written, an extension never matches the tail of a longer number, and the
// address book answers when the company book has nobody (an entry with only a display name
// keeps that name).
DeviceAddressBookResult callerBook() {
  DeviceAddressBookResult book;
  book.available = true;
  DeviceContact desk;
  desk.displayName = QStringLiteral("Front desk");
  desk.phones = {QStringLiteral("+44 20 7946 0958")};
  DeviceContact ann;
  ann.givenName = QStringLiteral("Ann");
  ann.familyName = QStringLiteral("Lee");
  ann.phones = {QStringLiteral("0958")};
  book.entries = {ann, desk};
  return book;
}
QCoro::Task<DeviceAddressBookResult> loadCallerBook() { co_return callerBook(); }

TEST(CallerContacts, MatchedByAnyPhoneByTheCallerRuleThenFromTheAddressBook) {
  ContactModel office;
  office.firstname = QStringLiteral("Omar");
  office.phone = QStringLiteral("1001");
  office.officePhone = QStringLiteral("(415) 555-0199");
  ContactModel ext;
  ext.firstname = QStringLiteral("Eve");
  ext.phone = QStringLiteral("199");
  struct Case {
    QString number;
    QString found;  // empty: none
  };
  const Case cases[] = {
      {QStringLiteral("+14155550199"), QStringLiteral("Omar")},  // the office phone, without the country code
      {QStringLiteral("5550199"), QStringLiteral("Omar")},
      {QStringLiteral("199"), QStringLiteral("Eve")},            // equal digits only
      {QStringLiteral("0199"), QString()},                       // too short for a tail
      {QStringLiteral("+1 415 555 0100"), QString()},
  };
  for (const Case& c : cases) {
    const auto found = CallerContactLookup::firstMatch({ext, office}, c.number);
    EXPECT_EQ(found ? found->firstname : QString(), c.found) << c.number.toStdString();
  }
  EXPECT_EQ(CallerContactLookup::searchTextFor(QStringLiteral("+1 (415) 555-0199")), QStringLiteral("5550199"));
  EXPECT_EQ(CallerContactLookup::searchTextFor(QStringLiteral("1002")), QStringLiteral("1002"));

  // No tenant (signed out): only the address book is read.
  CallerContactLookup lookup(nullptr);
  lookup.setDeviceLoader(&loadCallerBook);
  const auto desk = QCoro::waitFor(lookup.find(QStringLiteral("+442079460958")));
  ASSERT_TRUE(desk);
  EXPECT_EQ(desk->fullName(), QStringLiteral("Front desk"));
  EXPECT_FALSE(QCoro::waitFor(lookup.find(QStringLiteral("958"))).has_value());
  EXPECT_FALSE(QCoro::waitFor(lookup.find(QStringLiteral("anonymous"))).has_value());
}

}  // namespace
