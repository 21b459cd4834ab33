// The meetings home's rules on a manual clock, with a control plane of the test's own whose
// answers can be held back (to make loads overlap) and a host that records what it was asked:
// start and its failures, the guest join and the wait for the host, the look-up of the typed
// room, running meetings with their elapsed time, rejoin and end, the waiting line, and the
// texts of the lists.
#include <QAction>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <deque>
#include <utility>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "tesmo_meet/src/home/meet_history_screen.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo::meet;

// A call of the fake control plane that waits until the test lets it answer.
// Triggering the gate lets the call answer (a public signal: awaiting one with a private tag,
// such as QTimer::timeout, binds a null reference inside Qt's call helper).
struct Held {
  // The same text that is added to FakeBackend::calls, kept so that a held entry can be told from
  // another.
  QString call;
  // Shared because the waiting coroutine keeps its own reference: the action must live until the
  // coroutine has resumed, whatever happens to this entry meanwhile.
  std::shared_ptr<QAction> gate = std::make_shared<QAction>();
};

MeetFailure failure(MeetFailureCode code, const QString& message) {
  MeetFailure f;
  f.code = code;
  f.message = message;
  return f;
}

// When exists is false the status and the id are not copied, so room(false, {}) is a bare "no such
// room" with nothing else filled in.
RoomLookup room(bool exists, const QString& status, const QString& id = QStringLiteral("abc-123")) {
  RoomLookup r;
  r.exists = exists;
  if (exists) {
    r.meetingId = id;
    r.status = status;
  }
  return r;
}

// The id doubles as the meeting code, and the fixed title "Weekly" is what the end confirmation
// quotes. Left without the two times, the meeting gets no elapsed timer.
ActiveMeeting meeting(const QString& id, int participants = 1, std::optional<QDateTime> started = std::nullopt,
                      std::optional<QDateTime> server = std::nullopt) {
  ActiveMeeting m;
  m.meetingId = id;
  m.meetingCode = id;
  m.title = QStringLiteral("Weekly");
  m.participantCount = participants;
  m.startedAt = started;
  m.serverTime = server;
  return m;
}

// A control plane in memory. The coroutine calls pass through answer(), which notes their text in
// calls and then returns what a function makes; tests replace the public functions to change an
// answer, and set holdNext to keep a call open until release(). The join request, the end and the
// history have fixed good answers.
class FakeBackend : public MeetHomeBackend {
 public:
  QStringList calls;
  // Works once: the next call to arrive clears it and is held, and the calls after that answer at
  // once. This is how a later load can overtake an earlier one.
  bool holdNext = false;
  // Entries stay here after their release, so an index keeps meaning "the i-th call that was held"
  // for the whole test.
  std::deque<Held> held;
  std::function<MeetResult<CreatedMeeting>()> created = [] { return MeetResult<CreatedMeeting>(CreatedMeeting{QStringLiteral("new-room-1"), {}}); };
  std::function<MeetResult<MeetToken>(QString)> token = [](QString) {
    MeetToken t;
    t.token = QStringLiteral("media-token");
    return MeetResult<MeetToken>(t);
  };
  std::function<MeetResult<RoomLookup>(QString)> lookup = [](QString code) { return MeetResult<RoomLookup>(room(true, QStringLiteral("live"), code)); };
  std::function<MeetResult<QList<ActiveMeeting>>()> active = [] { return MeetResult<QList<ActiveMeeting>>(QList<ActiveMeeting>{}); };
  std::function<MeetResult<QList<WaitingGuest>>()> waiting = [] { return MeetResult<QList<WaitingGuest>>(QList<WaitingGuest>{}); };
  std::optional<MeetMediaPolicy> sentPolicy;
  bool policySent = false;
  QString sentType;
  std::optional<QString> sentReference;

  // The parameters are taken by value because the coroutine can outlive the call that started it.
  // QCoro tasks start running at once, so the text is recorded when the call is made, but make()
  // runs only after the gate has opened: a held answer reflects what the function sees at the
  // release, not at the request.
  template <typename T>
  QCoro::Task<MeetResult<T>> answer(QString call, std::function<MeetResult<T>()> make) {
    calls << call;
    if (holdNext) {
      holdNext = false;
      held.push_back({call});
      // A local reference keeps the action alive across the co_await, independently of the deque.
      auto gate = held.back().gate;
      co_await qCoro(gate.get(), &QAction::triggered);
    }
    co_return make();
  }
  // Lets the i-th held call answer (in the order they were held).
  void release(size_t i) {
    // at() throws for an index that was not held, so a test that expected one more held call fails
    // here instead of reading past the end.
    held.at(i).gate->trigger();
    // Resumed code may queue further work, which a single pass might not reach; five passes let a
    // short chain of continuations run to its end.
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
  }

  QCoro::Task<MeetResult<CreatedMeeting>> createRoom(std::optional<QString> title, QString meetType,
                                                     std::optional<QString> reference,
                                                     std::optional<MeetMediaPolicy> policy) override {
    // Noted before the call can be held, so a test can read what was sent even while the answer is
    // still out.
    sentPolicy = policy;
    policySent = policy.has_value();
    sentType = meetType;
    sentReference = reference;
    return answer<CreatedMeeting>(QStringLiteral("create ") + title.value_or(QString()), created);
  }
  QCoro::Task<MeetResult<MeetToken>> hostToken(QString id) override {
    // Reads the member token when the answer is made, so a function replaced during a hold takes
    // effect. The functions created, active and waiting are instead copied when the call starts,
    // and a held call keeps the one it began with.
    return answer<MeetToken>(QStringLiteral("hostToken ") + id, [this, id] { return token(id); });
  }
  QCoro::Task<MeetResult<RoomLookup>> lookupRoom(QString id) override {
    return answer<RoomLookup>(QStringLiteral("lookup ") + id, [this, id] { return lookup(id); });
  }
  // The name and the e-mail are part of the recorded text, which lets the guest join test check
  // the whole request with one string.
  QCoro::Task<MeetResult<JoinRequestResult>> requestJoin(QString id, QString name, QString email) override {
    return answer<JoinRequestResult>(QStringLiteral("requestJoin %1 %2 %3").arg(id, name, email),
                                     [] { return MeetResult<JoinRequestResult>(JoinRequestResult{QStringLiteral("gt-1")}); });
  }
  QCoro::Task<MeetResult<QList<ActiveMeeting>>> activeMeetings() override {
    return answer<QList<ActiveMeeting>>(QStringLiteral("active"), active);
  }
  QCoro::Task<MeetResult<MeetDone>> endMeeting(QString id) override {
    return answer<MeetDone>(QStringLiteral("end ") + id, [] { return MeetResult<MeetDone>(MeetDone{}); });
  }
  QCoro::Task<MeetResult<QList<MeetCollaborationHistoryEntry>>> collaborationHistory() override {
    return answer<QList<MeetCollaborationHistoryEntry>>(
        QStringLiteral("history"), [] { return MeetResult<QList<MeetCollaborationHistoryEntry>>(QList<MeetCollaborationHistoryEntry>{}); });
  }
  // The host authority is not looked at; the room id alone goes into the recorded text.
  QCoro::Task<MeetResult<QList<WaitingGuest>>> waitingList(MeetHostAuth, QString id) override {
    return answer<QList<WaitingGuest>>(QStringLiteral("waiting ") + id, waiting);
  }
  QString meetLink(const QString& id) const override { return QStringLiteral("https://tenant.example/meet/m/") + id; }
};

// Stands in for the application around the home and records what it was asked to do. Opening a
// room or a waiting room suspends the caller until closePage(), just as a real page keeps the home
// waiting, so a test can look at the home while the page is open. Table tests assign a fresh
// FakeHost to the same object, which clears the records but keeps the address the home points to.
class FakeHost : public MeetHomeHost {
 public:
  QStringList toasts;
  QList<MeetHomeRoomRequest> rooms;
  QList<MeetHomeWaitingRequest> waitingRooms;
  QStringList clipboard;
  bool clipboardWorks = true;
  // False stands for a user who declines, and then no end call may reach the backend.
  std::optional<bool> confirmAnswer = true;
  QStringList confirmTexts;
  // Null while no page is open. A test that leaves a page open keeps the home's task suspended,
  // which is why many tests finish with closePage().
  std::shared_ptr<QAction> openPage;

  QCoro::Task<void> openRoom(MeetHomeRoomRequest request) override {
    rooms << request;
    co_await waitClosed();
  }
  QCoro::Task<void> openWaitingRoom(MeetHomeWaitingRequest request) override {
    waitingRooms << request;
    co_await waitClosed();
  }
  QCoro::Task<void> waitClosed() {
    openPage = std::make_shared<QAction>();
    // The coroutine holds its own reference, since closePage() empties the member before it
    // triggers the action.
    auto page = openPage;
    co_await qCoro(page.get(), &QAction::triggered);
  }
  void closePage() {
    // The member is emptied before the trigger because the resumed code may open another page and
    // store its action there; clearing it afterwards would lose that page. Without an open page
    // this does nothing but run the event loop.
    if (auto page = std::exchange(openPage, nullptr)) page->trigger();
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
  }
  void toast(const QString& text) override { toasts << text; }
  // A failed write leaves no entry in clipboard and reports false, which the home answers with a
  // different toast.
  QCoro::Task<bool> writeClipboard(QString text) override {
    if (clipboardWorks) clipboard << text;
    co_return clipboardWorks;
  }
  QCoro::Task<std::optional<bool>> confirmEnd(QString, QString text) override {
    confirmTexts << text;
    co_return confirmAnswer;
  }
};

// The name given here is the one the start test expects to find again in the request to open the
// room.
QCoro::Task<std::optional<MeetHostAuth>> hostAuthority() {
  co_return std::optional<MeetHostAuth>(MeetBearerHostAuth{QStringLiteral("Alice Host")});
}
// An empty authority, on which a start must stop with the request to sign in.
QCoro::Task<std::optional<MeetHostAuth>> noAuthority() { co_return std::nullopt; }

// Builds a home around the fake backend, the fake host and a clock moved by hand. Tests set up
// backend, host and authorised first, call make(), act through run(), and let time pass with
// settle(); nothing here depends on real time.
class MeetHomeStateTest : public ::testing::Test {
 protected:
  // The home takes the backend that is current at this moment, so a replacement has to be assigned
  // before the call. With canHost false no authority function is set, and the home opens in join
  // mode. On return the home has started and the first loads have answered, unless one was held.
  void make(bool canHost = true, QSet<QString> features = {QStringLiteral("hostRejoin")}, MeetLaunchRequest request = {},
            std::optional<MeetUserIdentity> identity = std::nullopt) {
    MeetHomeConfig config;
    config.backend = backend;
    config.identity = identity;
    // The flag is read at each request, not when the home is built.
    if (canHost) config.hostAuth = [this] { return authorised ? hostAuthority() : noAuthority(); };
    config.features = std::move(features);
    config.launchRequest = std::move(request);
    config.onEvent = [this](const MeetEvent& e) { events << e; };
    // On a second make() in one test the new home is constructed before the old one is destroyed.
    // Both use the same host and clock, and the records of the backend go on unless the test
    // replaced it.
    home = std::make_unique<MeetHomeState>(config, &host, MeetHomeClock{[this] { return clockNow; }, &clock});
    home->start();
    settle();
  }
  // Runs what is due now, and the event loop.
  void settle(qint64 ms = 0) {
    // The scheduler moves before clockNow, so whatever advance() itself runs still reads the
    // earlier wall time. The two must move by the same amount, or the elapsed times would drift
    // from the timers.
    clock.advance(ms);
    clockNow = clockNow.addMSecs(ms);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Starts the task without waiting for it to finish. This matters for starting and joining, whose
  // tasks stay suspended for as long as the fake host keeps the page open.
  void run(QCoro::Task<void>&& task) {
    QCoro::connect(std::move(task), home.get(), [] {});
    settle();
  }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  FakeHost host;
  testenv::ManualScheduler clock;
  // A fixed moment, so that differences such as "90 seconds ago" come out the same in every run.
  QDateTime clockNow = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);
  bool authorised = true;
  QList<MeetEvent> events;
  // Declared last and so destroyed first, while the host and the clock it holds pointers to, and
  // the backend, still exist.
  std::unique_ptr<MeetHomeState> home;
};

TEST_F(MeetHomeStateTest, StartCreatesTheRoomEntersItAndCopiesItsLink) {
  make();
  EXPECT_EQ(home->mode(), MeetHomeMode::start);
  // The blanks around the title must not reach the room: "  Planning  " is expected as "Planning"
  // below.
  home->setTitleText(QStringLiteral("  Planning  "));
  home->setCameraOn(true);
  run(home->startMeeting());
  ASSERT_EQ(host.rooms.size(), 1);
  EXPECT_EQ(host.rooms[0].meetingId, QStringLiteral("new-room-1"));
  EXPECT_EQ(host.rooms[0].title, QStringLiteral("Planning"));
  EXPECT_EQ(host.rooms[0].token.token, QStringLiteral("media-token"));
  EXPECT_EQ(meetDisplayNameOf(host.rooms[0].hostAuth), QStringLiteral("Alice Host"));
  EXPECT_TRUE(host.rooms[0].cameraOn);
  EXPECT_EQ(backend->sentType, QStringLiteral("instant"));
  EXPECT_EQ(host.clipboard, QStringList{QStringLiteral("https://tenant.example/meet/m/new-room-1")});
  EXPECT_TRUE(host.toasts.contains(QStringLiteral("Meeting link copied to clipboard.")));
  // Busy and no list loads while the room is open.
  EXPECT_TRUE(home->busy());
  EXPECT_TRUE(home->roomOpen());
  const int loadsBefore = int(backend->calls.count(QStringLiteral("active")));
  // Two whole refresh periods pass with the room open, and the count must not move; one period
  // alone would leave a late first refresh unnoticed.
  settle(MeetHomeState::kActiveRefreshMs * 2);
  EXPECT_EQ(backend->calls.count(QStringLiteral("active")), loadsBefore);
  // Back on the home: one quiet refresh at once.
  host.closePage();
  EXPECT_FALSE(home->busy());
  EXPECT_FALSE(home->roomOpen());
  EXPECT_EQ(backend->calls.count(QStringLiteral("active")), loadsBefore + 1);
}

// The cases differ in who supplies the text. A missing authority and a rejected session get the
// home's own words, so "401 raw" must not show; a rate limit passes on the server's message; an
// unreadable answer gets a general sentence followed by the detail.
TEST_F(MeetHomeStateTest, AFailedStartShowsTheUsersTextAndLeavesTheHomeUsable) {
  struct Case {
    const char* name;
    bool authorised;
    std::function<MeetResult<CreatedMeeting>()> created;
    QString toast;
  };
  const std::vector<Case> cases = {
      {"no authority", false, nullptr, QStringLiteral("Sign in to start a meeting.")},
      {"session rejected", true, [] { return MeetResult<CreatedMeeting>(failure(MeetFailureCode::unauthorized, QStringLiteral("401 raw"))); },
       QStringLiteral("The meeting server rejected your session.")},
      {"server's own message", true, [] { return MeetResult<CreatedMeeting>(failure(MeetFailureCode::rateLimited, QStringLiteral("Too many meetings today."))); },
       QStringLiteral("Too many meetings today.")},
      {"unreadable answer", true, [] { return MeetResult<CreatedMeeting>(MeetMalformedResponse{QStringLiteral("missing meetingId")}); },
       QStringLiteral("Could not start the meeting. Malformed meeting service response: missing meetingId")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh backend for each round, because the first case brings no function of its own and
    // must not inherit one.
    backend = std::make_shared<FakeBackend>();
    host = FakeHost();
    authorised = c.authorised;
    if (c.created) backend->created = c.created;
    make();
    run(home->startMeeting());
    // Compares the whole list, so a second toast for the same failure would fail the test too.
    EXPECT_EQ(host.toasts, QStringList{c.toast});
    EXPECT_TRUE(host.rooms.isEmpty());
    EXPECT_FALSE(home->busy());
  }
}

TEST_F(MeetHomeStateTest, ALinkThatDoesNotReachTheClipboardStillOpensTheRoom) {
  host.clipboardWorks = false;
  make();
  // The clipboard is a convenience: its failure changes the toast, but the room must open all the
  // same.
  run(home->startMeeting());
  EXPECT_EQ(host.rooms.size(), 1);
  EXPECT_TRUE(host.toasts.contains(QStringLiteral("Meeting ready — share the invite from the participants panel.")));
  EXPECT_FALSE(host.toasts.contains(QStringLiteral("Meeting link copied to clipboard.")));
  host.closePage();
}

TEST_F(MeetHomeStateTest, APolicyIsSentOnlyWithPrivacyControlsAndWhenItDiffersFromTheDefault) {
  MeetMediaPolicy locked;
  locked.cameraLocked = true;
  struct Case {
    bool privacyControls;
    MeetMediaPolicy policy;
    bool sent;
  };
  // The first case is the one that sends. The second lacks the feature, so the lock is dropped;
  // the third has the feature, but a policy equal to the default is not worth sending.
  for (const Case& c : {Case{true, locked, true}, Case{false, locked, false}, Case{true, MeetMediaPolicy(), false}}) {
    backend = std::make_shared<FakeBackend>();
    make(true, c.privacyControls ? QSet<QString>{QStringLiteral("hostPrivacyControls")} : QSet<QString>{});
    home->setPolicy(c.policy);
    run(home->startMeeting());
    EXPECT_EQ(backend->policySent, c.sent) << c.privacyControls;
    // The host is shared by the three rounds, so the room is closed before the next home is built.
    host.closePage();
  }
}

TEST_F(MeetHomeStateTest, AScheduledStartRequestRunsByItselfWithItsTypeAndReference) {
  MeetLaunchRequest request;
  request.kind = MeetLaunchKind::start;
  request.title = QStringLiteral("Board review");
  request.externalReference = QStringLiteral("sched-9");
  request.meetType = QStringLiteral("scheduled");
  request.autoRun = true;
  // There is no run() here: with autoRun set, the start must happen within make() itself, and the
  // room is already open when it returns.
  make(true, {}, request);
  ASSERT_EQ(host.rooms.size(), 1);
  EXPECT_EQ(backend->sentType, QStringLiteral("scheduled"));
  EXPECT_EQ(backend->sentReference, QStringLiteral("sched-9"));
  EXPECT_EQ(host.rooms[0].title, QStringLiteral("Board review"));
  ASSERT_FALSE(events.isEmpty());
  EXPECT_EQ(events.first().kind, MeetEventKind::launch);
  // Closed before the request is repeated, so that the home is idle. Otherwise a missing second
  // room could simply mean that the home was still busy.
  host.closePage();
  // The same request again changes nothing.
  home->setLaunchRequest(request);
  settle();
  EXPECT_EQ(host.rooms.size(), 1);
}

TEST_F(MeetHomeStateTest, GuestJoinChecksTheInputAndTheRoom) {
  struct Case {
    const char* name;
    QString link, guestName, email;
    std::optional<RoomLookup> lookup;
    // Together with field this picks the check: empty text expects a waiting room, text with a
    // field expects an error at that field and no toast, and text alone expects exactly one toast.
    QString toast;  // empty: the waiting room opens
    std::optional<MeetHomeField> field = std::nullopt;  // the message is the field's, not a toast
  };
  const std::vector<Case> cases = {
      {"no code", QStringLiteral("abc12"), QStringLiteral("Bo"), QStringLiteral("bo@x.example"), {}, QStringLiteral("Paste a meeting link or code."),
       MeetHomeField::link},
      {"no name", QStringLiteral("abc-123"), QString(), QStringLiteral("bo@x.example"), {}, QStringLiteral("Enter your name first."),
       MeetHomeField::name},
      {"bad e-mail", QStringLiteral("abc-123"), QStringLiteral("Bo"), QStringLiteral("bo@x"), {}, QStringLiteral("Enter a valid email address."),
       MeetHomeField::email},
      {"missing room", QStringLiteral("abc-123"), QStringLiteral("Bo"), QStringLiteral("bo@x.example"), room(false, {}),
       QStringLiteral("Meeting not found — check the link.")},
      {"ended room", QStringLiteral("abc-123"), QStringLiteral("Bo"), QStringLiteral("bo@x.example"), room(true, QStringLiteral("ended")),
       QStringLiteral("This meeting has already ended.")},
      {"running room by link", QStringLiteral("https://t.example/meet/m/abc-123?x=1"), QStringLiteral("Bo"),
       QStringLiteral("bo@x.example"), room(true, QStringLiteral("live")), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend = std::make_shared<FakeBackend>();
    host = FakeHost();
    // Cases without a look-up keep the default answer, a live room, so what stops them is the
    // input and not the room.
    if (c.lookup) backend->lookup = [l = *c.lookup](QString) { return MeetResult<RoomLookup>(l); };
    make(false);
    EXPECT_EQ(home->mode(), MeetHomeMode::join);
    home->setLinkText(c.link);
    home->setNameText(c.guestName);
    home->setEmailText(c.email);
    run(home->joinMeeting());
    if (c.toast.isEmpty()) {
      ASSERT_EQ(host.waitingRooms.size(), 1);
      EXPECT_EQ(host.waitingRooms[0].guestToken, QStringLiteral("gt-1"));
      // For the link case this also shows how the code is found: from ".../meet/m/abc-123?x=1"
      // only "abc-123" is sent, without the path or the query.
      EXPECT_TRUE(backend->calls.contains(QStringLiteral("requestJoin abc-123 Bo bo@x.example")));
      host.closePage();
    } else if (c.field) {
      ASSERT_TRUE(home->fieldError().has_value());
      EXPECT_EQ(*home->fieldError(), (MeetHomeFieldError{*c.field, c.toast}));
      EXPECT_TRUE(host.toasts.isEmpty());
      EXPECT_TRUE(host.waitingRooms.isEmpty());
    } else {
      EXPECT_EQ(host.toasts, QStringList{c.toast});
      EXPECT_TRUE(host.waitingRooms.isEmpty());
    }
    EXPECT_FALSE(home->busy());
  }
}

TEST_F(MeetHomeStateTest, WaitingForTheHostJoinsThePolledCodeOnceTheMeetingStarts) {
  QString status = QStringLiteral("not_started");
  backend->lookup = [&status](QString code) { return MeetResult<RoomLookup>(room(true, status, code)); };
  // The identity supplies name and e-mail, so the link is the only input the join still needs.
  make(false, {}, {}, MeetUserIdentity{QStringLiteral("Bo"), QStringLiteral("bo@x.example"), {}});
  home->setLinkText(QStringLiteral("first-room"));
  run(home->joinMeeting());
  EXPECT_TRUE(home->awaitingHost());
  EXPECT_TRUE(host.toasts.isEmpty());
  // The user types another code meanwhile; the host of the first room starts.
  home->setLinkText(QStringLiteral("other-room"));
  // One millisecond short of the poll nothing may have happened. The last millisecond, after the
  // status has changed, makes exactly one period and brings the join.
  settle(MeetHomeState::kAwaitingHostPollMs - 1);
  EXPECT_TRUE(host.waitingRooms.isEmpty());
  status = QStringLiteral("live");
  settle(1);
  ASSERT_EQ(host.waitingRooms.size(), 1);
  // The wait belongs to the code that was joined, not to the text now in the field, so
  // "other-room" must not be entered.
  EXPECT_EQ(host.waitingRooms[0].meetingId, QStringLiteral("first-room"));
  EXPECT_FALSE(home->awaitingHost());
  host.closePage();
}

TEST_F(MeetHomeStateTest, WaitingForTheHostStopsQuietlyWhenTheMeetingEnds) {
  QString status = QStringLiteral("not_started");
  backend->lookup = [&status](QString code) { return MeetResult<RoomLookup>(room(true, status, code)); };
  make(false, {}, {}, MeetUserIdentity{QStringLiteral("Bo"), QStringLiteral("bo@x.example"), {}});
  home->setLinkText(QStringLiteral("first-room"));
  run(home->joinMeeting());
  status = QStringLiteral("ended");
  // The next poll finds the meeting ended. The wait ends without a toast, and the look-up shown by
  // the home carries the new status.
  settle(MeetHomeState::kAwaitingHostPollMs);
  EXPECT_FALSE(home->awaitingHost());
  EXPECT_TRUE(host.toasts.isEmpty());
  ASSERT_TRUE(home->lookup().has_value());
  EXPECT_EQ(home->lookup()->status, QStringLiteral("ended"));
  // The total of calls is frozen here; three more periods must add nothing, which proves that the
  // polling has stopped and is not just silent.
  const int lookups = int(backend->calls.size());
  settle(MeetHomeState::kAwaitingHostPollMs * 3);
  EXPECT_EQ(backend->calls.size(), lookups);
}

TEST_F(MeetHomeStateTest, TheLookupIsDebouncedAndAnAnswerForClearedTextIsDropped) {
  make(false);
  home->setLinkText(QStringLiteral("abc-123"));
  settle(200);
  home->setLinkText(QStringLiteral("https://t.example/meet/m/abc-123"));
  settle(MeetHomeState::kLookupDebounceMs);
  // Two texts were typed, a bare code and a link with the same code in it, yet one look-up is
  // recorded, and it asks for the code and not for the link.
  EXPECT_EQ(backend->calls, QStringList{QStringLiteral("lookup abc-123")});
  ASSERT_TRUE(home->lookup().has_value());
  EXPECT_EQ(home->lookupCode(), QStringLiteral("abc-123"));
  // Clearing the field removes the shown look-up at once.
  home->setLinkText(QString());
  EXPECT_FALSE(home->lookup().has_value());
  // A look-up on its way when the field is cleared stores nothing.
  backend->holdNext = true;
  home->setLinkText(QStringLiteral("room-two"));
  settle(MeetHomeState::kLookupDebounceMs);
  ASSERT_EQ(backend->held.size(), 1u);
  EXPECT_TRUE(home->lookupBusy());
  // A text too short to be a code counts like an empty field. The late answer must still end the
  // busy state, but its result has to be thrown away.
  home->setLinkText(QStringLiteral("x"));
  backend->release(0);
  EXPECT_FALSE(home->lookupBusy());
  EXPECT_FALSE(home->lookup().has_value());
}

TEST_F(MeetHomeStateTest, RunningMeetingsCarryTheirElapsedTimeAndKeepTheLastGoodListOnFailure) {
  // Together with the server time of m-1, which is 30 s ahead of the local clock, this gives 30 +
  // 90 = 120 s, the 120000 ms expected below. Measured with the local clock it would be 90000.
  const QDateTime started = clockNow.addSecs(-90);
  backend->active = [&] {
    return MeetResult<QList<ActiveMeeting>>(QList<ActiveMeeting>{
        meeting(QStringLiteral("m-1"), 2, started, clockNow.addSecs(30)),  // server clock 30 s ahead
        meeting(QStringLiteral("m-2"), 0, clockNow.addSecs(60), clockNow),  // started "after" the server time
        meeting(QStringLiteral("m-3"), 1)});
  };
  make();
  ASSERT_EQ(home->activeMeetings().size(), 3);
  EXPECT_EQ(home->activeTimers().value(QStringLiteral("m-1")).elapsedMs, 120000);
  // The start lies 60 s after the server time; the elapsed time stops at zero instead of becoming
  // -60000.
  EXPECT_EQ(home->activeTimers().value(QStringLiteral("m-2")).elapsedMs, 0);
  EXPECT_FALSE(home->activeTimers().contains(QStringLiteral("m-3")));
  EXPECT_TRUE(home->showActiveMeetings());

  // A failed refresh sets the error but leaves the three rows standing, so a short outage does not
  // empty the list. The next good answer clears the error and replaces the rows.
  backend->active = [] { return MeetResult<QList<ActiveMeeting>>(failure(MeetFailureCode::server, QStringLiteral("boom"))); };
  settle(MeetHomeState::kActiveRefreshMs);
  ASSERT_TRUE(home->activeMeetingsError().has_value());
  EXPECT_EQ(home->activeMeetings().size(), 3);
  backend->active = [] { return MeetResult<QList<ActiveMeeting>>(QList<ActiveMeeting>{meeting(QStringLiteral("m-4"))}); };
  settle(MeetHomeState::kActiveRefreshMs);
  EXPECT_FALSE(home->activeMeetingsError().has_value());
  EXPECT_EQ(home->activeMeetings().size(), 1);
}

TEST_F(MeetHomeStateTest, WithoutTheRejoinFeatureNoRunningMeetingsAreAsked) {
  // Each half removes one of two conditions: first a host without the feature, then the feature
  // without the ability to host. Running meetings are asked for only when both hold.
  make(true, {});
  settle(MeetHomeState::kActiveRefreshMs * 3);
  EXPECT_FALSE(backend->calls.contains(QStringLiteral("active")));
  make(false, {QStringLiteral("hostRejoin")});
  settle(MeetHomeState::kActiveRefreshMs * 3);
  EXPECT_FALSE(backend->calls.contains(QStringLiteral("active")));
}

TEST_F(MeetHomeStateTest, EndingAMeetingAsksFirstAndALoadStartedBeforeDoesNotBringItBack) {
  const ActiveMeeting m = meeting(QStringLiteral("m-1"), 1);
  backend->active = [m] { return MeetResult<QList<ActiveMeeting>>(QList<ActiveMeeting>{m}); };
  make();
  ASSERT_EQ(home->activeMeetings().size(), 1);

  // First round: the user declines. The question must still have been put, with "1 person" in the
  // singular, but no end call may follow.
  host.confirmAnswer = false;
  run(home->endMeeting(m));
  EXPECT_FALSE(backend->calls.contains(QStringLiteral("end m-1")));
  EXPECT_EQ(host.confirmTexts.value(0),
            QStringLiteral("\"Weekly\" will close for everyone. 1 person will be disconnected, and the link will stop "
                           "working. This cannot be undone."));

  // A refresh is on its way (with the meeting still in it) when the end goes through.
  backend->holdNext = true;
  // The periodic refresh takes the hold, so the end call that follows is answered at once and
  // overtakes it.
  settle(MeetHomeState::kActiveRefreshMs);
  ASSERT_EQ(backend->held.size(), 1u);
  host.confirmAnswer = true;
  // Loads that start from here on find no meetings. The held one was given its function when it
  // began and keeps it.
  backend->active = [] { return MeetResult<QList<ActiveMeeting>>(QList<ActiveMeeting>{}); };
  run(home->endMeeting(m));
  EXPECT_TRUE(host.toasts.contains(QStringLiteral("Meeting ended.")));
  EXPECT_TRUE(home->activeMeetings().isEmpty());
  // The old answer (made now, with the meeting still listed) arrives last.
  backend->active = [m] { return MeetResult<QList<ActiveMeeting>>(QList<ActiveMeeting>{m}); };
  // The held refresh started before the end, so its list is out of date and must be dropped;
  // otherwise the ended meeting would come back as a row until the next refresh.
  backend->release(0);
  EXPECT_TRUE(home->activeMeetings().isEmpty());
  EXPECT_FALSE(home->endingMeetingId().has_value());
}

TEST_F(MeetHomeStateTest, RejoinStartsOnceAndOpensTheRunningMeeting) {
  const ActiveMeeting m = meeting(QStringLiteral("m-1"), 1);
  make();
  backend->holdNext = true;
  // The first call hangs on its host token when the second arrives. The second must see that a
  // rejoin is under way and do nothing, so one token request is recorded.
  run(home->rejoinMeeting(m));
  run(home->rejoinMeeting(m));
  EXPECT_EQ(backend->calls.count(QStringLiteral("hostToken m-1")), 1);
  backend->release(0);
  ASSERT_EQ(host.rooms.size(), 1);
  EXPECT_EQ(host.rooms[0].meetingId, QStringLiteral("m-1"));
  // The id stays set while the room is open, not just until the token has come, and is cleared
  // when the page closes.
  EXPECT_EQ(home->rejoiningMeetingId(), QStringLiteral("m-1"));
  host.closePage();
  EXPECT_FALSE(home->rejoiningMeetingId().has_value());
}

TEST_F(MeetHomeStateTest, AnOlderWaitingCountNeverReplacesANewerOne) {
  MeetLaunchRequest request;
  request.kind = MeetLaunchKind::start;
  request.externalReference = QStringLiteral("sched-1");
  request.meetType = QStringLiteral("scheduled");
  int answer = 0;
  // Captures the counter by reference, so the held load returns the value the counter has at its
  // release, not the one it had when the load began.
  backend->waiting = [&answer] { return MeetResult<QList<WaitingGuest>>(QList<WaitingGuest>(answer, WaitingGuest{})); };
  // Set before make(), because the load to be held is the one that the start of the home sends
  // off.
  backend->holdNext = true;
  make(true, {}, request);
  ASSERT_EQ(backend->held.size(), 1u);
  // The next tick's load answers first, with 3 people.
  answer = 3;
  settle(MeetHomeState::kWaitingRefreshMs);
  EXPECT_EQ(home->waitingAhead(), 3);
  answer = 1;
  // The older load now brings 1, but a newer one has already reported 3, so the result is ignored.
  // Answers count in the order of their requests, not of their arrival.
  backend->release(0);
  EXPECT_EQ(home->waitingAhead(), 3);
}

TEST_F(MeetHomeStateTest, HistoryIsLoadedOnlyOnRequestAndOnlyWithAContentFeature) {
  // Rejoining keeps no content, so with this feature alone the history is off and even a direct
  // request to load it must not reach the backend.
  make(true, {QStringLiteral("hostRejoin")});
  EXPECT_FALSE(home->historyEnabled());
  run(home->loadHistory());
  EXPECT_FALSE(backend->calls.contains(QStringLiteral("history")));
  make(true, {QStringLiteral("chat")});
  // With chat the history is available, but building the home must not load it; the request comes
  // only with loadHistory().
  EXPECT_FALSE(backend->calls.contains(QStringLiteral("history")));
  run(home->loadHistory());
  EXPECT_TRUE(backend->calls.contains(QStringLiteral("history")));
  EXPECT_TRUE(home->historyLoaded());
}

TEST(MeetHomeTexts, DateLinesCompareCalendarDays) {
  const QTimeZone berlin("Europe/Berlin");
  const QLocale c(QLocale::English, QLocale::UnitedKingdom);
  struct Case {
    const char* name;
    QDateTime now, at;
    QString dayPart;
  };
  const std::vector<Case> cases = {
      {"same day", QDateTime(QDate(2026, 6, 10), QTime(9, 0), berlin), QDateTime(QDate(2026, 6, 10), QTime(0, 5), berlin),
       QStringLiteral("Today")},
      {"day before, late", QDateTime(QDate(2026, 6, 10), QTime(9, 0), berlin), QDateTime(QDate(2026, 6, 9), QTime(23, 30), berlin),
       QStringLiteral("Yesterday")},
      // Just after the clocks went forward: 24 hours back is still the 28th, which is two
      // calendar days ago.
      {"across the spring change", QDateTime(QDate(2026, 3, 30), QTime(0, 30), berlin),
       QDateTime(QDate(2026, 3, 28), QTime(23, 45), berlin), c.toString(QDate(2026, 3, 28), QLocale::LongFormat)},
      // Late on the 25-hour day the clocks went back: 24 hours back is still today.
      {"across the autumn change", QDateTime(QDate(2026, 10, 25), QTime(23, 30), berlin),
       QDateTime(QDate(2026, 10, 24), QTime(20, 0), berlin), QStringLiteral("Yesterday")},
  };
  // Both times are handed over in UTC, so the function has to convert them to the given zone
  // before it compares days. In the first case 00:05 in Berlin is 22:05 UTC on 9 June: comparing
  // UTC dates would say "Yesterday" instead of "Today".
  for (const Case& k : cases) {
    MeetCollaborationHistoryEntry e;
    e.startedAt = k.at.toUTC();
    EXPECT_EQ(meetHistoryEntryDate(e, k.now.toUTC(), berlin, c),
              k.dayPart + QStringLiteral(" · ") + c.toString(k.at.time(), QLocale::ShortFormat))
        << k.name;
  }
  // Hours and minutes only, also where the locale's short format has seconds.
  MeetCollaborationHistoryEntry late;
  // The 42 seconds must disappear without rounding: the expected text is 08:05, with the leading
  // zero.
  late.startedAt = QDateTime(QDate(2026, 6, 10), QTime(8, 5, 42), berlin).toUTC();
  EXPECT_EQ(meetHistoryEntryDate(late, QDateTime(QDate(2026, 6, 10), QTime(9, 0), berlin).toUTC(), berlin, QLocale::c()),
            QStringLiteral("Today · 08:05"));
  // An entry without a start time gives an empty line, not a date made up from the current time.
  MeetCollaborationHistoryEntry none;
  EXPECT_EQ(meetHistoryEntryDate(none, QDateTime::currentDateTimeUtc(), berlin, c), QString());
}

TEST(MeetHomeTexts, ListLines) {
  MeetCollaborationHistoryEntry e;
  EXPECT_EQ(meetHistoryEntrySummary(e), QStringLiteral("No retained content"));
  // The parts appear in a fixed order, joined by dots, and kinds of content that are not present
  // leave no gap.
  e.hasRecordings = e.hasChat = e.hasReviews = true;
  EXPECT_EQ(meetHistoryEntrySummary(e), QStringLiteral("Recording · Chat · Reviews"));
  // With nobody inside, the line says when the room will close instead of giving a number; with
  // one participant it uses the singular and adds that the host is connected.
  ActiveMeeting m = meeting(QStringLiteral("abc-123"), 0);
  EXPECT_EQ(meetActiveMeetingDetail(m), QStringLiteral("abc-123 · Empty · closes ~5 min after everyone leaves"));
  m.participantCount = 1;
  m.hostPresent = true;
  EXPECT_EQ(meetActiveMeetingDetail(m), QStringLiteral("abc-123 · 1 participant · host connected"));
  m.participantCount = 0;
  // Without a title the confirmation quotes the id, and with no participants it leaves out the
  // sentence about people being disconnected.
  m.title.clear();
  EXPECT_EQ(MeetHomeState::endConfirmationText(m),
            QStringLiteral("\"abc-123\" will close and its link will stop working. This cannot be undone."));
}

}  // namespace

namespace {

// The history page's board: elements whose colour or points are not numbers are left out whole;
// the rest keep their order, and text at the right edge still draws (its width is not negative).
TEST(MeetHistoryBoard, ElementsWithANonNumberColourOrPointAreLeftOutWhole) {
  using namespace tesmo::meet;
  // Three elements have one bad value each: b a coordinate given as a string, c a colour given as
  // a word, e a null coordinate. A missing colour is no reason to drop an element, as d and f
  // show, and neither is a point outside the board, such as the 1.4 of d.
  const QByteArray stored = R"({"elements": {
    "a": {"id": "a", "kind": "pen", "points": [[0.1, 0.1], [0.2, 0.2]], "color": 4280431339, "width": 4},
    "b": {"id": "b", "kind": "pen", "points": [[0.1, 0.3], ["0.2", 0.4]], "width": 4},
    "c": {"id": "c", "kind": "rectangle", "points": [[0.3, 0.3], [0.5, 0.5]], "color": "red"},
    "d": {"id": "d", "kind": "text", "points": [[1.4, 0.5]], "text": "past the edge"},
    "e": {"id": "e", "kind": "pen", "points": [[0.6, 0.6], [0.7, null]]},
    "f": {"id": "f", "kind": "arrow", "points": [[0.6, 0.1], [0.9, 0.2]]}
  }})";
  const MeetBoardDocument document = meetHistoryBoardDocument(MeetBoardDocument::fromJsonText(stored));
  QStringList ids;
  for (const auto& element : document.elements()) ids << element.id();
  // Checks the order as well as the choice: whole elements go, so b does not survive as a stroke
  // with a single point, and the others do not change places.
  EXPECT_EQ(ids, (QStringList{"a", "d", "f"}));
  // Drawn as the page draws it: the text beyond the right edge is laid out at a positive width.
  QImage image(400, 200, QImage::Format_ARGB32);
  // A new QImage has undefined contents, so it is filled first; otherwise the comparison with
  // white below would mean nothing.
  image.fill(Qt::white);
  QPainter painter(&image);
  MeetBoardDocumentPainter board;
  board.elements = document.elements();
  board.version = document.revision();
  // The text of d starts at 1.4 * 400 = 560, to the right of a picture 400 wide. Painting has to
  // cope with that and still draw the rest.
  board.paint(painter, QSizeF(image.size()));
  // The painter is closed before the pixel is read, so that the drawing is complete in the image.
  painter.end();
  // The stroke of a runs from (40, 20) to (80, 40) in pixels; the point tested, (60, 30), is its
  // middle.
  EXPECT_NE(image.pixel(int(0.15 * 400), int(0.15 * 200)), QColor(Qt::white).rgb()) << "the kept pen stroke is drawn";
  // A document without such elements comes back as it was.
  const MeetBoardDocument clean = MeetBoardDocument::fromJsonText(
      R"({"elements": {"a": {"id": "a", "kind": "pen", "points": [[0.1, 0.1], [0.2, 0.2]]}}})");
  // Compared as JSON text, so that a lost field or a changed order would show as well as a missing
  // element.
  EXPECT_EQ(meetHistoryBoardDocument(clean).toJsonText(), clean.toJsonText());
}

}  // namespace
