// Transfer, conference and parking against the tenant simulator: the conference requests the
// exchange receives, in order and to the byte; the team directory's pages, search and 5 s
// refresh; the add-participant sheet's three ways into a conference; and, through the running
// root on a real call, the call view's transfer and conference sheets and the park slots.
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/services/conference_service.h"
#include "tesmo_desktop/features/call/services/team_directory_client.h"
#include "tesmo_desktop/features/call/widgets/add_participant_sheet.h"
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"
#include "tesmo_desktop/features/call/widgets/transfer_sheet.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/realtime/sim_socket.h"
#include "tests/support/root_fixture.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;
using testenv::Sim;
using testenv::SimSocket;

// The conference requests the exchange received, in order: "METHOD path?query body".
QStringList conferenceRequests() {
  // The query is joined straight onto the path, so it has to bring its own "?". A GET has an empty
  // body, which would leave a blank at the end; trimming drops it, so the expected strings can be
  // written without it.
  QStringList out;
  for (const QJsonValue& v : Sim::requests()) {
    const QJsonObject r = v.toObject();
    const QString path = r.value(QStringLiteral("path")).toString();
    if (!path.startsWith(QStringLiteral("/desktop/conference"))) continue;
    out << (r.value(QStringLiteral("method")).toString() + QLatin1Char(' ') + path + r.value(QStringLiteral("query")).toString() +
            QLatin1Char(' ') + r.value(QStringLiteral("body")).toString())
               .trimmed();
  }
  return out;
}

// Requests come back in the order they were received and without bodies. The tests clear the
// simulator's record before the step they check, so the list can be compared whole: an extra or
// doubled request fails the comparison just as a missing one does.
QStringList directoryQueries() {
  QStringList out;
  for (const QJsonValue& v : Sim::requests()) {
    const QJsonObject r = v.toObject();
    if (!r.value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/desktop/contacts/"))) continue;
    out << r.value(QStringLiteral("path")).toString() + r.value(QStringLiteral("query")).toString();
  }
  return out;
}

// The scripted answer is used up by one request (count 1). Later requests to the same path get the
// simulator's usual answer, which is what the retry steps in the tests below rely on. A delay
// holds the answer back in real time, whatever a test's manual clock says.
void answerOnce(const QString& path, int status, const QJsonValue& body, int delayMs = 0) {
  Sim::answer({{QStringLiteral("path"), path},
               {QStringLiteral("status"), status},
               {QStringLiteral("body"), body},
               {QStringLiteral("count"), 1},
               {QStringLiteral("delayMs"), delayMs}});
}

// The directory as the sheets fetch it, counting the answers that came back.
QCoro::Task<std::optional<TeamPage>> countedFetch(QString host, int* answered, int page, QString search) {
  // This is a coroutine that outlives the call that started it, so host and search are taken by
  // value and the client lives in its frame across the await. The counter is only pointed to and
  // must outlive every fetch still under way.
  const TeamDirectoryClient client(host);
  std::optional<TeamPage> answer = co_await client.fetchTeam(page, search);
  // Counts each answer that came back, an empty optional included, and does so before the page is
  // handed to the awaiting model. A test that waits on the counter therefore lets pending events
  // run before it looks at the model.
  ++*answered;
  co_return answer;
}

// With TESMO_CALL_SHOTS set (a folder), the window is saved there for a person to look at.
void snapshot(QWidget* window, const QString& name) {
  // With the variable unset or empty nothing is processed or saved, so an ordinary run is not
  // affected by the snapshot calls.
  const QString dir = qEnvironmentVariable("TESMO_CALL_SHOTS");
  if (dir.isEmpty()) return;
  // Lets posted layout and paint work settle, including work that one pass queues for the next,
  // before the window is grabbed.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The tests compare exact request lists and fixed ids such as conf-1, so each one starts from
// cleared stores and a reset simulator. Signing in comes last, on top of that clean state.
class TransferSim : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
  }
};

// ---------------------------------------------------------------------------------------
// Conference service
// ---------------------------------------------------------------------------------------

TEST_F(TransferSim, ConferenceRequestsReachTheExchangeExactlyAndInOrder) {
  const ConferenceService conference(testenv::simHost());
  const auto created = testenv::run(conference.initiate3Way(QStringLiteral("1001"), QStringLiteral("2001")));
  ASSERT_TRUE(created);
  // A three-way conference has an id but no room extension; the extension appears once the
  // conference is escalated.
  EXPECT_EQ(*created, (ConferenceCreateResponse{QStringLiteral("conf-1"), std::nullopt}));
  // The invited party rings at the first look and is connected at the next.
  const auto first = testenv::run(conference.getParticipants(QStringLiteral("conf-1")));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2);
  EXPECT_TRUE(first->at(0).isInitiator);
  EXPECT_EQ(first->at(1).extension, QStringLiteral("2001"));
  EXPECT_EQ(first->at(1).status, ConferenceParticipantStatus::ringing);
  const auto second = testenv::run(conference.getParticipants(QStringLiteral("conf-1")));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at(1).status, ConferenceParticipantStatus::connected);
  // Escalation keeps the conference id and adds the room's extension, 8001. Inviting then
  // addresses the room by that extension, while kicking still goes by the conference id.
  const auto room = testenv::run(conference.escalateToRoom(QStringLiteral("conf-1"), QStringLiteral("1001")));
  ASSERT_TRUE(room);
  EXPECT_EQ(*room, (ConferenceCreateResponse{QStringLiteral("conf-1"), QStringLiteral("8001")}));
  EXPECT_TRUE(testenv::run(conference.inviteToRoom(QStringLiteral("8001"), QStringLiteral("2002"))));
  // A missing uuid does not stop the request: it goes out with "uuid":null, as the list below
  // shows, and the refusal comes back as false.
  EXPECT_FALSE(testenv::run(conference.kickParticipant(QStringLiteral("conf-1"), std::nullopt)));
  EXPECT_TRUE(testenv::run(conference.kickParticipant(QStringLiteral("conf-1"), second->at(1).uuid)));
  // An id that holds query syntax is one percent-encoded value.
  EXPECT_FALSE(testenv::run(conference.getParticipants(QStringLiteral("a b&c=d+e"))));

  // The uuid is handed out by the simulator, so the expected kick request is built from the answer
  // and not from a fixed string.
  const QString kicked = *second->at(1).uuid;
  // QJsonObject keeps its keys sorted, which makes the bodies predictable to the byte. In the last
  // request the space becomes %20, "&" %26, "=" %3D and "+" %2B; left bare, "&" would start a new
  // parameter and "+" could be read as a space.
  EXPECT_EQ(conferenceRequests(),
            (QStringList{
                R"(POST /desktop/conferenceInitiate {"extension":"1001","target":"2001"})",
                R"(GET /desktop/conferenceParticipants?conference_id=conf-1)",
                R"(GET /desktop/conferenceParticipants?conference_id=conf-1)",
                R"(POST /desktop/conferenceEscalate {"conference_id":"conf-1","extension":"1001"})",
                R"(POST /desktop/conferenceInvite {"conference_extension":"8001","target":"2002"})",
                R"(POST /desktop/conferenceKick {"conference_id":"conf-1","uuid":null})",
                QStringLiteral(R"(POST /desktop/conferenceKick {"conference_id":"conf-1","uuid":"%1"})").arg(kicked),
                R"(GET /desktop/conferenceParticipants?conference_id=a%20b%26c%3Dd%2Be)",
            }));
}

TEST_F(TransferSim, AnswersCountAsSuccessOnlyWith200Or302AndResultSuccess) {
  const ConferenceService conference(testenv::simHost());
  const QString initiate = QStringLiteral("/desktop/conferenceInitiate");
  // Redirects are never followed: a 302 whose body says success is a success.
  answerOnce(initiate, 302, QJsonObject{{"result", "success"}, {"conference_id", "c302"}, {"conference_extension", 8100}});
  // The extension arrives as the JSON number 8100 and is read as the string "8100".
  EXPECT_EQ(testenv::run(conference.initiate3Way("1001", "2001")), (ConferenceCreateResponse{"c302", QStringLiteral("8100")}));
  answerOnce(QStringLiteral("/desktop/conferenceInvite"), 302, QJsonObject{{"result", "success"}});
  EXPECT_TRUE(testenv::run(conference.inviteToRoom("8100", "2002")));

  // One refused answer to the initiate request: the status and body sent back, and the log line
  // the service must write for it.
  struct Row {
    int status;
    QJsonValue body;
    QString logged;
  };
  // Each row fails at a different check. The first has a good status but an error result, and its
  // message reaches the log; the next two are refused for their status although the body says
  // success; the last cannot be parsed as JSON at all.
  const Row rows[] = {
      {200, QJsonObject{{"result", "error"}, {"message", "Target busy"}}, "ConferenceService: Error initiating conference: Target busy"},
      {500, QJsonObject{{"result", "success"}}, "ConferenceService: Failed to initiate conference. Status: 500"},
      {201, QJsonObject{{"result", "success"}}, "ConferenceService: Failed to initiate conference. Status: 201"},
      {200, QStringLiteral("<html>"), "ConferenceService: Exception in initiate3Way: the answer is not JSON"},
  };
  // The log capture is created anew for each row, so a line logged for an earlier row cannot
  // satisfy a later one.
  for (const Row& r : rows) {
    testenv::LogCapture logs;
    answerOnce(initiate, r.status, r.body);
    EXPECT_FALSE(testenv::run(conference.initiate3Way("1001", "2001"))) << r.status;
    EXPECT_FALSE(logs.linesContainingAny({r.logged}).isEmpty()) << r.logged;
  }
  // An array in place of an object holds no result, so it counts as a failure even with status
  // 200.
  answerOnce(QStringLiteral("/desktop/conferenceInvite"), 200, QJsonArray{});
  EXPECT_FALSE(testenv::run(conference.inviteToRoom("8100", "2002")));
  // A participants value that is not a list fails the whole answer. The caller gets no list, which
  // differs from an empty one.
  answerOnce(QStringLiteral("/desktop/conferenceParticipants"), 200, QJsonObject{{"result", "success"}, {"participants", "none"}});
  EXPECT_FALSE(testenv::run(conference.getParticipants("c302")));
  answerOnce(QStringLiteral("/desktop/conferenceEscalate"), 200, QJsonObject{{"result", "failed"}});
  EXPECT_FALSE(testenv::run(conference.escalateToRoom("c302", "1001")));
}

// ---------------------------------------------------------------------------------------
// Team directory
// ---------------------------------------------------------------------------------------

TEST_F(TransferSim, PagesLoadNearTheEndAndTheRefreshKeepsThemAndTheirPlace) {
  // Time for the model moves only through advance(), so the 5 s refresh cannot fire while the test
  // waits for real network answers.
  testenv::ManualScheduler clock;
  int answered = 0;
  const QString host = testenv::simHost();
  // The lambda holds a reference to the counter and the model a pointer to the clock, so both are
  // declared before the model and outlive it.
  TransferDirectoryModel model([host, &answered](int page, QString search) { return countedFetch(host, &answered, page, search); },
                           &clock);
  Sim::clearRequests();
  model.start();
  ASSERT_TRUE(testenv::waitUntil([&] { return !model.loading(); }));
  // The directory has 45 colleagues in pages of 20, so the pages bring 20, 20 and 5 rows.
  EXPECT_EQ(model.members().size(), 20);
  EXPECT_EQ(model.total(), 45);
  // Not yet near the end: nothing loads.
  model.onScrolled(500, 1000);
  EXPECT_FALSE(model.loadingMore());
  // At 500 of 1000 nothing was asked for, at 800 of 1000 the next page is. The trigger point lies
  // somewhere between; the test does not pin it more closely.
  model.onScrolled(800, 1000);
  EXPECT_TRUE(model.loadingMore());
  EXPECT_EQ(model.rowCount(), 21);  // the trailing loader row
  ASSERT_TRUE(testenv::waitUntil([&] { return !model.loadingMore(); }));
  EXPECT_EQ(model.members().size(), 40);
  EXPECT_EQ(model.page(), 2);
  EXPECT_EQ(directoryQueries(), (QStringList{"/desktop/contacts/1?type=team", "/desktop/contacts/2?type=team"}));

  // A colleague's presence changes; the 5 s refresh reads both loaded pages again and
  // updates the rows where they are.
  Sim::call("POST", QStringLiteral("/__sim/team/status"), {{"phone", "2030"}, {"status2", "On Call"}});
  // Cleared after the status change, so that the list checked below holds the refresh's own
  // requests.
  Sim::clearRequests();
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  // The refresh is followed by counting answers: two pages are loaded, so two more answers mean
  // that it has read them all.
  const int before = answered;
  clock.advance(TransferDirectoryModel::kRefreshMs);
  ASSERT_TRUE(testenv::waitUntil([&] { return answered == before + 2; }));
  // The counter rises before the model receives the page, so the model is given a turn of the
  // event loop to apply the last answer.
  QCoreApplication::processEvents();
  EXPECT_EQ(directoryQueries(), (QStringList{"/desktop/contacts/1?type=team", "/desktop/contacts/2?type=team"}));
  EXPECT_EQ(model.members().size(), 40);
  EXPECT_EQ(model.page(), 2);
  // The simulator's numbers start at 2001 in row 0, so 2030 sits in row 29. That row belongs to
  // the second page, which proves the refresh updates more than the first one.
  EXPECT_TRUE(model.members().at(29).isOnCall());
  EXPECT_EQ(resets.count(), 0);  // rows changed in place: the list keeps its scroll position
  // A page that does not come is asked for again at the next scroll, not skipped.
  answerOnce(QStringLiteral("/desktop/contacts/3"), 500, QJsonObject{{"result", "error"}});
  // This request meets the scripted 500. The page number must stay at 2, because the next scroll
  // asks for the page after it; had it moved to 3, the last five colleagues would be skipped.
  model.onScrolled(1000, 1000);
  ASSERT_TRUE(testenv::waitUntil([&] { return !model.loadingMore(); }));
  EXPECT_EQ(model.members().size(), 40);
  EXPECT_EQ(model.page(), 2);
  // The last page, then nothing more.
  model.onScrolled(1000, 1000);
  ASSERT_TRUE(testenv::waitUntil([&] { return !model.loadingMore(); }));
  EXPECT_EQ(model.members().size(), 45);
  Sim::clearRequests();
  // All 45 rows are loaded and the total is 45, so scrolling to the very end starts no request.
  model.onScrolled(1000, 1000);
  EXPECT_FALSE(model.loadingMore());
  EXPECT_TRUE(directoryQueries().isEmpty());
}

TEST_F(TransferSim, ASearchLoadsOnce500MsAfterTheLastKeyAndALateOlderAnswerIsDropped) {
  testenv::ManualScheduler clock;
  int answered = 0;
  const QString host = testenv::simHost();
  TransferDirectoryModel model([host, &answered](int page, QString search) { return countedFetch(host, &answered, page, search); },
                           &clock);
  model.start();
  // The first load is answer number 1. The later waits in this test count on from it: 2 for
  // "2002", 3 for the late "Adam", 4 for the cleared field.
  ASSERT_TRUE(testenv::waitUntil([&] { return answered == 1; }));
  Sim::clearRequests();
  // "Ad" then "Adam": one request, for "Adam", 500 ms after the last change.
  model.setSearchText(QStringLiteral("Ad"));
  clock.advance(300);
  model.setSearchText(QStringLiteral("Adam"));
  // Now 799 ms have passed since "Ad" and 499 ms since "Adam". An empty list shows both that the
  // wait for "Ad" was dropped and that the one for "Adam" has not run out.
  clock.advance(499);
  EXPECT_TRUE(directoryQueries().isEmpty());
  // The exchange is slow with this one and answers with what it found earlier.
  answerOnce(QStringLiteral("/desktop/contacts/1"), 200,
             QJsonObject{{"result", "success"},
                         {"count", 1},
                         {"content", QJsonArray{QJsonObject{{"firstname", "Stale"}, {"lastname", "Row"}, {"phone", "2999"}}}}},
             800);
  // This is the 500th millisecond after "Adam", so the search is due now.
  clock.advance(1);
  // The request must have reached the simulator before the user types on. Otherwise the one
  // delayed answer might be used up by the next search and not by "Adam".
  ASSERT_TRUE(testenv::waitUntil([&] { return directoryQueries().size() == 1; }));
  EXPECT_EQ(directoryQueries(), QStringList{"/desktop/contacts/1?type=team&search=Adam"});
  // Meanwhile the user typed on: this answer comes first.
  model.setSearchText(QStringLiteral("2002"));
  clock.advance(TransferDirectoryModel::kSearchDebounceMs);
  // The answer to "Adam" is held back for 800 ms of real time, so the second answer to arrive is
  // the one for "2002".
  ASSERT_TRUE(testenv::waitUntil([&] { return answered == 2; }));
  ASSERT_EQ(model.members().size(), 1);
  EXPECT_EQ(model.members().at(0).fullName(), QStringLiteral("Beth Nash"));
  // The older fetch is still open here, yet the model is no longer loading: the state follows the
  // newest search alone.
  EXPECT_FALSE(model.loading());
  // The older answer arrives late and changes nothing.
  ASSERT_TRUE(testenv::waitUntil([&] { return answered == 3; }, 5s));
  // Gives the model its chance to apply the late answer, so that the checks below would notice if
  // it did.
  QCoreApplication::processEvents();
  ASSERT_EQ(model.members().size(), 1);
  EXPECT_EQ(model.members().at(0).fullName(), QStringLiteral("Beth Nash"));
  // The late answer also carries a count of 1, so the name above is what tells the two answers
  // apart.
  EXPECT_EQ(model.total(), 1);
  // Clearing the field reloads at once, without the 500 ms.
  model.setSearchText(QString());
  // The manual clock is not advanced after the field is cleared, so an answer can arrive only if
  // the reload did not wait for the debounce.
  ASSERT_TRUE(testenv::waitUntil([&] { return answered == 4; }));
  EXPECT_EQ(model.members().size(), 20);
  EXPECT_EQ(directoryQueries().last(), QStringLiteral("/desktop/contacts/1?type=team"));
}

// ---------------------------------------------------------------------------------------
// Through the running root
// ---------------------------------------------------------------------------------------

class TransferRootSim : public testenv::RootFixture {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    window.resize(920, 660);
    // A fatal assertion inside launch() would leave only launch(); the wrapper makes it end SetUp
    // as well.
    ASSERT_NO_FATAL_FAILURE(launch());
    // Installed before signing in, so that the factory is in place by the time the first call can
    // arrive.
    sip()->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
    testenv::signInByLink(*app, QStringLiteral("tok-transfer-1"));
    // Both channels have to be up: calls and transfers go over SIP, parking over the socket.
    // Waiting for one of them would leave the other still connecting when a test begins.
    ASSERT_TRUE(testenv::waitUntil(
        [&] { return sip()->status() == AppConnectionStatus::online && app->services().socket->isConnected(); }, 20s));
    ASSERT_EQ(sip()->extension(), QStringLiteral("1001"));
  }
  // Bob is stopped while the root still stands. The base class's TearDown has to be called by hand
  // because this override replaces it.
  void TearDown() override {
    bob.stop();
    RootFixture::TearDown();
  }
  // Returns null when the top of the navigator is not the shell, and also when the shell's call
  // screens are all hidden, so it can be polled from before the call arrives.
  static CallScreen* visibleCallScreen() {
    auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
    if (!shell) return nullptr;
    for (CallScreen* screen : shell->findChildren<CallScreen*>())
      if (screen->isVisible()) return screen;
    return nullptr;
  }
  // Bob calls alice and she answers in the call view.
  CallScreen* answeredCall() {
    // Every step has its own time limit and gives null when it fails, so each test must check the
    // result before using the screen. The last wait matters because the click on Answer returns
    // before the call is established.
    if (!bob.start() || !bob.dial(QStringLiteral("1001"))) return nullptr;
    if (!testenv::waitUntil([&] { return visibleCallScreen() != nullptr; }, 8s)) return nullptr;
    CallScreen* screen = visibleCallScreen();
    if (!testenv::waitUntil([&] { return screen->answerButton()->isVisible(); }, 5s)) return nullptr;
    QTest::mouseClick(screen->answerButton(), Qt::LeftButton);
    if (!testenv::waitUntil([&] { return sip()->currentCall() && sip()->currentCall()->isEstablished(); }, 8s)) return nullptr;
    return screen;
  }
  // Opens the More sheet and clicks one of its buttons.
  static void fromMore(CallScreen* screen, CallActionButton* CallMoreSheet::*button) {
    // The pointer to member picks which button of the sheet to press, so one helper serves both
    // transfer and conference. The helper returns void because a fatal gtest assertion may only be
    // used in such a function.
    QTest::mouseClick(screen->moreButton(), Qt::LeftButton);
    ASSERT_NE(screen->moreSheet(), nullptr);
    QTest::mouseClick(screen->moreSheet()->*button, Qt::LeftButton);
  }
  // Clicks a row's action button in a sheet's directory.
  static void clickAction(TeamPickSheet* sheet, int row, TeamMemberDelegate::Action action) {
    // The action buttons are painted by the delegate and are not widgets of their own, so their
    // place is worked out from the row's rectangle. That rectangle is in viewport coordinates,
    // which is why the click goes to the viewport and not to the list. The row must already be
    // loaded.
    QListView* list = sheet->list();
    const QRect rect = sheet->delegate()->actionRect(list->visualRect(sheet->model()->index(row)), action);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }
  static void type(QWidget* target, const QString& digits) {
    for (const QChar c : digits) QTest::keyClick(target, c.toLatin1());
  }
  // A sheet opened by hand over the window, for the add-participant rules.
  AddParticipantSheet* addSheet(std::optional<ConferenceState> state, std::optional<ConferenceCreateResponse>* added) {
    // Without a state the sheet starts a three-way conference; with one it works on the conference
    // given. The callback writes through the pointer, so the optional behind it must outlive the
    // sheet.
    auto* sheet = new AddParticipantSheet(sip(), app->services().audio, false, ConferenceService(sip()->domain()), state,
                                          [added](const ConferenceCreateResponse& r) { *added = r; }, {}, nullptr,
                                          MainApp::frame());
    sheet->openOver(&window);
    return sheet;
  }

  testenv::SipFarParty bob;
};

TEST_F(TransferRootSim, TheCallViewParksTransfersAndBringsInAParticipant) {
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->moreButton()->isVisible(); }));
  fromMore(screen, &CallMoreSheet::transferButton);
  // A closed sheet may be deleted while the test still refers to it. QPointer then turns null,
  // which is why the later checks accept either a null pointer or a closed sheet.
  QPointer<TransferSheet> sheet = screen->transferSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return sheet->isVisible() && sheet->model()->members().size() == 20; }));
  EXPECT_TRUE(sheet->list()->isVisible());

  // Park on P2: the exchange holds the caller there and every client hears so.
  CallParkingPanel* parking = sheet->parkingPanel();
  ASSERT_TRUE(parking->slotButton(2)->isInteractive());
  QTest::mouseClick(parking->slotButton(2), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return parking->slotButton(2)->occupied(); }));
  const QJsonArray parks = SimSocket::emitsOf(QStringLiteral("park"));
  ASSERT_EQ(parks.size(), 1);
  // The id is the caller's extension, Bob's 1002 and not Alice's 1001, and the slot number travels
  // as a string.
  EXPECT_EQ(parks.at(0)["args"][0].toObject(), (QJsonObject{{"id", "1002"}, {"slot", "2"}}));
  snapshot(&window, QStringLiteral("transfer-sheet-parked"));
  // While this call is current the parked one cannot be fetched back.
  EXPECT_FALSE(parking->slotButton(2)->isInteractive());
  EXPECT_TRUE(sheet->isVisible());  // parking leaves the sheet open

  // Dial mode: the buttons wait for a number; Ctrl+V keeps the pasted number's "+".
  QTest::mouseClick(sheet->modeButton(), Qt::LeftButton);
  ASSERT_TRUE(sheet->dialMode());
  EXPECT_FALSE(sheet->dialBlindButton()->isEnabled());
  QGuiApplication::clipboard()->setText(QStringLiteral("+1 (555) 010-0"));
  QTest::keyClick(sheet->dialPage(), Qt::Key_V, Qt::ControlModifier);
  // The blanks, brackets and dash are dropped and the leading "+" stays.
  EXPECT_EQ(sheet->dialledNumber(), QStringLiteral("+15550100"));
  snapshot(&window, QStringLiteral("transfer-sheet-dialpad"));
  // Backspace takes off the last digit, leaving +1555010, and the typed 7 makes it +15550107.
  QTest::keyClick(sheet->dialPage(), Qt::Key_Backspace);
  type(sheet->dialPage(), QStringLiteral("7"));
  EXPECT_EQ(sheet->dialledNumber(), QStringLiteral("+15550107"));
  EXPECT_TRUE(sheet->dialBlindButton()->isEnabled());
  // The close button leaves the call as it is.
  sheet->findChild<QToolButton*>(QStringLiteral("closeSheet"))->click();
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->transferSheet() == nullptr || !screen->transferSheet()->isVisible(); }));
  EXPECT_TRUE(sip()->hasCurrentCall());

  // Conference: a colleague who is free is brought in as a three-way conference.
  Sim::clearRequests();
  fromMore(screen, &CallMoreSheet::conferenceButton);
  QPointer<AddParticipantSheet> add = screen->addParticipantSheet();
  ASSERT_NE(add, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return add->model()->members().size() == 20; }));
  snapshot(&window, QStringLiteral("add-participant-sheet"));
  // Checks the ground for the click that follows: row 3 really is a colleague on a call. Otherwise
  // the click on that row would prove nothing.
  ASSERT_EQ(add->model()->members().at(3).phone, QStringLiteral("2004"));
  ASSERT_TRUE(add->model()->members().at(3).isOnCall());
  clickAction(add, 3, TeamMemberDelegate::Action::add);  // on a call: not selectable
  clickAction(add, 0, TeamMemberDelegate::Action::add);
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->conferenceState().has_value(); }));
  EXPECT_EQ(sip()->conferenceState()->conferenceId, QStringLiteral("conf-1"));
  // The single request, for 2001, also shows that the click on the busy colleague in row 3 sent
  // nothing.
  EXPECT_EQ(conferenceRequests(), QStringList{R"(POST /desktop/conferenceInitiate {"extension":"1001","target":"2001"})"});
  EXPECT_TRUE(testenv::waitUntil([&] { return !add || add->isClosed(); }));

  // After the call, the parked call is fetched back from its slot.
  bob.hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 8s));
  // A panel built now shows slot 2 as occupied from the start, because the slots' state is kept by
  // the shared socket service and not by the panel that parked the call.
  CallParkingPanel panel(app->services().socket, QString(), [this] { return sip()->hasCurrentCall(); });
  ASSERT_TRUE(panel.slotButton(2)->occupied());
  ASSERT_TRUE(panel.slotButton(2)->isInteractive());
  EXPECT_FALSE(panel.slotButton(1)->isInteractive());  // nothing to park
  QTest::mouseClick(panel.slotButton(2), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return !panel.slotButton(2)->occupied(); }));
  const QJsonArray retrieves = SimSocket::emitsOf(QStringLiteral("parkTransfer"));
  ASSERT_EQ(retrieves.size(), 1);
  // Fetching back sends the bare slot number as a string, unlike parking, which sends an object.
  EXPECT_EQ(retrieves.at(0)["args"][0].toString(), QStringLiteral("2"));
}

TEST_F(TransferRootSim, ABlindTransferFromTheDialPadClosesTheSheetAndReferencesTheNumber) {
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);
  fromMore(screen, &CallMoreSheet::transferButton);
  QPointer<TransferSheet> sheet = screen->transferSheet();
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->modeButton(), Qt::LeftButton);
  // Both buttons wait for a number; Backspace on no number does nothing; a held key enters once.
  EXPECT_FALSE(sheet->dialAttendedButton()->isEnabled());
  QTest::keyClick(sheet->dialPage(), Qt::Key_Backspace);
  EXPECT_TRUE(sheet->dialledNumber().isEmpty());
  type(sheet->dialPage(), QStringLiteral("20"));
  // The last argument marks the event as an auto-repeat, which is how a held key arrives. The
  // number grows from "20" to "200" by the click on the pad and to "2003" by the typed 3; had the
  // repeat counted, it would read "20003".
  QKeyEvent held(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, QStringLiteral("0"), true);
  QCoreApplication::sendEvent(sheet->dialPage(), &held);
  QTest::mouseClick(sheet->dialpad()->key(QStringLiteral("0")), Qt::LeftButton, {}, QPoint(32, 32));
  type(sheet->dialPage(), QStringLiteral("3"));
  EXPECT_EQ(sheet->dialledNumber(), QStringLiteral("2003"));
  QTest::mouseClick(sheet->dialBlindButton(), Qt::LeftButton);
  // Checked without waiting: the sheet closes on the click itself and does not stay open until the
  // transfer has reached the other side.
  EXPECT_TRUE(!sheet || sheet->isClosed());
  ASSERT_TRUE(testenv::waitUntil([&] { return !bob.referTargets.isEmpty(); }, 8s));
  // Only the user part and the "@" are compared, which leaves the host that follows open.
  EXPECT_TRUE(bob.referTargets.first().contains(QStringLiteral("sip:2003@"))) << bob.referTargets.first();
}

TEST_F(TransferRootSim, WithTheChannelDownAnAttendedTransferSaysSoAfterTheSheetClosed) {
  CallScreen* screen = answeredCall();
  ASSERT_NE(screen, nullptr);
  // The real-time channel drops and the exchange refuses it for now.
  SimSocket::reject(QStringLiteral("maintenance"), QJsonValue());
  // The refusal is set up before the drop, so that a client reconnecting at once is turned away
  // too.
  SimSocket::disconnectAll();
  ASSERT_TRUE(testenv::waitUntil([&] { return !app->services().socket->isConnected(); }));
  fromMore(screen, &CallMoreSheet::transferButton);
  QPointer<TransferSheet> sheet = screen->transferSheet();
  ASSERT_NE(sheet, nullptr);
  // The directory is read by web requests and not over the real-time channel, so it still fills
  // while the channel is down.
  ASSERT_TRUE(testenv::waitUntil([&] { return sheet->model()->members().size() == 20; }));
  snapshot(&window, QStringLiteral("transfer-sheet"));
  // No slot can park while the channel is down.
  for (int n = 1; n <= 5; ++n) EXPECT_FALSE(sheet->parkingPanel()->slotButton(n)->isInteractive()) << n;
  auto* snack = window.findChild<SnackBarHost*>();
  ASSERT_NE(snack, nullptr);
  // The spy is attached before the click, so a message shown while the sheet is closing is counted
  // as well.
  QSignalSpy shown(snack, &SnackBarHost::shown);
  clickAction(sheet, 0, TeamMemberDelegate::Action::attended);
  ASSERT_TRUE(testenv::waitUntil([&] { return !sheet || sheet->isClosed(); }));
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown.at(0).at(0).toString(), QStringLiteral("Not connected to the call server. Try again in a moment."));
  // The failed transfer leaves the call itself untouched.
  EXPECT_TRUE(sip()->hasCurrentCall());
  SimSocket::acceptAgain();
}

TEST_F(TransferRootSim, AddingGrowsAConferenceIntoARoomAndAFailedInviteIsShown) {
  // A three-way conference of three listed parties.
  const ConferenceService conference(sip()->domain());
  // The conference is created at the simulator first, so that the conf-1 set in the client below
  // is one the exchange knows and can escalate.
  ASSERT_TRUE(testenv::run(conference.initiate3Way("1001", "2001")));
  const QList<ConferenceParticipant> three{{"1001", "Alice"}, {"1002", "Bob"}, {"2001", "Adam"}};
  sip()->enterConferenceMode(QStringLiteral("conf-1"), three);
  Sim::clearRequests();

  // The invitation into the new room fails: the call stays in the room and the sheet says so.
  answerOnce(QStringLiteral("/desktop/conferenceInvite"), 200, QJsonObject{{"result", "error"}, {"message", "Unreachable"}});
  std::optional<ConferenceCreateResponse> added;
  // The state lists three parties and no room, so adding a fourth takes two requests: escalate to
  // a room, then invite into it. The refusal scripted above meets the second of them.
  QPointer<AddParticipantSheet> sheet = addSheet(sip()->conferenceState(), &added);
  QTest::mouseClick(sheet->modeButton(), Qt::LeftButton);
  type(sheet->dialPage(), QStringLiteral("2003"));
  EXPECT_EQ(sheet->dialledNumber(), QStringLiteral("2003"));
  QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
  // The sheet is already adding when the click returns, before any answer; this is what makes the
  // second tap below harmless.
  EXPECT_TRUE(sheet->adding());
  EXPECT_EQ(sheet->addButton()->text(), QStringLiteral("Adding..."));
  QTest::mouseClick(sheet->addButton(), Qt::LeftButton);  // a second tap while adding does nothing
  ASSERT_TRUE(testenv::waitUntil([&] { return !sheet->adding(); }));
  EXPECT_FALSE(added);
  EXPECT_FALSE(sheet->isClosed());
  EXPECT_FALSE(sheet->errorText().isEmpty());
  ASSERT_TRUE(sip()->conferenceState());
  // The escalation is recorded even though the invitation after it failed. Without that the next
  // try would escalate the same conference again.
  EXPECT_TRUE(sip()->conferenceState()->isEscalated);
  EXPECT_EQ(sip()->conferenceState()->conferenceExtension, QStringLiteral("8001"));

  // Trying again only invites: the call is in the room already.
  QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return added.has_value(); }));
  EXPECT_EQ(*added, (ConferenceCreateResponse{"conf-1", QStringLiteral("8001")}));
  EXPECT_TRUE(!sheet || sheet->isClosed());
  // One escalation and two invitations: the refused one and the one that worked. The tap made
  // while the sheet was adding left no request.
  EXPECT_EQ(conferenceRequests(), (QStringList{
                                      R"(POST /desktop/conferenceEscalate {"conference_id":"conf-1","extension":"1001"})",
                                      R"(POST /desktop/conferenceInvite {"conference_extension":"8001","target":"2003"})",
                                      R"(POST /desktop/conferenceInvite {"conference_extension":"8001","target":"2003"})",
                                  }));

  // A new sheet on the escalated conference invites straight into the room.
  Sim::clearRequests();
  // Emptied so that the wait below cannot be satisfied by the first sheet's result.
  added.reset();
  QPointer<AddParticipantSheet> next = addSheet(sip()->conferenceState(), &added);
  ASSERT_TRUE(testenv::waitUntil([&] { return next->model()->members().size() == 20; }));
  clickAction(next, 1, TeamMemberDelegate::Action::add);
  ASSERT_TRUE(testenv::waitUntil([&] { return added.has_value(); }));
  EXPECT_EQ(*added, (ConferenceCreateResponse{"conf-1", QStringLiteral("8001")}));
  EXPECT_EQ(conferenceRequests(), QStringList{R"(POST /desktop/conferenceInvite {"conference_extension":"8001","target":"2002"})"});
}

TEST_F(TransferRootSim, AFailedThreeWayLeavesTheSheetOpenWithItsNumber) {
  std::optional<ConferenceCreateResponse> added;
  // With no conference state, adding starts a three-way conference, so this is the request that
  // has to fail.
  answerOnce(QStringLiteral("/desktop/conferenceInitiate"), 500, QJsonObject{{"result", "error"}});
  AddParticipantSheet* sheet = addSheet(std::nullopt, &added);
  QTest::mouseClick(sheet->modeButton(), Qt::LeftButton);
  type(sheet->dialPage(), QStringLiteral("2005"));
  QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return !sheet->adding(); }));
  EXPECT_FALSE(added);
  EXPECT_FALSE(sheet->isClosed());
  // The number stays and the button is enabled again, so the user can retry without typing it
  // anew.
  EXPECT_EQ(sheet->dialledNumber(), QStringLiteral("2005"));
  EXPECT_TRUE(sheet->errorText().isEmpty());  // only a failed invitation into a room is told
  EXPECT_TRUE(sheet->addButton()->isEnabled());
  sheet->closeSheet();
}

}  // namespace
