// CallSessionService on a manual clock with a softphone stand-in and the real-time channel's
// own inbound dispatch: the identity cache, the callboard's 20 s window, the 10 s keep after a
// call ended, blind-transfer marks and failures, the server's call-control events and the
// process-wide instance.
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/call/services/call_session_service.h"
#include "tests/realtime/fake_sip_status.h"
#include "tests/realtime/manual_scheduler.h"
#include "tests/call_session/identity_print.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using testenv::ManualScheduler;

// The softphone's call side: calls the test makes current, their events, and what was asked.
class FakePhone : public CallEventSource, public CallSessionPhone {
 public:
  bool hasCurrentCall() const override { return current.has_value(); }
  CallEventSource* events() const override { return const_cast<FakePhone*>(this); }
  std::optional<CallParty> currentCall() const override { return current; }
  CallParty partyOf(const CallEvent& event) const override {
    const auto it = parties.constFind(event.callId);
    if (it != parties.constEnd()) return *it;
    CallParty party;
    party.callId = event.callId;
    return party;
  }
  QString extension() const override { return QStringLiteral("1001"); }
  void hangup(const QString& callId) override { hungUp << callId; }
  bool blindTransfer(const QString& target, std::function<void(BlindTransferResult)> onResult) override {
    if (!current) return false;
    referTargets << target;
    pendingRefer = std::move(onResult);
    return true;
  }
  void armRecoveryCall(std::optional<QString> expectedParty) override { arms << expectedParty.value_or(QString()); }
  bool isRecoveredCall(const QString& callId) const override { return recovered.contains(callId); }

  // A call event; the call is current until it ends.
  void publish(const CallParty& party, CallStatus status) {
    parties.insert(party.callId, party);
    if (status == CallStatus::ended || status == CallStatus::failed) {
      if (current && current->callId == party.callId) current.reset();
    } else {
      current = party;
    }
    CallEvent event;
    event.callId = party.callId;
    event.status = status;
    Q_EMIT callEvent(event);
  }

  std::optional<CallParty> current;
  QHash<QString, CallParty> parties;
  QSet<QString> recovered;
  QStringList hungUp;
  QStringList referTargets;
  QStringList arms;
  std::function<void(BlindTransferResult)> pendingRefer;
};

CallParty party(const QString& id, const QString& display, const QString& uri, bool incoming = true) {
  CallParty p;
  p.callId = id;
  if (!display.isEmpty()) p.displayName = display;
  p.remoteUri = uri;
  p.incoming = incoming;
  return p;
}

QJsonObject boardRow(const QString& number, const QString& queue, const QString& uuid = {}) {
  QJsonObject row{{QStringLiteral("cid_number"), number}, {QStringLiteral("queue"), queue}, {QStringLiteral("state"), QStringLiteral("Trying")}};
  if (!uuid.isEmpty()) row.insert(QStringLiteral("uuid"), uuid);
  return row;
}

class CallSessionServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<FakePhone>();
    phone = owned.get();
    service = std::make_unique<CallSessionService>(nullptr, std::move(owned), &socket, &clock, [this] { return clock.now(); });
  }
  void TearDown() override { service.reset(); }

  // What the real-time channel delivers for these server events.
  void callboard(const QJsonArray& rows) { server(QStringLiteral("queueCallboard"), rows); }
  void server(const QString& event, const QJsonValue& data) {
    QJsonArray args;
    args.append(data);
    socket.handleInbound(event, args);
  }

  ManualScheduler clock;
  testenv::FakeSipStatus status{QStringLiteral("tenant.example"), QStringLiteral("1001")};
  SocketService socket{&status};
  FakePhone* phone = nullptr;
  std::unique_ptr<CallSessionService> service;
};

TEST_F(CallSessionServiceTest, IdentitiesAreParsedOnceAndKeptPerCall) {
  const CallParty glued = party(QStringLiteral("c1"), {}, QStringLiteral("sip:040123456789001@h"));
  // Before the queue names are known the glued number stays whole, and stays so.
  EXPECT_EQ(service->identityFor(glued).number, QStringLiteral("040123456789001"));
  service->loadQueues({QVariantMap{{QStringLiteral("queue_extension"), QStringLiteral("9001")}, {QStringLiteral("queue_name"), QStringLiteral("Sales")}}});
  EXPECT_EQ(service->queueNames().value(QStringLiteral("9001")), QStringLiteral("Sales"));
  EXPECT_EQ(service->identityFor(glued).number, QStringLiteral("040123456789001"));
  EXPECT_FALSE(service->identityFor(glued).queue);
  // A call first seen now is split.
  const CallerIdentity fresh = service->identityFor(party(QStringLiteral("c2"), {}, QStringLiteral("sip:040123456789001@h")));
  EXPECT_EQ(fresh, (CallerIdentity{QStringLiteral("04012345678"), QString(), QStringLiteral("9001")}));
  // A call the stack has told nothing about is not fixed to an empty identity.
  EXPECT_EQ(service->identityFor(party(QStringLiteral("c3"), {}, {})).number, QString());
  EXPECT_EQ(service->identityFor(party(QStringLiteral("c3"), QStringLiteral("Ann"), QStringLiteral("201"))).name, QStringLiteral("Ann"));
}

TEST_F(CallSessionServiceTest, TheCallboardLabelsAnIncomingCallWithin20Seconds) {
  QSignalSpy changed(service.get(), &CallSessionService::changed);
  const CallParty call = party(QStringLiteral("q1"), QStringLiteral("Jane"), QStringLiteral("sip:04012345678@h"));
  phone->publish(call, CallStatus::incoming);  // the first try opens the 20 s window
  EXPECT_FALSE(service->identityFor(call).queue);
  callboard({boardRow(QStringLiteral("04012345678"), QStringLiteral("9001@h")), boardRow(QStringLiteral("04012345678"), QStringLiteral("9002"))});
  EXPECT_FALSE(service->identityFor(call).queue);  // two queues: no label
  clock.advance(20000);
  callboard({boardRow(QStringLiteral("+49 4012345678"), QStringLiteral("1")), boardRow(QStringLiteral("04012345678"), QStringLiteral("9002@h"))});
  EXPECT_EQ(service->identityFor(call).queue, QStringLiteral("9002"));  // 20 s still counts
  EXPECT_EQ(changed.count(), 1);
  // Once labelled, the callboard never changes the queue.
  callboard({boardRow(QStringLiteral("04012345678"), QStringLiteral("9003"))});
  EXPECT_EQ(service->identityFor(call).queue, QStringLiteral("9002"));
}

TEST_F(CallSessionServiceTest, ALateCallboardNoLongerLabelsTheCall) {
  const CallParty call = party(QStringLiteral("q1"), {}, QStringLiteral("sip:201@h"));
  phone->publish(call, CallStatus::incoming);
  clock.advance(20001);
  callboard({boardRow(QStringLiteral("201"), QStringLiteral("9001"))});
  EXPECT_FALSE(service->identityFor(call).queue);
  // The event path does not label it either.
  phone->publish(call, CallStatus::connected);
  EXPECT_FALSE(service->identityFor(call).queue);
}

TEST_F(CallSessionServiceTest, ABoardPushedLateWithAnEndedCallsRowDoesNotNameTheCallersNextCall) {
  const QString caller = QStringLiteral("1002");
  const CallParty first = party(QStringLiteral("c1"), {}, QStringLiteral("sip:1002@h"));
  phone->publish(first, CallStatus::incoming);
  callboard({boardRow(caller, QStringLiteral("9001@h"), QStringLiteral("u1"))});
  EXPECT_EQ(service->identityFor(first).queue, QStringLiteral("9001"));
  phone->publish(first, CallStatus::ended);

  // The caller rings again through another queue before the board has dropped the first call.
  const CallParty second = party(QStringLiteral("c2"), {}, QStringLiteral("sip:1002@h"));
  phone->publish(second, CallStatus::incoming);
  callboard({boardRow(caller, QStringLiteral("9001@h"), QStringLiteral("u1"))});
  EXPECT_FALSE(service->identityFor(second).queue);
  callboard({boardRow(caller, QStringLiteral("9001@h"), QStringLiteral("u1")), boardRow(caller, QStringLiteral("9002@h"), QStringLiteral("u2"))});
  EXPECT_EQ(service->identityFor(second).queue, QStringLiteral("9002"));
  phone->publish(second, CallStatus::ended);

  // Then directly: the queue call's row still on the board names nothing.
  const CallParty direct = party(QStringLiteral("c3"), {}, QStringLiteral("sip:1002@h"));
  phone->publish(direct, CallStatus::incoming);
  callboard({boardRow(caller, QStringLiteral("9002@h"), QStringLiteral("u2"))});
  EXPECT_FALSE(service->identityFor(direct).queue);
  phone->publish(direct, CallStatus::ended);

  // A row is held back only while the board still shows it: once dropped, a row of that id
  // counts again. Rows without an id are never held back.
  callboard({});
  const CallParty later = party(QStringLiteral("c4"), {}, QStringLiteral("sip:1002@h"));
  phone->publish(later, CallStatus::incoming);
  callboard({boardRow(caller, QStringLiteral("9001@h"), QStringLiteral("u1"))});
  EXPECT_EQ(service->identityFor(later).queue, QStringLiteral("9001"));
  phone->publish(later, CallStatus::ended);
  const CallParty noIds = party(QStringLiteral("c5"), {}, QStringLiteral("sip:1002@h"));
  phone->publish(noIds, CallStatus::incoming);
  callboard({boardRow(caller, QStringLiteral("9003"))});
  EXPECT_EQ(service->identityFor(noIds).queue, QStringLiteral("9003"));
}

TEST_F(CallSessionServiceTest, TheEventPathLabelsOnlyIncomingCallsThatAreNoRecoveryCalls) {
  callboard({boardRow(QStringLiteral("201"), QStringLiteral("9001")), boardRow(QStringLiteral("202"), QStringLiteral("9001"))});
  const CallParty recovery = party(QStringLiteral("r1"), {}, QStringLiteral("sip:201@h"));
  phone->recovered.insert(QStringLiteral("r1"));
  phone->publish(recovery, CallStatus::connecting);
  EXPECT_FALSE(service->identityFor(recovery).queue);
  phone->publish(recovery, CallStatus::ended);

  const CallParty outgoing = party(QStringLiteral("o1"), {}, QStringLiteral("sip:202@h"), false);
  phone->publish(outgoing, CallStatus::calling);
  EXPECT_FALSE(service->identityFor(outgoing).queue);
  // A callboard update looks at the current call whatever its direction.
  callboard({boardRow(QStringLiteral("202"), QStringLiteral("9001"))});
  EXPECT_EQ(service->identityFor(outgoing).queue, QStringLiteral("9001"));
}

TEST_F(CallSessionServiceTest, AnEndedCallIsForgotten10SecondsLaterUnlessItIsCurrentAgain) {
  QSignalSpy changed(service.get(), &CallSessionService::changed);
  const CallParty call = party(QStringLiteral("c1"), QStringLiteral("Jane (9001)"), QStringLiteral("sip:201@h"));
  phone->publish(call, CallStatus::incoming);
  phone->publish(call, CallStatus::connected);
  ASSERT_TRUE(service->blindTransfer(QStringLiteral("1003")));
  phone->pendingRefer(BlindTransferResult::accepted);
  EXPECT_TRUE(service->wasTransferred(QStringLiteral("c1")));
  phone->publish(call, CallStatus::ended);
  EXPECT_EQ(changed.count(), 2);  // the accepted transfer and the end
  clock.advance(9999);
  EXPECT_TRUE(service->wasTransferred(QStringLiteral("c1")));
  // Still cached: a changed URI does not change what is shown.
  EXPECT_EQ(service->identityFor(party(QStringLiteral("c1"), {}, QStringLiteral("999"))).name, QStringLiteral("Jane"));
  clock.advance(1);
  EXPECT_FALSE(service->wasTransferred(QStringLiteral("c1")));
  EXPECT_EQ(service->identityFor(party(QStringLiteral("c1"), {}, QStringLiteral("999"))).number, QStringLiteral("999"));

  // The same call current again when the timer fires: everything stays.
  const CallParty again = party(QStringLiteral("c2"), QStringLiteral("Bob"), QStringLiteral("202"));
  phone->publish(again, CallStatus::incoming);
  phone->publish(again, CallStatus::ended);
  phone->publish(again, CallStatus::connecting);
  clock.advance(10000);
  EXPECT_EQ(service->identityFor(party(QStringLiteral("c2"), {}, QStringLiteral("999"))).name, QStringLiteral("Bob"));
}

TEST_F(CallSessionServiceTest, BlindTransfers) {
  QSignalSpy failed(service.get(), &CallSessionService::transferFailed);
  EXPECT_FALSE(service->blindTransfer(QStringLiteral("1003")));  // no call
  EXPECT_EQ(failed.count(), 0);
  EXPECT_FALSE(service->wasTransferred(std::nullopt));

  phone->publish(party(QStringLiteral("c1"), {}, QStringLiteral("201")), CallStatus::connected);
  ASSERT_TRUE(service->blindTransfer(QStringLiteral("1003")));
  phone->pendingRefer(BlindTransferResult::failed);
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("1003"));
  EXPECT_FALSE(service->wasTransferred(QStringLiteral("c1")));
}

TEST_F(CallSessionServiceTest, TheServersCallControlEventsReachTheTransfer) {
  const CallParty call = party(QStringLiteral("c1"), QStringLiteral("Jane (9001)"), QStringLiteral("sip:04012345678@h"));
  phone->publish(call, CallStatus::connected);
  QSignalSpy changed(service.get(), &CallSessionService::changed);

  // A parked-and-bridged leg without a queue keeps the call's queue label.
  server(QStringLiteral("parkAttendedTransfer2"), QJsonObject{{QStringLiteral("legA"), QStringLiteral("1001@h")}, {QStringLiteral("legB"), QStringLiteral("1004@h")}});
  EXPECT_EQ(service->identityFor(call), (CallerIdentity{QStringLiteral("1004"), QString(), QStringLiteral("9001")}));
  // With a queue it takes that one.
  server(QStringLiteral("parkAttendedTransfer2"),
         QJsonObject{{QStringLiteral("legA"), QStringLiteral("1005")}, {QStringLiteral("legB"), QStringLiteral("1001")}, {QStringLiteral("queue"), QStringLiteral("9002@h")}});
  EXPECT_EQ(service->identityFor(call), (CallerIdentity{QStringLiteral("1005"), QString(), QStringLiteral("9002")}));
  EXPECT_EQ(changed.count(), 2);

  // Without a connected channel no transfer starts; the call keeps its label.
  EXPECT_FALSE(service->startAttendedTransfer(QStringLiteral("1003"), QStringLiteral("Carol")));
  EXPECT_FALSE(service->attended()->state().active);
  // The consult answer and the decline need a transfer; alone they change nothing.
  server(QStringLiteral("attendedConsultAnswered"), QJsonValue());
  server(QStringLiteral("declineAttendedTransfer"), QJsonObject{{QStringLiteral("extension"), QStringLiteral("1003")}});
  EXPECT_EQ(service->attended()->state(), AttendedTransferState::idle());
  EXPECT_EQ(service->identityFor(call).number, QStringLiteral("1005"));
}

TEST_F(CallSessionServiceTest, NoCallNoTransfer) {
  EXPECT_FALSE(service->startAttendedTransfer(QStringLiteral("1003"), {}));
  EXPECT_FALSE(service->blindTransfer(QStringLiteral("1003")));
  EXPECT_TRUE(phone->referTargets.isEmpty());
}

TEST_F(CallSessionServiceTest, TheProcessWideInstance) {
  EXPECT_EQ(CallSessionService::current(), service.get());
  {
    CallSessionService second;
    EXPECT_EQ(CallSessionService::current(), &second);
    service->dispose();  // not the registered one: the slot keeps the second
    EXPECT_EQ(CallSessionService::current(), &second);
  }
  EXPECT_EQ(CallSessionService::current(), nullptr);
  // A disposed service hears the channel no more.
  const CallParty call = party(QStringLiteral("c1"), {}, QStringLiteral("201"));
  phone->publish(call, CallStatus::incoming);
  callboard({boardRow(QStringLiteral("201"), QStringLiteral("9001"))});
  EXPECT_FALSE(service->identityFor(call).queue);
}

}  // namespace
