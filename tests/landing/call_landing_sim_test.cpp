// Call landing against the simulator: which contact checks a call causes and when, the page
// it opens (number encoded, only http and https) and the contact window it presents.
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/alerting/call_landing_crm_service.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"
#include "tests/landing/landing_sim_support.h"
#include "tests/support/fake_call_source.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;
using landingtest::contactRequests;
using landingtest::formValue;
using landingtest::scriptContact;
using testenv::Sim;

// Stands in for the calls layer's change notifications (a queue became known).
class IdentityNotifier : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  // Tests emit this after they change an entry of identities, which makes the landing service ask
  // its identity source again.
  void changed();
};

// The placeholder takes the label of the target: "Cliniko" by its name, the plain external page as
// "call landing page".
const QString kNotice = QStringLiteral("Could not open the %1 in your browser. Check the URL in the call landing settings.");

// Runs the landing and wrap-up services on one fake call source, signed in to the simulator. A
// test publishes call states, the services react and send contact checks, and the results are read
// back in three places: the requests the simulator recorded, the addresses in opened and the
// windows in WrapupCallService::openWindows(). No browser is started, since the URL opener is
// replaced. A landing without a known queue waits about 2.5 seconds for one, so the waits in the
// tests are chosen around that limit.
class CallLandingSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    // Signing in causes requests of its own; they are dropped so that a test counts only what its
    // calls cause.
    Sim::clearRequests();
    mainWindow = std::make_unique<QWidget>();
    mainWindow->resize(920, 660);
    wrapup = std::make_unique<WrapupCallService>(mainWindow.get(), &calls);
    wrapup->initialize();
    landing = std::make_unique<CallLandingCrmService>(&calls);
    // The source is asked by call id and reads the hash at that moment, so a test can change an
    // identity while the call is running. An unknown id yields a default identity.
    landing->setIdentitySource([this](const CallEvent& event) { return identities.value(event.callId); }, &notifier,
                               &IdentityNotifier::changed);
    // Records the address fully encoded, so that "%2B" and "%23" can be compared literally, and
    // the number of contact windows at that moment, which shows whether page or window came first.
    // The return value plays the browser's answer.
    landing->setUrlOpener([this](const QUrl& url) {
      opened << url.toString(QUrl::FullyEncoded);
      windowsWhenOpened << WrapupCallService::openWindows().size();
      return openerSucceeds;
    });
    landing->initialize();
  }
  void TearDown() override {
    // The services go before the fixture members, because the callbacks given to the landing
    // service capture this and use opened and identities.
    landing.reset();
    wrapup.reset();
    // The window list is reached through the class and not through the service object, so windows
    // left here would count in the next test.
    for (const auto& [window, args] : WrapupCallService::openWindows()) delete window;
  }

  void incoming(const QString& callId, const QString& number, const QString& queue = {}) {
    // The identity must be in place before the first state is published, because the landing
    // service may ask for it while handling that event. An empty queue means that no queue is
    // known yet.
    identities.insert(callId, CallLandingIdentity{number, QString(), queue, CallLandingDirection::incoming});
    calls.publish(CallStatus::incoming, callId);
    calls.publish(CallStatus::idle, callId);  // the stack's 180 Ringing
  }
  // Goes straight through to connected, so an outgoing call here is always answered at once.
  void outgoing(const QString& callId, const QString& number) {
    identities.insert(callId, CallLandingIdentity{number, QString(), QString(), CallLandingDirection::outgoing});
    calls.publish(CallStatus::calling, callId);
    calls.publish(CallStatus::idle, callId);
    calls.publish(CallStatus::connected, callId);
  }
  // Waits for the n-th contact check and for every landing to finish.
  bool settle(int checks) {
    // The count covers all checks since SetUp, so a second step of the same test waits for 2 and
    // not for 1. It is a lower limit only; tests that forbid further checks wait a little longer
    // and compare the exact size. The 8 seconds leave room for the wait for a queue.
    return testenv::waitUntil([&] { return contactRequests().size() >= checks && landing->runningLandings() == 0; }, 8s);
  }
  QString noticeText() const {
    // No label of this name means that no notice was shown, which reads as an empty text.
    auto* bar = mainWindow->findChild<QLabel*>(QStringLiteral("snackBar"));
    return bar ? bar->text() : QString();
  }

  // Declared before the services, which hold its address, so it is destroyed after them.
  testenv::FakeCallSource calls;
  IdentityNotifier notifier;
  QHash<QString, CallLandingIdentity> identities;
  QStringList opened;
  // One entry for each opened page; 0 means that the page came before the contact window.
  QList<qsizetype> windowsWhenOpened;
  // Set to false to play a browser that does not take the address.
  bool openerSucceeds = true;
  std::unique_ptr<QWidget> mainWindow;
  std::unique_ptr<WrapupCallService> wrapup;
  std::unique_ptr<CallLandingCrmService> landing;
};

// Follows one queue call from ring to end. The check on ring has type "1" and presents the window,
// the one on answer has type "3" and adds no second window.
TEST_F(CallLandingSimTest, QueueCallChecksOnRingAndAnswerAndPresentsTheContactOnRing) {
  // The simulator's own settings of queue 9001: local contact on ring, with wrap-up and script.
  incoming(QStringLiteral("q1"), QStringLiteral("+4940123456 Nora"), QStringLiteral("9001"));
  ASSERT_TRUE(settle(1));
  QJsonObject ring = contactRequests().at(0).toObject();
  // Compares the names in order, so an extra, missing or moved form field fails here.
  EXPECT_EQ(Sim::fields(ring), (QStringList{QStringLiteral("type"), QStringLiteral("queue_extension"), QStringLiteral("number_phone_number")}));
  EXPECT_EQ(formValue(ring, QStringLiteral("type")), QStringLiteral("1"));
  EXPECT_EQ(formValue(ring, QStringLiteral("queue_extension")), QStringLiteral("9001"));
  // The caller text was "+4940123456 Nora"; only the number part may be sent.
  EXPECT_EQ(formValue(ring, QStringLiteral("number_phone_number")), QStringLiteral("+4940123456"));

  auto windows = WrapupCallService::openWindows();
  ASSERT_EQ(windows.size(), 1);
  const WrapupCallWindowArguments& args = windows.first().second;
  EXPECT_EQ(args.callId, QStringLiteral("q1"));
  EXPECT_EQ(args.domain, testenv::simHost());
  EXPECT_EQ(args.phoneNumber, QStringLiteral("+4940123456"));
  EXPECT_EQ(args.queueExtension, QStringLiteral("9001"));
  EXPECT_TRUE(args.showWrapUp);
  EXPECT_TRUE(args.showQueueScript);
  EXPECT_FALSE(args.hideContactNumber);
  EXPECT_TRUE(args.queueScript.startsWith(QStringLiteral("Thank the caller")));
  ASSERT_TRUE(args.lookup.content.has_value());
  EXPECT_EQ(args.lookup.content->lastName, QStringLiteral("Lindqvist"));
  EXPECT_EQ(windows.first().first->windowTitle(), QStringLiteral("Wrap-up call"));
  EXPECT_TRUE(wrapup->canShowForCall(QStringLiteral("q1")));

  calls.publish(CallStatus::connected, QStringLiteral("q1"));
  // Hold and resume publish connected a second time, which must not count as another answer.
  calls.publish(CallStatus::held, QStringLiteral("q1"));
  calls.publish(CallStatus::connected, QStringLiteral("q1"));
  ASSERT_TRUE(settle(2));
  // settle returns as soon as two checks are there, so this pause gives an unwanted third one time
  // to arrive.
  QTest::qWait(200);
  const QJsonArray checks = contactRequests();
  ASSERT_EQ(checks.size(), 2);  // one per moment, however often the call reconnects
  EXPECT_EQ(formValue(checks.at(1).toObject(), QStringLiteral("type")), QStringLiteral("3"));
  EXPECT_EQ(formValue(checks.at(1).toObject(), QStringLiteral("queue_extension")), QStringLiteral("9001"));
  EXPECT_EQ(WrapupCallService::openWindows().size(), 1);
  EXPECT_TRUE(opened.isEmpty());

  calls.publish(CallStatus::ended, QStringLiteral("q1"));
  // The end of the call withdraws the permission to show the window for it.
  EXPECT_FALSE(wrapup->canShowForCall(QStringLiteral("q1")));
}

TEST_F(CallLandingSimTest, QueuePageOpensOnAnswerWithTheNumberEncodedThenTheContactWindow) {
  // The flags come partly as strings and partly as numbers, as "2" and 1 here, and both forms must
  // work.
  scriptContact({{QStringLiteral("result"), QStringLiteral("success")},
                 {QStringLiteral("content"), QJsonObject()},
                 {QStringLiteral("settings2"),
                  QJsonObject{{QStringLiteral("showQueueLading"), QStringLiteral("Open Both")},
                              {QStringLiteral("showQueueLading2"), QStringLiteral("SalesForce")},
                              {QStringLiteral("showQueueCallLandingUrl"), QStringLiteral("https://crm.example/lookup?phone={caller_number}")},
                              {QStringLiteral("showQueueWrapup"), QStringLiteral("2")},
                              {QStringLiteral("showQueueScript"), 1}}}},
                2);
  incoming(QStringLiteral("q2"), QStringLiteral("+44&x=1#frag"), QStringLiteral("9002"));
  ASSERT_TRUE(settle(1));
  EXPECT_TRUE(opened.isEmpty());  // never on ring
  EXPECT_TRUE(WrapupCallService::openWindows().isEmpty());  // "2": on answer

  calls.publish(CallStatus::connected, QStringLiteral("q2"));
  ASSERT_TRUE(settle(2));
  // The characters with a meaning in an address are encoded one by one: + becomes %2B, & becomes
  // %26, = becomes %3D and # becomes %23, so the whole number stays the value of phone.
  ASSERT_EQ(opened, QStringList{QStringLiteral("https://crm.example/lookup?phone=%2B44%26x%3D1%23frag")});
  EXPECT_EQ(windowsWhenOpened, QList<qsizetype>{0});  // the page first, then the window
  const auto windows = WrapupCallService::openWindows();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_TRUE(windows.first().second.showWrapUp);
  EXPECT_TRUE(windows.first().second.showQueueScript);
  EXPECT_TRUE(windows.first().second.hideContactNumber);  // "showQueueContact" missing
  // Only the page address is encoded; the window gets the number as it came.
  EXPECT_EQ(windows.first().second.phoneNumber, QStringLiteral("+44&x=1#frag"));
}

// The queue becomes known one second after ringing, before the wait for it runs out. That must
// start the queue landing at once and cancel the extension landing that would have followed.
TEST_F(CallLandingSimTest, QueueKnownAfterRingingTakesQueueLandingAndTheFallbackStaysQuiet) {
  scriptContact({{QStringLiteral("result"), QStringLiteral("success")},
                 {QStringLiteral("settings2"), QJsonObject{{QStringLiteral("showQueueLading"), QStringLiteral("Do Nothing")}}}});
  QElapsedTimer clock;
  clock.start();
  incoming(QStringLiteral("q3"), QStringLiteral("4940123456"));
  QTest::qWait(1000);
  EXPECT_TRUE(contactRequests().isEmpty());
  // Changing the hash alone has no effect; the signal on the next line tells the service to look
  // again.
  identities[QStringLiteral("q3")].queueExtension = QStringLiteral("9002");
  Q_EMIT notifier.changed();
  ASSERT_TRUE(settle(1));
  // Below the 2.5 second limit, so the check was started by the signal and not by the fallback.
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(formValue(contactRequests().at(0).toObject(), QStringLiteral("queue_extension")), QStringLiteral("9002"));
  // Waits until 2.7 seconds after ringing, past the moment at which the fallback would have sent a
  // second check.
  QTest::qWait(int(2700 - clock.elapsed()));
  EXPECT_EQ(contactRequests().size(), 1);
}

TEST_F(CallLandingSimTest, ExtensionLandingWaitsForTheQueueThenActsOnRingOnly) {
  // Extension landings read the "settings" member, queue landings "settings2".
  scriptContact({{QStringLiteral("result"), QStringLiteral("success")},
                 {QStringLiteral("settings"),
                  QJsonObject{{QStringLiteral("callLanding"), QStringLiteral("Open Both")},
                              {QStringLiteral("callLanding2"), QStringLiteral("External URL")},
                              {QStringLiteral("showExternalUrl"), QStringLiteral("https://crm.example/c/{caller_number}?src=tesmo&q=")},
                              {QStringLiteral("showContactPageBefore"), QStringLiteral("1")},
                              {QStringLiteral("hideContactNumber"), 1}}}},
                2);
  // Taken before the ring, so the difference to the time the simulator noted can only come out
  // slightly too long; the small tolerance below covers rounding.
  const qint64 rangAt = QDateTime::currentMSecsSinceEpoch();
  incoming(QStringLiteral("e1"), QStringLiteral("4940123456"));
  // Shortly before the limit of 2.5 seconds, so a fallback that fires too early is caught.
  QTest::qWait(2300);
  EXPECT_TRUE(contactRequests().isEmpty());  // still waiting for a queue
  ASSERT_TRUE(settle(1));
  const QJsonObject ring = contactRequests().at(0).toObject();
  const qint64 waited = qint64(ring.value(QStringLiteral("time")).toDouble()) - rangAt;
  EXPECT_GE(waited, 2500 - 5);  // the server's clock has millisecond steps
  EXPECT_LT(waited, 4000);
  EXPECT_EQ(formValue(ring, QStringLiteral("type")), QStringLiteral("1"));
  EXPECT_EQ(formValue(ring, QStringLiteral("queue_extension")), QString());
  // The field must be sent even without a queue; an empty value alone would not show that.
  EXPECT_TRUE(Sim::fields(ring).contains(QStringLiteral("queue_extension")));
  // The placeholder in the middle goes, the number lands at the end.
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://crm.example/c/?src=tesmo&q=4940123456")});
  auto windows = WrapupCallService::openWindows();
  ASSERT_EQ(windows.size(), 1);
  // Without wrap-up the same window is titled "Contact" instead of "Wrap-up call".
  EXPECT_EQ(windows.first().first->windowTitle(), QStringLiteral("Contact"));
  EXPECT_FALSE(windows.first().second.showWrapUp);
  EXPECT_TRUE(windows.first().second.hideContactNumber);
  EXPECT_TRUE(windows.first().second.queueExtension.isEmpty());

  // The answer is checked too, but with "showContactPageBefore" "1" nothing more opens.
  calls.publish(CallStatus::connected, QStringLiteral("e1"));
  ASSERT_TRUE(settle(2));
  EXPECT_EQ(formValue(contactRequests().at(1).toObject(), QStringLiteral("type")), QStringLiteral("3"));
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(WrapupCallService::openWindows().size(), 1);
}

// Only http and https addresses may reach the opener. Other schemes are refused, and an address
// without a scheme or with a space in its host is invalid. In each case the user gets the notice,
// the log names the reason and the contact window still appears.
TEST_F(CallLandingSimTest, OnlyWebPagesAreOpened) {
  struct Row {
    const char* templ;
    const char* target;
    bool openerSucceeds;
    // Start of the log message, directly after the service name and its colon.
    const char* log;
  };
  const Row rows[] = {
      {"javascript:alert(document.cookie)//{caller_number}", "External URL", true, "refusing to open"},
      {"JAVASCRIPT:fetch('https://evil.example/?'+{caller_number})", "External URL", true, "refusing to open"},
      {"file:///etc/passwd?{caller_number}", "Cliniko", true, "refusing to open"},
      {"ftp://files.example/{caller_number}", "External URL", true, "refusing to open"},
      {"//crm.example/c/{caller_number}", "External URL", true, "invalid URL \"//crm.example/c/4940123456\""},
      {"https://exa mple.example/{caller_number}", "External URL", true, "invalid URL"},
      // A good address the browser did not take.
      {"https://crm.example/c/{caller_number}", "Cliniko", false, "launchUrl returned false"},
  };
  // Serves both as the call id and as the expected total of checks. An outgoing call is checked
  // only on answer, so each row adds exactly one.
  int call = 0;
  for (const Row& row : rows) {
    openerSucceeds = row.openerSucceeds;
    opened.clear();
    // Windows of the previous row are removed, so the count of 1 at the end belongs to this row.
    for (const auto& [window, args] : WrapupCallService::openWindows()) delete window;
    // Outgoing calls land only with "callLandingOutbound" set to "1"; without it no row would get
    // as far as the address.
    scriptContact({{QStringLiteral("result"), QStringLiteral("success")},
                   {QStringLiteral("settings"),
                    QJsonObject{{QStringLiteral("callLanding"), QStringLiteral("Open Both")},
                                {QStringLiteral("callLanding2"), QString::fromUtf8(row.target)},
                                {QStringLiteral("showExternalUrl"), QString::fromUtf8(row.templ)},
                                {QStringLiteral("callLandingOutbound"), QStringLiteral("1")}}}});
    testenv::LogCapture logs;
    outgoing(QStringLiteral("o%1").arg(++call), QStringLiteral("4940123456"));
    ASSERT_TRUE(settle(call)) << row.templ;
    // One comparison covers both kinds of row. Where openerSucceeds is true the address is bad and
    // the opener must not have been called, so opened is empty. In the last row the opener is
    // called and fails, so opened holds one entry and both sides are false.
    EXPECT_EQ(opened.isEmpty(), row.openerSucceeds) << row.templ;
    const QString label = QString::fromUtf8(row.target) == QLatin1String("Cliniko") ? QStringLiteral("Cliniko") : QStringLiteral("call landing page");
    EXPECT_EQ(noticeText(), kNotice.arg(label)) << row.templ;
    EXPECT_FALSE(logs.linesContainingAny({QStringLiteral("CallLandingCrmService: ") + QString::fromUtf8(row.log)}).isEmpty())
        << row.templ << "\n" << logs.lines().join('\n');
    // "Open Both": the contact window still comes after the page failed.
    EXPECT_EQ(WrapupCallService::openWindows().size(), 1) << row.templ;
    calls.publish(CallStatus::ended, QStringLiteral("o%1").arg(call));
  }
}

// A single check is expected in the whole test, the one for n2. Each other call must be stopped by
// its own rule: n1 and n3 by the number filter, r1 by the recovery mark and n4 by ending early.
TEST_F(CallLandingSimTest, CallsThatDoNotLand) {
  // An internal outgoing call asks nothing; an outside one is checked, but the simulator's
  // extension settings do not land outgoing calls.
  outgoing(QStringLiteral("n1"), QStringLiteral("1002"));
  calls.publish(CallStatus::ended, QStringLiteral("n1"));
  outgoing(QStringLiteral("n2"), QStringLiteral("4940123456"));
  ASSERT_TRUE(settle(1));
  // Outgoing calls are checked on answer only, hence type "3" for the first and only check.
  EXPECT_EQ(formValue(contactRequests().at(0).toObject(), QStringLiteral("type")), QStringLiteral("3"));
  calls.publish(CallStatus::ended, QStringLiteral("n2"));

  // The replacement call of an attended transfer starts no landing, even through a queue.
  identities.insert(QStringLiteral("r1"), CallLandingIdentity{QStringLiteral("4940123456"), {}, QStringLiteral("9001"), CallLandingDirection::incoming});
  for (const CallStatus status : {CallStatus::incoming, CallStatus::connecting, CallStatus::connected}) {
    // Built by hand because the event needs its recovery mark. Queue 9001 would otherwise land on
    // ring, as the first test shows.
    CallEvent event;
    event.callId = QStringLiteral("r1");
    event.status = status;
    event.isRecovery = true;
    Q_EMIT calls.callEvent(event);
  }
  calls.publish(CallStatus::ended, QStringLiteral("r1"));

  // An internal incoming call: the fallback runs out and the number filter stops it; an
  // outside call that ends before the fallback cancels it.
  incoming(QStringLiteral("n3"), QStringLiteral("1002"));
  // Longer than the 2.5 seconds of waiting for a queue, so the number filter is really reached
  // before the next call starts.
  QTest::qWait(2700);
  incoming(QStringLiteral("n4"), QStringLiteral("4940123456"));
  QTest::qWait(300);
  calls.publish(CallStatus::ended, QStringLiteral("n4"));
  // Together with the 300 ms before it this passes the limit for n4, so a fallback that was not
  // cancelled would show up as a second check.
  QTest::qWait(2600);
  EXPECT_EQ(contactRequests().size(), 1);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(WrapupCallService::openWindows().isEmpty());
  // A cancelled wait must also leave the count of running landings.
  EXPECT_EQ(landing->runningLandings(), 0);
}

TEST_F(CallLandingSimTest, InitializingTwiceListensOnce) {
  // SetUp has already called this once. Connecting the signals again would handle each event twice
  // and send two checks for one call.
  landing->initialize();
  scriptContact({{QStringLiteral("result"), QStringLiteral("success")},
                 {QStringLiteral("settings2"), QJsonObject{{QStringLiteral("showQueueLading"), QStringLiteral("Do Nothing")}}}},
                5);
  incoming(QStringLiteral("t1"), QStringLiteral("4940123456"));
  identities[QStringLiteral("t1")].queueExtension = QStringLiteral("9002");
  Q_EMIT notifier.changed();
  ASSERT_TRUE(settle(1));
  QTest::qWait(300);
  EXPECT_EQ(contactRequests().size(), 1);

  // After dispose nothing is watched any more.
  landing->dispose();
  // The queue is known from the start here, so a service still listening would send its check
  // without the long wait, and 300 ms are enough to notice it.
  incoming(QStringLiteral("t2"), QStringLiteral("4940123456"), QStringLiteral("9002"));
  QTest::qWait(300);
  EXPECT_EQ(contactRequests().size(), 1);
}

}  // namespace

#include "call_landing_sim_test.moc"
