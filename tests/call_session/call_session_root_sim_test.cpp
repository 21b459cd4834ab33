// Call sessions through the running root against the tenant simulator and its Kamailio: the
// far party calls alice through the exchange's queues. Sales (9001) marks the caller's name
// with the queue; Support (9002) does not, and the exchange's callboard names the queue. The
// call view shows the queue chip, and call landing takes the queue's rules as soon as the
// queue is known. Attended transfers run over the real-time channel, and the simulator
// records exactly what the client asked of the exchange.
#include <QDateTime>
#include <QJsonArray>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "tesmo_desktop/app/app_frame.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/alerting/call_landing_crm_service.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/session/deep_link_service.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tesmo_desktop/features/call/widgets/call_parking_panel.h"
#include "tesmo_desktop/features/dialer/screens/dialer_screen.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"
#include "tests/landing/landing_sim_support.h"
#include "tests/realtime/sim_socket.h"
#include "tests/support/sip_far_party.h"
#include "tests/call_session/identity_print.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;
using landingtest::contactRequests;
using landingtest::formValue;
using testenv::Sim;
using testenv::SimSocket;

using Emit = std::pair<QString, QString>;

// The call-control events the client sent, in order, with their payload.
QList<Emit> callControlEmits() {
  QList<Emit> out;
  for (const QJsonValue& v : SimSocket::emits()) {
    const QString event = v.toObject().value(QStringLiteral("event")).toString();
    if (!SocketService::callEmitNames().contains(event)) continue;
    out.append({event, v.toObject().value(QStringLiteral("args")).toArray().at(0).toString()});
  }
  return out;
}

class CallSessionRootSim : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    window.resize(920, 660);
    app = std::make_unique<MainApp>(&window, &wm);
    window.show();
    ASSERT_TRUE(testenv::waitUntil([&] { return MainApp::frame()->isVisible() && app->isHomeReady(); }));
    sip()->setMediaSessionFactory([] { return testenv::toneSession(440.0); });
    // Alice signs in by link; the shell loads the start-up data and the channel connects.
    Sim::call("POST", QStringLiteral("/__sim/autologin-token"),
              {{QStringLiteral("token"), QStringLiteral("tok-calls-1")}, {QStringLiteral("username"), QStringLiteral("alice")}});
    app->services().deepLinks->handleLinkArguments(
        {QStringLiteral("tesmo://autologin?token=tok-calls-1&domain=%1").arg(testenv::simHost())});
    ASSERT_TRUE(testenv::waitUntil(
        [&] {
          return sip()->status() == AppConnectionStatus::online && app->services().socket->isConnected() &&
                 sessions()->queueNames().size() == 3;
        },
        20s));
    ASSERT_TRUE(bob.start());
  }
  void TearDown() override {
    bob.stop();
    if (app && sip()) sip()->disconnect();
    app.reset();
    for (const auto& [wrapupWindow, args] : WrapupCallService::openWindows()) delete wrapupWindow;
  }

  SipService* sip() const { return app->services().sipService; }
  CallSessionService* sessions() const { return CallSessionService::current(); }
  static CallScreen* visibleCallScreen() {
    auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
    if (!shell) return nullptr;
    for (CallScreen* screen : shell->findChildren<CallScreen*>())
      if (screen->isVisible()) return screen;
    return nullptr;
  }
  // Bob calls target; the call view opens; the time from alice's ringing on.
  // ringAtMs: when the program had the call, on the clock the simulator stamps requests with.
  CallScreen* ring(const QString& target, qint64* ringAtMs = nullptr) {
    if (!bob.dial(target)) return nullptr;
    if (!testenv::waitUntil([&] { return sip()->hasCurrentCall(); }, 8s)) return nullptr;
    if (ringAtMs) *ringAtMs = QDateTime::currentMSecsSinceEpoch();
    if (!testenv::waitUntil([&] { return visibleCallScreen() != nullptr; }, 5s)) return nullptr;
    return visibleCallScreen();
  }
  bool answer(CallScreen* screen) {
    if (!testenv::waitUntil([&] { return screen->answerButton()->isVisible(); }, 5s)) return false;
    QTest::mouseClick(screen->answerButton(), Qt::LeftButton);
    return testenv::waitUntil([&] { return sip()->currentCall() && sip()->currentCall()->isEstablished() && bob.call->isEstablished(); }, 8s);
  }
  bool hangUpFarEnd() {
    bob.hangup();
    return testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 8s);
  }
  // The first contact check of the current call, once it came.
  std::optional<QJsonObject> firstContactCheck() {
    if (!testenv::waitUntil([] { return !contactRequests().isEmpty(); }, 5s)) return std::nullopt;
    return contactRequests().at(0).toObject();
  }

  QMainWindow window;
  QtWindowManager wm{&window};
  std::unique_ptr<MainApp> app;
  testenv::SipFarParty bob;
};

TEST_F(CallSessionRootSim, AQueueCallRingsWithItsQueueAndLandsByTheQueueAtOnce) {
  // Sales marks the caller's name: the queue is known when the call rings.
  Sim::clearRequests();
  qint64 ringAtMs = 0;
  CallScreen* screen = ring(QStringLiteral("9001"), &ringAtMs);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->callerText(), QStringLiteral("Bob Baker"));
  EXPECT_EQ(screen->queueLabel(), QStringLiteral("Sales (9001)"));
  EXPECT_EQ(screen->identity(), (CallerIdentity{QStringLiteral("1002"), QStringLiteral("Far Party"), QStringLiteral("9001")}));
  const std::optional<QJsonObject> check = firstContactCheck();
  ASSERT_TRUE(check);
  // Timed by the simulator's arrival stamp, not by when this test's polling saw it.
  const qint64 landedAfterMs = qint64(check->value(QStringLiteral("time")).toDouble()) - ringAtMs;
  EXPECT_EQ(formValue(*check, QStringLiteral("type")), QStringLiteral("1"));
  EXPECT_EQ(formValue(*check, QStringLiteral("queue_extension")), QStringLiteral("9001"));
  EXPECT_EQ(formValue(*check, QStringLiteral("number_phone_number")), QStringLiteral("1002"));
  // Before the extension fallback would have fired (which, for a 4-digit caller, checks nothing).
  EXPECT_LT(landedAfterMs, CallLandingCrmService::kQueueWait.count());
  // Sales opens the local contact on ring, with its queue.
  ASSERT_TRUE(testenv::waitUntil([] { return !WrapupCallService::openWindows().isEmpty(); }, 5s));
  EXPECT_EQ(WrapupCallService::openWindows().first().second.queueExtension, QStringLiteral("9001"));
  EXPECT_EQ(WrapupCallService::openWindows().first().second.callId, sip()->currentCall()->callId());
  ASSERT_TRUE(hangUpFarEnd());

  // Support does not mark it: the exchange's callboard names the queue shortly after.
  Sim::clearRequests();
  screen = ring(QStringLiteral("9002"), &ringAtMs);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->queueLabel() == QStringLiteral("Support (9002)"); }, 5s))
      << screen->queueLabel();
  EXPECT_EQ(screen->callerText(), QStringLiteral("Bob Baker"));
  const std::optional<QJsonObject> boardCheck = firstContactCheck();
  ASSERT_TRUE(boardCheck);
  EXPECT_LT(qint64(boardCheck->value(QStringLiteral("time")).toDouble()) - ringAtMs,
            CallLandingCrmService::kQueueWait.count());
  EXPECT_EQ(formValue(*boardCheck, QStringLiteral("type")), QStringLiteral("1"));
  EXPECT_EQ(formValue(*boardCheck, QStringLiteral("queue_extension")), QStringLiteral("9002"));
  ASSERT_TRUE(answer(screen));
  // Answered: the second check of the queue call (Support presents nothing).
  ASSERT_TRUE(testenv::waitUntil([] { return contactRequests().size() == 2; }, 5s));
  EXPECT_EQ(formValue(contactRequests().at(1).toObject(), QStringLiteral("type")), QStringLiteral("3"));
  EXPECT_EQ(formValue(contactRequests().at(1).toObject(), QStringLiteral("queue_extension")), QStringLiteral("9002"));
  ASSERT_TRUE(hangUpFarEnd());

  // A direct call is no queue call: no chip.
  screen = ring(QStringLiteral("1001"));
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->queueLabel(), QString());
  EXPECT_EQ(screen->callerText(), QStringLiteral("Bob Baker"));
  ASSERT_TRUE(hangUpFarEnd());
}

TEST_F(CallSessionRootSim, AnAttendedTransferConsultsThenCompletesOrCancels) {
  // Consult Carol, who answers; complete: the caller goes to Carol, alice's call ends.
  CallScreen* screen = ring(QStringLiteral("9001"));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(answer(screen));
  Sim::call("DELETE", QStringLiteral("/__sim/socket/records"));
  AttendedTransferController* attended = sessions()->attended();
  ASSERT_TRUE(sessions()->startAttendedTransfer(QStringLiteral("1003"), QStringLiteral("Carol Chen")));
  EXPECT_EQ(screen->callerText(), QStringLiteral("Carol Chen"));
  EXPECT_EQ(screen->queueLabel(), QStringLiteral("Sales (9001)"));  // the call still came through Sales
  ASSERT_TRUE(testenv::waitUntil([&] { return attended->state().destinationAnswered; }, 5s));
  attended->complete();
  EXPECT_FALSE(attended->state().active);
  ASSERT_TRUE(testenv::waitUntil([&] { return bob.call->isEnded(); }, 5s));
  EXPECT_EQ(callControlEmits(), (QList<Emit>{{QStringLiteral("parkAttended"), QStringLiteral("1003")},
                                             {QStringLiteral("parkAttendedTransfer"), QStringLiteral("1003")}}));
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip()->hasCurrentCall(); }, 5s));

  // Consult again, talk to the caller, then cancel: the caller comes back; the consult leg
  // that the exchange's ring progress no longer shows is kicked 1500 ms later.
  screen = ring(QStringLiteral("9001"));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(answer(screen));
  Sim::call("DELETE", QStringLiteral("/__sim/socket/records"));
  ASSERT_TRUE(sessions()->startAttendedTransfer(QStringLiteral("1003"), QStringLiteral("Carol Chen")));
  ASSERT_TRUE(testenv::waitUntil([&] { return attended->state().destinationAnswered; }, 5s));
  attended->swap(AttendedLeg::original);
  auto cancel = attended->cancel();
  ASSERT_TRUE(testenv::waitUntil([&] { return callControlEmits().size() == 5; }, 5s)) << callControlEmits().size();
  EXPECT_TRUE(cancel.isReady());
  EXPECT_EQ(callControlEmits(), (QList<Emit>{{QStringLiteral("parkAttended"), QStringLiteral("1003")},
                                             {QStringLiteral("unparkAttendedTransfer"), QStringLiteral("1002")},
                                             {QStringLiteral("unparkAttendedTransfer"), QStringLiteral("1003")},
                                             {QStringLiteral("parkAttendedTransfer"), QStringLiteral("1002")},
                                             {QStringLiteral("kickCallConference"), QStringLiteral("1003")}}));
  EXPECT_FALSE(attended->state().active);
  // The exchange reported the caller's leg back with its queue: the view names the caller.
  EXPECT_EQ(sessions()->identityFor(CallParty{sip()->currentCall()->callId(), {}, {}, true}),
            (CallerIdentity{QStringLiteral("1002"), QString(), QStringLiteral("9001")}));
  EXPECT_EQ(screen->callerText(), QStringLiteral("Bob Baker"));
  EXPECT_EQ(screen->queueLabel(), QStringLiteral("Sales (9001)"));
  EXPECT_TRUE(bob.call->isEstablished());
  ASSERT_TRUE(hangUpFarEnd());
}

TEST_F(CallSessionRootSim, ADeclinedConsultAndACallLostMidTransfer) {
  Sim::call("POST", QStringLiteral("/__sim/calls/consult"),
            {{QStringLiteral("destination"), QStringLiteral("1004")}, {QStringLiteral("answer"), QStringLiteral("decline")}});
  Sim::call("POST", QStringLiteral("/__sim/calls/consult"),
            {{QStringLiteral("destination"), QStringLiteral("1003")}, {QStringLiteral("answer"), QStringLiteral("silent")}});
  CallScreen* screen = ring(QStringLiteral("1001"));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(answer(screen));
  Sim::call("DELETE", QStringLiteral("/__sim/socket/records"));
  AttendedTransferController* attended = sessions()->attended();

  // Dave declines: the transfer ends and the view names the caller again.
  ASSERT_TRUE(sessions()->startAttendedTransfer(QStringLiteral("1004"), QStringLiteral("Dave Diaz")));
  EXPECT_EQ(screen->callerText(), QStringLiteral("Dave Diaz"));
  ASSERT_TRUE(testenv::waitUntil([&] { return !attended->state().active; }, 5s));
  EXPECT_EQ(screen->callerText(), QStringLiteral("Bob Baker"));

  // Carol keeps ringing while the caller's call is lost: the client asks the exchange to call
  // back and takes only the caller's call back, without a ring.
  ASSERT_TRUE(sessions()->startAttendedTransfer(QStringLiteral("1003"), QStringLiteral("Carol Chen")));
  ASSERT_TRUE(hangUpFarEnd());
  EXPECT_FALSE(attended->state().active);
  ASSERT_TRUE(testenv::waitUntil([&] { return callControlEmits().size() == 3; }, 5s));
  EXPECT_EQ(callControlEmits(), (QList<Emit>{{QStringLiteral("parkAttended"), QStringLiteral("1004")},
                                             {QStringLiteral("parkAttended"), QStringLiteral("1003")},
                                             {QStringLiteral("recoverAttendedTransfer"), QStringLiteral("1002")}}));
  ASSERT_TRUE(bob.dial(QStringLiteral("1001")));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->currentCall() && sip()->currentCall()->isEstablished(); }, 8s));
  EXPECT_TRUE(sip()->isRecoveredCall(sip()->currentCall()->callId()));
  ASSERT_TRUE(hangUpFarEnd());
}

// The hang-up that follows a completed transfer by 1 s belongs to the transfer's call. When that
// call is already over (the exchange ended it) and a queue call rings within the second, the
// queue call rings on: it is not declined on the transfer's behalf.
TEST_F(CallSessionRootSim, AQueueCallThatRingsWithinTheSecondAfterACompletedTransferIsNotDeclined) {
  CallScreen* screen = ring(QStringLiteral("9001"));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(answer(screen));
  const QString transferred = sip()->currentCall()->callId();
  AttendedTransferController* attended = sessions()->attended();
  ASSERT_TRUE(sessions()->startAttendedTransfer(QStringLiteral("1003"), QStringLiteral("Carol Chen")));
  ASSERT_TRUE(testenv::waitUntil([&] { return attended->state().destinationAnswered; }, 5s));
  testenv::LogCapture logs;
  attended->complete();
  // The exchange hands the caller over and ends the user's leg; a new queue call rings at once.
  ASSERT_TRUE(hangUpFarEnd());
  ASSERT_TRUE(bob.dial(QStringLiteral("9001")));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip()->currentCall() && sip()->currentCall()->callId() != transferred; }, 8s));
  const std::shared_ptr<SipCall> queueCall = sip()->currentCall();
  // The transfer's hang-up comes due: it finds its call gone and leaves the queue call alone.
  ASSERT_TRUE(testenv::waitUntil(
      [&] {
        return logs.contains(QStringLiteral("call %1 is no longer the current call").arg(transferred)) || queueCall->isEnded();
      },
      5s));
  EXPECT_FALSE(queueCall->isEnded());
  EXPECT_EQ(sip()->currentCall(), queueCall);
  EXPECT_FALSE(bob.call->isEnded());
  ASSERT_TRUE(testenv::waitUntil([&] { return visibleCallScreen() && visibleCallScreen()->answerButton()->isVisible(); }, 5s));
  ASSERT_TRUE(answer(visibleCallScreen()));
  ASSERT_TRUE(hangUpFarEnd());
}

// A slot parked during a call is offered for retrieval by the dialer as soon as the call is over:
// the dialer's slots are read again at every change of a call, not only when the slots change.
TEST_F(CallSessionRootSim, ASlotParkedDuringACallCanBeRetrievedFromTheDialerRightAfterIt) {
  CallScreen* screen = ring(QStringLiteral("1001"));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(answer(screen));
  Sim::call("DELETE", QStringLiteral("/__sim/socket/records"));
  auto* shell = qobject_cast<AppShell*>(MainApp::navigatorKey()->top());
  ASSERT_NE(shell, nullptr);
  DialerScreen* dialer = shell->findChild<DialerScreen*>();
  ASSERT_NE(dialer, nullptr);
  CallParkingPanel* dialerSlots = dialer->findChild<CallParkingPanel*>();
  ASSERT_NE(dialerSlots, nullptr);
  // P2 on the call screen parks the caller; the exchange reports the slot taken.
  ASSERT_TRUE(testenv::waitUntil([&] { return screen->parkingPanel()->slotButton(2)->isInteractive(); }, 5s));
  QTest::mouseClick(screen->parkingPanel()->slotButton(2), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([&] { return dialerSlots->slotButton(2)->occupied(); }, 5s));
  EXPECT_FALSE(dialerSlots->slotButton(2)->isInteractive());  // no retrieve while a call is current
  ASSERT_TRUE(hangUpFarEnd());
  ASSERT_TRUE(testenv::waitUntil([&] { return dialer->isVisible(); }, 8s));
  EXPECT_TRUE(dialerSlots->slotButton(2)->occupied());
  EXPECT_TRUE(dialerSlots->slotButton(2)->isInteractive());
  QTest::mouseClick(dialerSlots->slotButton(2), Qt::LeftButton);
  ASSERT_TRUE(testenv::waitUntil([] { return !SimSocket::emitsOf(QStringLiteral("parkTransfer")).isEmpty(); }, 5s));
  EXPECT_EQ(SimSocket::emitsOf(QStringLiteral("parkTransfer")).at(0)[QStringLiteral("args")][0].toString(), QStringLiteral("2"));
}

}  // namespace
