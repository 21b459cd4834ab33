// The room's pure rules: which name a viewer sees under the room's name privacy, the avatar
// initials and the palette that keeps the first 18 people apart, the elapsed-time text, and the
// notice queue (at most three, each for 4 s) on a manual clock.
#include <QJsonArray>
#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include "tesmo_meet/src/core/meet_async.h"
#include "tesmo_meet/src/core/meet_waker.h"
#include "tesmo_meet/src/room/state/meet_name_privacy.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/fake_meet_session.h"

namespace {

using namespace tesmo::meet;

MeetRosterEntry entry(const QString& id, const QString& name, const QString& role, std::optional<QString> alias = {}) {
  MeetRosterEntry e;
  e.participantId = id;
  e.displayName = name;
  e.role = role;
  e.alias = alias;
  return e;
}

// A room: the host "h1" (Hana), a co-host "c1" (Cole), a guest "g1" with an alias in the roster
// (Gus, "Participant 3") and a guest "g2" that only the roster knows, without an alias. The
// viewer is "me".
MeetNameSources room() {
  MeetNameSources s;
  s.live.insert(QStringLiteral("h1"), {QStringLiteral("Hana"), MeetParticipantRole::host});
  s.live.insert(QStringLiteral("c1"), {QStringLiteral("Cole"), MeetParticipantRole::cohost});
  s.live.insert(QStringLiteral("g1"), {QStringLiteral("Gus"), MeetParticipantRole::participant});
  s.live.insert(QStringLiteral("g3"), {QStringLiteral("g3"), MeetParticipantRole::participant});  // published no name
  s.roster.insert(QStringLiteral("h1"), entry(QStringLiteral("h1"), QStringLiteral("Hana Host"), QStringLiteral("host")));
  s.roster.insert(QStringLiteral("g1"), entry(QStringLiteral("g1"), QStringLiteral("Gus Real"), QStringLiteral("participant"),
                                              QStringLiteral("Participant 3")));
  s.roster.insert(QStringLiteral("g2"), entry(QStringLiteral("g2"), QStringLiteral("Gail Real"), QStringLiteral("participant")));
  return s;
}

TEST(MeetNamePrivacy, TheViewerSeesTheNameThePolicyAllows) {
  struct Case {
    const char* what;
    bool controls;
    MeetNameVisibility visibility;
    bool moderator;
    QString id;
    QString given;
    QString expected;
  };
  using V = MeetNameVisibility;
  const QList<Case> cases = {
      {"privacy controls off: the given name whatever the policy", false, V::everyone, false, "g1", "Gus", "Gus"},
      {"names shown: the given name", true, V::off, false, "g1", "Gus", "Gus"},
      {"a blank given name never shows an id", true, V::off, false, "g1", "  ", "Participant"},
      {"a given name that is the internal id is not shown", true, V::off, false, "g9", "g9", "Participant"},
      {"nor without privacy controls", false, V::off, false, "g9", "g9", "Participant"},
      {"hidden: a media-room name that is the id is no alias", true, V::participants, false, "g3", "g3", "Participant"},
      {"own name is never hidden", true, V::everyone, false, "me", "me-id", "Myself"},
      {"hidden from participants: a guest's alias", true, V::participants, false, "g1", "Gus", "Participant 3"},
      {"hidden: a guest without alias or published name", true, V::participants, false, "g2", "Gail", "Participant"},
      {"hidden: unknown to everyone", true, V::participants, false, "zz", "Zed", "Participant"},
      {"hidden: an empty id", true, V::participants, false, "", "Zed", "Participant"},
      {"hidden: the host keeps the published name", true, V::participants, false, "h1", "Hana", "Hana"},
      {"hidden: a co-host keeps the published name", true, V::everyone, false, "c1", "Cole", "Cole"},
      {"participants-only hiding: the host sees the roster name", true, V::participants, true, "g2", "Gail", "Gail Real"},
      {"participants-only hiding: the host sees a guest's real name", true, V::participants, true, "g1", "Gus", "Gus Real"},
      {"hidden from everyone: the host sees aliases too", true, V::everyone, true, "g1", "Gus", "Participant 3"},
      {"visible to moderators, no roster entry: the given name", true, V::participants, true, "c1", "Cole", "Cole"},
  };
  const MeetNameSources sources = room();
  for (const Case& c : cases) {
    MeetNameViewer viewer{c.controls, c.visibility, QStringLiteral("me"), QStringLiteral("Myself"), c.moderator};
    EXPECT_EQ(meetParticipantNameFor(viewer, sources, c.id, c.given), c.expected) << c.what;
  }
}

TEST(MeetNamePrivacy, AliasedRolesFollowTheLiveRoleFirstThenTheRoster) {
  MeetNameSources s = room();
  EXPECT_FALSE(meetIsAliasedRole(s, QStringLiteral("h1")));
  EXPECT_TRUE(meetIsAliasedRole(s, QStringLiteral("g1")));
  EXPECT_TRUE(meetIsAliasedRole(s, QStringLiteral("nobody")));
  // Promoted in the roster but still a participant in the media room: the live role decides.
  s.roster.insert(QStringLiteral("g1"), entry(QStringLiteral("g1"), QStringLiteral("Gus Real"), QStringLiteral("cohost")));
  EXPECT_TRUE(meetIsAliasedRole(s, QStringLiteral("g1")));
  s.live.remove(QStringLiteral("g1"));
  EXPECT_FALSE(meetIsAliasedRole(s, QStringLiteral("g1")));
  EXPECT_EQ(meetPublishedAlias(s, QStringLiteral("g1")), QStringLiteral("Gus Real"));
}

TEST(MeetAvatars, InitialsBucketsAndTheRoomPalette) {
  const QList<std::pair<QString, QString>> initials = {
      {"Zad Dirirode", "ZD"}, {"  ada  ", "AD"}, {"Zad King Dirirode (You)", "ZD"}, {"x", "X"}, {"", "?"},
      {"Bea (host)", "BE"},   {"ME (me)", "ME"}, {"   ", "?"},
  };
  for (const auto& [name, expected] : initials) EXPECT_EQ(meetAvatarInitials(name), expected) << name.toStdString();
  EXPECT_EQ(meetAvatarName(QStringLiteral("Bea (HOST)")), QStringLiteral("Bea"));

  const QList<std::pair<QString, int>> buckets = {{"alice", 0}, {"abc", 0}, {"bob", 13}, {"carol", 7}, {"dave", 2},
                                                  {"Zad Dirirode", 11}};
  for (const auto& [seed, bucket] : buckets) EXPECT_EQ(meetAvatarBucket(seed), bucket) << seed.toStdString();

  // Without a palette both land on colour 0; in one room abc moves on to colour 1.
  EXPECT_EQ(meetAvatarColor(QStringLiteral("abc")).rgba(), 0xFF1D4ED8u);
  EXPECT_EQ(meetAvatarColor(QString()).rgba(), 0xFF1D4ED8u);
  MeetAvatarPalette palette;
  EXPECT_EQ(palette.colorFor(QStringLiteral("alice")).rgba(), 0xFF1D4ED8u);
  EXPECT_EQ(palette.colorFor(QStringLiteral("abc")).rgba(), 0xFFB45309u);
  EXPECT_EQ(palette.colorFor(QStringLiteral("alice")).rgba(), 0xFF1D4ED8u);  // kept

  // Nineteen people: the first eighteen all differ, the nineteenth shares its bucket's colour.
  MeetAvatarPalette big;
  QSet<QRgb> seen;
  for (int i = 0; i < 18; ++i) seen.insert(big.colorFor(QStringLiteral("person-%1").arg(i)).rgba());
  EXPECT_EQ(seen.size(), 18);
  const QString nineteenth = QStringLiteral("person-18");
  EXPECT_EQ(big.colorFor(nineteenth).rgba(), meetAvatarColorAt(meetAvatarBucket(nineteenth)));
  EXPECT_EQ(big.colorFor(QString()).rgba(), 0xFF1D4ED8u);  // an empty seed is not remembered
  EXPECT_EQ(big.claimedCount(), 18);
}

TEST(MeetElapsedTime, TheTimerText) {
  using std::chrono::milliseconds;
  const QList<std::pair<qint64, QString>> cases = {
      {0, "00:00"},           {59900, "00:59"},          {61000, "01:01"},           {-5000, "00:00"},
      {3600000, "01:00:00"},  {36000000, "10:00:00"},    {360000000, "100:00:00"},   {3599999, "59:59"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(formatMeetElapsed(milliseconds(ms)), text) << ms;
}

TEST(MeetElapsedTime, TheViewCountsOnFromTheAnchorMeasuredEarlier) {
  MeetElapsedTimer timer;
  timer.setEvent(MeetEvent::timer(QStringLiteral("m"), 59000, QDateTime::currentDateTime().addMSecs(-2000)));
  EXPECT_EQ(timer.text(), QStringLiteral("01:01"));
  // A measurement in the future adds nothing.
  timer.setEvent(MeetEvent::timer(QStringLiteral("m"), 10000, QDateTime::currentDateTime().addSecs(60)));
  EXPECT_EQ(timer.text(), QStringLiteral("00:10"));
}

// Digits in cells as wide as the widest digit; other characters at their own width.
TEST(MeetElapsedTime, DigitsTakeCellsOfOneWidth) {
  // A face with proportional figures: "1" narrow, "0" the widest digit, a narrow colon.
  const auto advance = [](QChar c) -> qreal {
    if (c == QLatin1Char('1')) return 4;
    if (c == QLatin1Char('0')) return 7.5;
    if (c == QLatin1Char(':')) return 3;
    return 6;
  };
  const QList<std::pair<QString, QList<qreal>>> cases = {
      {"11:11", {0, 7.5, 15, 18, 25.5, 33}},
      {"00:00", {0, 7.5, 15, 18, 25.5, 33}},
      {"18:27", {0, 7.5, 15, 18, 25.5, 33}},
      {"01:11:11", {0, 7.5, 15, 18, 25.5, 33, 36, 43.5, 51}},
      {"", {0}},
      {"a1", {0, 6, 13.5}},  // not a digit: its own width
  };
  for (const auto& [text, positions] : cases) EXPECT_EQ(meetTabularPositions(text, advance), positions) << text.toStdString();
}

// In a font whose figures differ in width, the running time keeps one width and each digit its
// place, whatever digits it shows.
TEST(MeetElapsedTime, TheViewKeepsItsWidthAsTheDigitsChange) {
  std::optional<QFont> proportional;
  for (const QString& family : QFontDatabase::families()) {
    QFont font(family);
    font.setPixelSize(13);
    const QFontMetricsF m(font);
    if (QFontInfo(font).family() == family && m.horizontalAdvance(QLatin1Char('1')) < m.horizontalAdvance(QLatin1Char('0')) - 0.5) {
      proportional = font;
      break;
    }
  }
  if (!proportional) GTEST_SKIP() << "no font with figures of different widths installed";
  MeetElapsedTimer timer;
  timer.setFont(*proportional);
  const auto shown = [&](qint64 ms) {
    timer.setEvent(MeetEvent::timer(QStringLiteral("m"), ms, QDateTime::currentDateTime()));
    return std::make_pair(timer.text(), timer.sizeHint().width());
  };
  const auto [ones, onesWidth] = shown(671000);
  const auto [zeros, zerosWidth] = shown(0);
  const auto [eights, eightsWidth] = shown(8 * 60000 + 48000);
  ASSERT_EQ(ones, QStringLiteral("11:11"));
  ASSERT_EQ(zeros, QStringLiteral("00:00"));
  ASSERT_EQ(eights, QStringLiteral("08:48"));
  EXPECT_EQ(onesWidth, zerosWidth) << proportional->family().toStdString();
  EXPECT_EQ(eightsWidth, zerosWidth);
  // Room for the widest digits: nothing is cut.
  const QFontMetricsF m(*proportional);
  EXPECT_GE(zerosWidth, std::ceil(m.horizontalAdvance(QStringLiteral("00:00"))) - 1);
  // Past the hour it grows.
  const auto [hours, hoursWidth] = shown(3600000);
  ASSERT_EQ(hours, QStringLiteral("01:00:00"));
  EXPECT_GT(hoursWidth, zerosWidth);
}

class NoticeQueueTest : public ::testing::Test {
 protected:
  NoticeQueueTest() {
    state = std::make_unique<MeetRoomState>(testenv::offlineRoomParams(clock));
  }
  QStringList shown() const {
    QStringList out;
    for (const MeetPresenceNotice& n : state->notices()) out << n.message;
    return out;
  }
  testenv::ManualScheduler clock;
  std::unique_ptr<MeetRoomState> state;
};

TEST_F(NoticeQueueTest, AtMostThreeNewestFirstEachForFourSeconds) {
  state->pushNotice(QStringLiteral("Ann joined"), MeetPresenceKind::joined);
  clock.advance(1000);
  state->pushNotice(QStringLiteral("Bo left"), MeetPresenceKind::left);
  state->pushNotice(QStringLiteral("Cy: hello"), std::nullopt);
  EXPECT_EQ(shown(), (QStringList{"Cy: hello", "Bo left", "Ann joined"}));
  // A fourth pushes the oldest out at once.
  state->pushNotice(QStringLiteral("Di joined"), MeetPresenceKind::joined);
  EXPECT_EQ(shown(), (QStringList{"Di joined", "Cy: hello", "Bo left"}));
  // Ann's timer later finds nothing to remove; the others go 4 s after they came.
  clock.advance(3000);
  EXPECT_EQ(shown(), (QStringList{"Di joined", "Cy: hello", "Bo left"}));
  clock.advance(999);
  EXPECT_EQ(shown().size(), 3);
  clock.advance(1);
  EXPECT_TRUE(shown().isEmpty());
  // Joins are green with the person-added icon; leaves and chat notices share the muted colour.
  state->pushNotice(QStringLiteral("Ed joined"), MeetPresenceKind::joined);
  state->pushNotice(QStringLiteral("Ed left"), MeetPresenceKind::left);
  state->pushNotice(QStringLiteral("Ed: hi"), std::nullopt);
  const auto& n = state->notices();
  EXPECT_EQ(n.at(2).displayAccent(MeetColors::dark()).rgba(), 0xFF4CAF50u);
  EXPECT_EQ(n.at(1).displayAccent(MeetColors::dark()), n.at(0).displayAccent(MeetColors::dark()));
  EXPECT_EQ(n.at(2).displayIcon(), QStringLiteral("person_add_alt"));
  EXPECT_EQ(n.at(1).displayIcon(), QStringLiteral("person_remove"));
  EXPECT_EQ(n.at(0).displayIcon(), QStringLiteral("chat_bubble_outline"));
}

TEST_F(NoticeQueueTest, ChatGrantAndPolicyAnnouncements) {
  const QString longText = QString(61, QLatin1Char('x'));
  const QList<std::pair<QJsonObject, QString>> chats = {
      {{{"message", QJsonObject{{"id", "1"}, {"participantId", "p9"}, {"senderName", "Ann"}, {"body", "  hi \n  there "}}}},
       "Ann: hi there"},
      {{{"message", QJsonObject{{"id", "2"}, {"senderName", "Ann"}, {"body", longText}}}},
       "Ann: " + longText.left(60) + QStringLiteral("\u2026")},
      {{{"message", QJsonObject{{"id", "3"}, {"senderName", "Ann"}, {"body", " "},
                                {"attachments", QJsonArray{QJsonObject{{"id", "a1"}, {"name", "f.pdf"}}}}}}},
       "Ann: sent a file"},
      {{{"message", QJsonObject{{"id", "4"}, {"senderName", "Ann"}, {"body", "look"},
                                {"attachments", QJsonArray{QJsonObject{{"id", "a1"}}}}}}},
       "Ann: look"},
  };
  for (const auto& [payload, text] : chats) {
    state->announceChat(payload);
    EXPECT_EQ(state->notices().first().message, text);
  }
  const int before = int(state->notices().size());
  state->announceChat({{"message", QJsonObject{{"id", "5"}, {"body", "   "}}}});
  state->announceChat({{"message", "not an object"}});
  EXPECT_EQ(state->notices().size(), before);

  state->announceGrant({{"source", "camera"}, {"allowed", false}, {"decision", "approved"}});
  EXPECT_EQ(state->notices().first().message, QStringLiteral("The host allowed your camera."));
  state->announceGrant({{"source", "microphone"}, {"allowed", false}});
  EXPECT_EQ(state->notices().first().message, QStringLiteral("The host has locked your microphone."));

  MeetMediaPolicy before2;
  MeetMediaPolicy after = before2;
  after.cameraLocked = true;
  after.hideParticipantNames = MeetNameVisibility::participants;
  after.chatLocked = true;
  state->announcePolicyChange(before2, after, QJsonObject{{"displayName", "Hana"}});
  EXPECT_EQ(state->notices().at(1).message, QStringLiteral("Hana turned off cameras for participants."));
  EXPECT_EQ(state->notices().at(0).message, QStringLiteral("Hana hid participant names."));
  state->announcePolicyChange(after, before2, QJsonValue());
  EXPECT_EQ(state->notices().at(1).message, QStringLiteral("The host allowed participants to use their camera."));
  EXPECT_EQ(state->notices().at(0).message, QStringLiteral("The host made participant names visible again."));
}

// A connect that finishes after the 25 s limit, or after the room already failed, closes its
// session (the media session then starts no microphone or camera) and leaves the error on screen.
TEST(MeetRoomConnect, AConnectThatFinishesTooLateClosesItsSession) {
  struct Case {
    const char* what;
    bool removedWhileConnecting;  // else: the 25 s limit passes
    QString message;
  };
  const QList<Case> cases = {
      {"the limit passed", false, QStringLiteral("Timed out joining the meeting.")},
      {"removed while connecting", true, QStringLiteral("You were removed from the meeting.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::ManualScheduler clock;
    // A session whose connect finishes only when the test says, and that counts its closes.
    auto factory = std::make_shared<testenv::FakeMeetSessionFactory>([](testenv::FakeMeetSession& s) { s.holdConnect = true; });
    MeetRoomParams params = testenv::offlineRoomParams(clock);
    params.sessionFactory = factory;
    QList<MeetEvent> events;
    params.onEvent = [&events](const MeetEvent& e) { events << e; };
    MeetRoomState room(std::move(params));
    room.start();
    QCoreApplication::processEvents();
    ASSERT_TRUE(factory->made);
    testenv::FakeMeetSession* session = factory->made;
    EXPECT_EQ(room.view(), MeetRoomState::View::connecting);

    if (c.removedWhileConnecting) session->drop(MeetDisconnectReason::removed);
    else clock.advance(MeetRoomState::kConnectLimitMs);
    QCoreApplication::processEvents();
    ASSERT_EQ(room.view(), MeetRoomState::View::error);
    EXPECT_EQ(room.fatal()->message, c.message);
    if (!c.removedWhileConnecting) EXPECT_EQ(session->closes, 1);  // closed at once, the connect still running

    // The connect succeeds after all: the session is closed, the error stays, no meeting time.
    session->release.wake();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_GE(session->closes, 1);
    EXPECT_EQ(room.view(), MeetRoomState::View::error);
    EXPECT_EQ(room.fatal()->message, c.message);
    EXPECT_FALSE(room.meetingTimer().has_value());
    int failures = 0;
    for (const MeetEvent& e : events) {
      EXPECT_NE(e.kind, MeetEventKind::timer);
      if (e.kind == MeetEventKind::failure) ++failures;
    }
    EXPECT_EQ(failures, 1);
  }
}

// A meeting screen follows the desktop's light or dark theme chosen while it is shown.
TEST(MeetThemeScope, FollowsTheApplicationPaletteWhileShown) {
  const QPalette before = QApplication::palette();
  QPalette light;
  light.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x12, 0x12, 0x12));
  QApplication::setPalette(light);
  auto* content = new QWidget;
  std::unique_ptr<QWidget> scope(MeetTheme::wrap(content));
  scope->show();
  EXPECT_EQ(MeetTheme::colors(content).background, MeetColors::light().background);
  QApplication::setPalette(dark);
  QCoreApplication::processEvents();
  EXPECT_EQ(MeetTheme::colors(content).background, MeetColors::dark().background);
  QApplication::setPalette(light);
  QCoreApplication::processEvents();
  EXPECT_EQ(MeetTheme::colors(content).background, MeetColors::light().background);
  scope.reset();
  QApplication::setPalette(before);
}

TEST(MeetRoomIds, RequestIdsAreVersionFourUuids) {
  const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  QSet<QString> ids;
  for (int i = 0; i < 64; ++i) {
    const QString id = MeetRoomState::uuid();
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 64);
}

// A coroutine waiting for a signal goes on (and its frame is freed) both when the signal comes
// and when the sender is deleted first; a wait on a sender already gone returns at once.
TEST(MeetNextSignal, TheWaitEndsWithTheSignalOrWithTheSendersEnd) {
  struct Case {
    const char* what;
    bool deleteSender;
  };
  for (const Case& c : {Case{"signal", false}, Case{"sender deleted", true}}) {
    SCOPED_TRACE(c.what);
    auto* sender = new QTimer();
    auto ended = std::make_shared<bool>(false);
    auto held = std::make_shared<int>(0);  // the frame's hold on it shows whether the frame was freed
    std::weak_ptr<int> watch = held;
    [](QTimer* t, std::shared_ptr<bool> done, std::shared_ptr<int> hold) -> QCoro::Task<void> {
      co_await meetNextSignal(t, &QTimer::timeout);
      *done = true;
      (void)hold;
    }(sender, ended, std::move(held));
    QCoreApplication::processEvents();
    EXPECT_FALSE(*ended);
    if (c.deleteSender) delete sender;
    else sender->start(0);
    for (int i = 0; i < 20 && !*ended; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(*ended);
    EXPECT_TRUE(watch.expired());
    if (!c.deleteSender) delete sender;
  }
  bool ended = false;
  [](bool& done) -> QCoro::Task<void> {
    co_await meetNextSignal(static_cast<QTimer*>(nullptr), &QTimer::timeout);
    done = true;
  }(ended);
  EXPECT_TRUE(ended);
}


// An object whose coroutine awaits a task through a guarded await and then writes to itself: the
// write happens only while the object lives and is not disposed. The outcome lives outside the
// object, so that a test can read it after the object is gone.
class GuardedAwaiter : public QObject {
 public:
  struct Outcome {
    bool finished = false;        // the coroutine returned
    std::optional<int> value;     // what it took from the task
    bool voidDone = false;        // the void task came back to a standing guard
    int stoppedAsked = 0;         // how often the disposed predicate was asked
  };
  explicit GuardedAwaiter(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
  bool disposed = false;
  int stored = 0;

  QCoro::Task<void> takeValue(QCoro::Task<int> task, std::shared_ptr<int> hold) {
    const std::shared_ptr<Outcome> outcome = outcome_;
    const auto got = co_await meetGuarded(this, std::move(task), [this, outcome] {
      ++outcome->stoppedAsked;
      return disposed;
    });
    outcome->finished = true;
    (void)hold;
    if (!got) co_return;
    stored = *got;  // touches the object: only reached while it lives
    outcome->value = stored;
  }
  QCoro::Task<void> takeVoid(QCoro::Task<void> task, std::shared_ptr<int> hold) {
    const std::shared_ptr<Outcome> outcome = outcome_;
    const bool standing = co_await meetGuarded(this, std::move(task), [this] { return disposed; });
    outcome->finished = true;
    (void)hold;
    if (!standing) co_return;
    ++stored;
    outcome->voidDone = true;
  }

 private:
  std::shared_ptr<Outcome> outcome_;
};

// A guarded await gives the task's result while its guard lives; none when the guard was
// destroyed or disposed while it waited, and the coroutine then returns (its frame is freed)
// without touching the object, nor asking a destroyed object whether it was disposed. The same
// for a task without a result, and without a predicate.
TEST(MeetGuarded, TheResultOnlyWhileTheGuardStands) {
  enum class Meanwhile { nothing, destroyed, disposed };
  struct Case {
    const char* what;
    Meanwhile meanwhile;
    bool voidTask;
    std::optional<int> expected;  // the value taken (or, for a void task, 1 when it came back)
    int stoppedAsked;
  };
  const Case cases[] = {
      {"value, alive", Meanwhile::nothing, false, 7, 1},
      {"value, destroyed", Meanwhile::destroyed, false, std::nullopt, 0},
      {"value, disposed", Meanwhile::disposed, false, std::nullopt, 1},
      {"void, alive", Meanwhile::nothing, true, 1, 0},
      {"void, destroyed", Meanwhile::destroyed, true, std::nullopt, 0},
      {"void, disposed", Meanwhile::disposed, true, std::nullopt, 0},
  };
  const auto settle = [] {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = std::make_shared<GuardedAwaiter::Outcome>();
    auto* object = new GuardedAwaiter(outcome);
    auto gate = std::make_shared<MeetWaker>();
    auto held = std::make_shared<int>(0);  // the frame's hold on it shows whether the frame was freed
    std::weak_ptr<int> watch = held;
    if (c.voidTask) {
      meetDetach(object->takeVoid([](std::shared_ptr<MeetWaker> g) -> QCoro::Task<void> { co_await g->wait(); }(gate),
                                  std::move(held)),
                 QCoreApplication::instance());
    } else {
      meetDetach(object->takeValue(
                     [](std::shared_ptr<MeetWaker> g) -> QCoro::Task<int> {
                       co_await g->wait();
                       co_return 7;
                     }(gate),
                     std::move(held)),
                 QCoreApplication::instance());
    }
    settle();
    EXPECT_FALSE(outcome->finished);
    if (c.meanwhile == Meanwhile::destroyed) delete object;
    if (c.meanwhile == Meanwhile::disposed) object->disposed = true;
    gate->wake();
    settle();
    EXPECT_TRUE(outcome->finished);
    EXPECT_TRUE(watch.expired());
    if (c.voidTask) {
      EXPECT_EQ(outcome->voidDone, c.expected.has_value());
    } else {
      EXPECT_EQ(outcome->value, c.expected);
      EXPECT_EQ(outcome->stoppedAsked, c.stoppedAsked);
    }
    if (c.meanwhile != Meanwhile::destroyed) {
      EXPECT_EQ(object->stored, c.expected.value_or(0));
      delete object;
    }
  }
  // Without a predicate only the object's life counts.
  auto* plain = new QObject;
  std::optional<MeetGuarded<QString>> got;
  [](QObject* guard, std::optional<MeetGuarded<QString>>& out) -> QCoro::Task<void> {
    out = co_await meetGuarded(guard, []() -> QCoro::Task<QString> { co_return QStringLiteral("ready"); }());
  }(plain, got);
  settle();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, std::optional<QString>(QStringLiteral("ready")));
  delete plain;
}

// A task awaited for at most a time limit on the room's scheduler: the task's result when it
// settles first (the limit's timer is then dropped); none when the limit passes first, and the
// task's later result goes nowhere; none by the limit when the task's context went first.
TEST(MeetWithin, TheTaskOrTheLimitWhicheverComesFirst) {
  struct Case {
    const char* what;
    bool settleFirst;     // the task settles before the limit
    bool deleteContext;   // the task's context is deleted before either
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"task first", true, false, 7},
      {"limit first", false, false, std::nullopt},
      {"context gone", false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::ManualScheduler scheduler;
    auto* context = new QObject;
    auto release = std::make_shared<MeetWaker>();
    auto finished = std::make_shared<bool>(false);
    auto task = [](std::shared_ptr<MeetWaker> gate, std::shared_ptr<bool> done) -> QCoro::Task<int> {
      co_await gate->wait();
      *done = true;
      co_return 7;
    }(release, finished);
    std::optional<std::optional<int>> got;
    [](QCoro::Task<int> t, testenv::ManualScheduler& s, QObject* ctx, std::optional<std::optional<int>>& out) -> QCoro::Task<void> {
      out = co_await meetWithin(std::move(t), std::chrono::seconds(25), s, ctx);
    }(std::move(task), scheduler, context, got);
    const auto settle = [] {
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    };
    settle();
    EXPECT_FALSE(got.has_value());
    EXPECT_EQ(scheduler.pendingCount(), 1);
    if (c.deleteContext) delete context;
    if (c.settleFirst) {
      release->wake();
      settle();
    } else {
      scheduler.advance(24999);
      settle();
      EXPECT_FALSE(got.has_value());
      scheduler.advance(1);
      settle();
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    // A task still running at the limit runs on; what it gives then changes nothing.
    if (!c.settleFirst) {
      release->wake();
      settle();
      EXPECT_TRUE(*finished);
      EXPECT_EQ(*got, c.expected);
    }
    if (!c.deleteContext) delete context;
  }
}

}  // namespace
