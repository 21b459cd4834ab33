// Calls through the tenant simulator's Kamailio between the softphone engine (alice, 1001)
// and a far party of our own user agent (bob, 1002): signalling, media measured on both
// sides, hold, keypad tones, transfer, busy and decline, the recovery call, unread counts.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <algorithm>
#include <gtest/gtest.h>

#include "media/sdp_util.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tests/support/kamailio_control.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using tesmo::CallEvent;
using tesmo::CallStatus;
using tesmo::SipCallState;
using tesmo::SipService;
using testenv::Sim;
using testenv::SipFarParty;
namespace media = tesmo::media;

using testenv::toneSession;

class ManualTimer : public tesmo::PeriodicTimer {
 public:
  void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
    this->interval = interval;
    this->tick = std::move(tick);
    running = true;
  }
  void stop() override { running = false; }
  void fire() {
    if (running && tick) tick();
  }
  std::chrono::milliseconds interval{0};
  std::function<void()> tick;
  bool running = false;
};

class CallKamailioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    sip = std::make_unique<SipService>();
    sip->setClock([this] { return QDateTime::currentDateTime().addMSecs(clockOffsetMs); });
    sip->setProbeEndpoints({{testenv::simHost(), 8443}});
    sip->setMediaSessionFactory([] { return toneSession(440.0); });
    QObject::connect(sip.get(), &SipService::callEvent, [this](const CallEvent& e) { events.append(e); });
    QObject::connect(sip.get(), &SipService::dialFailure, [this](const QString& t) { dialFailures.append(t); });
    QObject::connect(sip.get(), &SipService::mediaInterruption,
                     [this](const tesmo::MeetMediaInterruption& m) { interruptions.append(m.kind); });
    ASSERT_TRUE(testenv::run(sip->connect(QStringLiteral("1001"), QStringLiteral("alice-sip-secret"), QStringLiteral("1001"),
                                          testenv::simHost())));
    far = std::make_unique<SipFarParty>();
    ASSERT_TRUE(far->start());
  }

  void TearDown() override {
    if (!QFile::exists(qEnvironmentVariable("TESMO_SIM_STATE") + QStringLiteral("/kamailio/kamailio.mainpid")))
      testenv::kamailio::start();
    if (far) far->stop();
    far.reset();
    if (sip) sip->disconnect();
    sip.reset();
    testenv::waitUntil([] { return false; }, std::chrono::milliseconds(50));
  }

  QList<CallStatus> statuses() const {
    QList<CallStatus> s;
    for (const CallEvent& e : events) s.append(e.status);
    return s;
  }
  bool waitForStatus(CallStatus status, std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
    return testenv::waitUntil([&] { return statuses().contains(status); }, timeout);
  }
  quint64 ourFramesReceived() const {
    return sip->currentCall() && sip->currentCall()->media() ? sip->currentCall()->media()->stats().framesReceived : 0;
  }
  bool waitForAudioBothWays() {
    const quint64 ours = ourFramesReceived();
    const quint64 theirs = far->framesReceived();
    return testenv::waitUntil([&] { return ourFramesReceived() > ours + 10 && far->framesReceived() > theirs + 10; },
                              std::chrono::seconds(8));
  }
  // Establishes alice -> bob with audio flowing.
  void establishOutgoing() {
    far->autoAnswer = true;
    ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
    ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); },
                                   std::chrono::seconds(8)));
    ASSERT_TRUE(waitForAudioBothWays());
  }
  // bob -> alice, ringing at alice.
  std::shared_ptr<tesmo::SipCall> ringAlice(SipFarParty& caller) {
    const auto call = caller.dial(QStringLiteral("1001"));
    EXPECT_TRUE(call);
    EXPECT_TRUE(testenv::waitUntil([&] { return call && call->lastState() == SipCallState::progress; }));
    return call;
  }

  std::unique_ptr<SipService> sip;
  std::unique_ptr<SipFarParty> far;
  qint64 clockOffsetMs = 0;
  QList<CallEvent> events;
  QStringList dialFailures;
  QList<tesmo::MeetMediaInterruptionKind> interruptions;
};

TEST_F(CallKamailioTest, OutgoingCallRingsConnectsCarriesAudioBothWaysAndHangsUp) {
  ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
  ASSERT_TRUE(testenv::waitUntil([&] { return far->incomingCalls == 1 && sip->currentCall(); }));
  ASSERT_TRUE(waitForStatus(CallStatus::idle));  // ringing
  EXPECT_EQ(statuses(), (QList<CallStatus>{CallStatus::calling, CallStatus::connecting, CallStatus::idle}));
  EXPECT_FALSE(sip->currentCall()->isIncoming());
  EXPECT_EQ(sip->currentCall()->remoteUser(), QStringLiteral("1002"));
  // The far end sees who calls.
  EXPECT_TRUE(far->lastRemoteIdentity.contains(QStringLiteral("<sip:1001@"))) << far->lastRemoteIdentity.toStdString();
  EXPECT_TRUE(far->lastRemoteIdentity.startsWith(QStringLiteral("\"1001\""))) << far->lastRemoteIdentity.toStdString();

  ASSERT_TRUE(far->answer());
  ASSERT_TRUE(waitForStatus(CallStatus::connected));
  ASSERT_TRUE(waitForAudioBothWays());
  const auto ourStats = sip->currentCall()->media()->stats();
  EXPECT_GT(ourStats.receivedLevelDb, -30.0);  // the far party's tone, not silence
  EXPECT_GT(far->stats().receivedLevelDb, -30.0);
  for (const CallEvent& e : events) {
    EXPECT_EQ(e.callId, sip->currentCall()->callId());
    EXPECT_FALSE(e.isRecovery);
  }
  // The meeting pauses on the call and stays paused while it rings and once it is up.
  EXPECT_EQ(interruptions, (QList<tesmo::MeetMediaInterruptionKind>{tesmo::MeetMediaInterruptionKind::began}));

  // Mute silences what the far end hears without renegotiation.
  sip->toggleMute(true);
  EXPECT_EQ(events.last().status, CallStatus::connected);
  EXPECT_EQ(events.last().sipState, int(SipCallState::muted));
  EXPECT_TRUE(testenv::waitUntil([&] { return far->stats().receivedLevelDb < -50.0; }, std::chrono::seconds(3)));
  sip->toggleMute(false);
  EXPECT_TRUE(testenv::waitUntil([&] { return far->stats().receivedLevelDb > -30.0; }, std::chrono::seconds(3)));

  sip->hangup();
  EXPECT_EQ(events.last().status, CallStatus::ended);
  EXPECT_FALSE(sip->hasCurrentCall());
  EXPECT_TRUE(testenv::waitUntil([&] { return far->states.contains(SipCallState::ended); }));
  EXPECT_EQ(interruptions.last(), tesmo::MeetMediaInterruptionKind::ended);
}

QList<int> payloadTypes(const QByteArray& sdpText) {
  QList<int> out;
  for (const media::sdp::Format& f : media::sdp::parse(QString::fromUtf8(sdpText)).formats) out << f.payloadType;
  return out;
}

TEST_F(CallKamailioTest, HoldKeypadTonesAndASecondDialWhileACallIsUp) {
  establishOutgoing();
  const QString callId = sip->currentCall()->callId();
  QList<QChar> heard;
  QObject::connect(sip->currentCall().get(), &tesmo::SipCall::dtmfReceived, [&](QChar d) { heard.append(d); });

  // Hold: a re-INVITE offering sendonly; the far end answers recvonly and hears nothing.
  sip->toggleHold(true);
  ASSERT_TRUE(waitForStatus(CallStatus::held));
  EXPECT_TRUE(testenv::waitUntil([&] { return far->directions.contains(media::MediaDirection::recvonly); }));
  EXPECT_EQ(sip->currentCall()->media()->direction(), media::MediaDirection::sendonly);
  sip->toggleHold(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return events.last().sipState == int(SipCallState::unhold); }));
  EXPECT_EQ(events.last().status, CallStatus::connected);
  EXPECT_TRUE(testenv::waitUntil([&] { return far->directions.last() == media::MediaDirection::sendrecv; }));
  ASSERT_TRUE(waitForAudioBothWays());
  // Both re-offers kept every format of the call: Opus, PCMU and the telephone events.
  ASSERT_EQ(far->offersReceived.size(), 3);
  for (const QByteArray& offer : far->offersReceived) EXPECT_EQ(payloadTypes(offer), (QList<int>{111, 0, 110, 101})) << offer.toStdString();

  // Keypad tones arrive as telephone events, in order, both ways.
  EXPECT_TRUE(sip->currentCall()->media()->canSendDtmf());
  sip->sendDtmf(QStringLiteral("12#"));
  ASSERT_TRUE(far->sendDtmf(QStringLiteral("9*")));
  EXPECT_TRUE(testenv::waitUntil([&] { return far->digits.size() >= 3 && heard.size() >= 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(far->digits, (QList<QChar>{QLatin1Char('1'), QLatin1Char('2'), QLatin1Char('#')}));
  EXPECT_EQ(heard, (QList<QChar>{QLatin1Char('9'), QLatin1Char('*')}));

  // A second dial is refused with a dial failure; nothing is placed and no event appears.
  const int eventsBefore = events.size();
  const int farCallsBefore = far->incomingCalls;
  EXPECT_FALSE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
  EXPECT_EQ(dialFailures, QStringList{SipService::kCallInProgressText});
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(far->incomingCalls, farCallsBefore);
  EXPECT_EQ(events.size(), eventsBefore);
  EXPECT_EQ(sip->currentCall()->callId(), callId);
}

// A far party that holds as a browser softphone does, with a re-offer saying actpass, in a call
// we placed (we are DTLS passive): our answers keep the passive role, the far party accepts
// them, and the call goes on with audio and keypad tones both ways.
TEST_F(CallKamailioTest, AFarPartysActpassReoffersAreAnsweredInOurDtlsRole) {
  far->browserDtls = true;
  establishOutgoing();
  const auto call = sip->currentCall();
  QList<QChar> heard;
  QObject::connect(call.get(), &tesmo::SipCall::dtmfReceived, [&](QChar d) { heard.append(d); });

  ASSERT_TRUE(far->hold(true));
  ASSERT_TRUE(testenv::waitUntil([&] { return far->states.contains(SipCallState::hold); })) << far->dtlsRoleConflicts.join(QStringLiteral("; ")).toStdString();
  EXPECT_TRUE(call->media()->localDescription().contains(QStringLiteral("a=setup:passive"))) << call->media()->localDescription().toStdString();
  EXPECT_EQ(call->media()->direction(), media::MediaDirection::recvonly);
  ASSERT_TRUE(far->hold(false));
  ASSERT_TRUE(testenv::waitUntil([&] { return far->states.contains(SipCallState::unhold); }));
  EXPECT_TRUE(call->media()->localDescription().contains(QStringLiteral("a=setup:passive")));
  EXPECT_TRUE(far->dtlsRoleConflicts.isEmpty()) << far->dtlsRoleConflicts.join(QStringLiteral("; ")).toStdString();

  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(sip->currentCall(), call);
  EXPECT_FALSE(call->isEnded());
  EXPECT_EQ(events.last().status, CallStatus::connected);
  ASSERT_TRUE(waitForAudioBothWays());
  sip->sendDtmf(QStringLiteral("7"));
  ASSERT_TRUE(far->sendDtmf(QStringLiteral("3")));
  EXPECT_TRUE(testenv::waitUntil([&] { return !far->digits.isEmpty() && !heard.isEmpty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(far->digits, QList<QChar>{QLatin1Char('7')});
  EXPECT_EQ(heard, QList<QChar>{QLatin1Char('3')});
}

// ICE or DTLS giving up ends the call: BYE to the far end and a failed call event, instead of a
// call that runs on silent.
TEST_F(CallKamailioTest, AFailedMediaConnectionEndsTheCallAsFailed) {
  // A broken far end: its answer claims the passive DTLS role while it acts active, so both ends
  // open DTLS as clients and the handshake fails. It does not notice the failure itself.
  far->rewriteSdp = [](const tesmo::sip::SipMessage& m) {
    QByteArray body = m.body();
    if (m.isResponse()) body.replace("a=setup:active", "a=setup:passive");
    return body;
  };
  far->noticesMediaFailure = false;
  far->autoAnswer = true;
  testenv::LogCapture capture;
  ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
  ASSERT_TRUE(waitForStatus(CallStatus::failed));
  const CallEvent last = events.last();
  EXPECT_EQ(last.status, CallStatus::failed);
  ASSERT_TRUE(last.call);
  EXPECT_TRUE(last.call->mediaFailed());
  EXPECT_EQ(last.call->endCause(), QStringLiteral("Media connection failed"));
  EXPECT_EQ(statuses().count(CallStatus::failed), 1);
  EXPECT_FALSE(sip->hasCurrentCall());
  EXPECT_TRUE(capture.contains(QStringLiteral("SipCall: the media connection of call ") + last.callId));
  // The far end got our BYE.
  EXPECT_TRUE(testenv::waitUntil([&] { return far->states.contains(SipCallState::ended); }));
  EXPECT_EQ(interruptions.last(), tesmo::MeetMediaInterruptionKind::ended);
}

// A number no account has (an outside number: the simulated tenant has no trunk) is refused
// 404 Not Found, once: the call fails with that answer and no second final answer follows.
TEST_F(CallKamailioTest, ACallToANumberNoPhoneHasIsRefusedNotFoundOnce) {
  testenv::LogCapture capture;
  ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("+15550100"))));
  ASSERT_TRUE(waitForStatus(CallStatus::failed));
  const CallEvent last = events.last();
  ASSERT_TRUE(last.call);
  EXPECT_EQ(last.call->endCode(), 404);
  EXPECT_EQ(last.call->endCause(), QStringLiteral("Not Found"));
  EXPECT_FALSE(sip->hasCurrentCall());
  EXPECT_FALSE(testenv::waitUntil([&] { return capture.contains(QStringLiteral("response without a waiting request")); },
                                  std::chrono::milliseconds(500)))
      << capture.linesContainingAny({QStringLiteral("response without")}).join(QLatin1Char('\n')).toStdString();
}

TEST_F(CallKamailioTest, SigningOutDuringACallEndsItAtTheFarEnd) {
  establishOutgoing();
  sip->disconnect();
  EXPECT_TRUE(testenv::waitUntil([&] { return far->states.contains(SipCallState::ended); }));
  EXPECT_FALSE(sip->hasCurrentCall());
  EXPECT_EQ(events.last().status, CallStatus::ended);
}

TEST_F(CallKamailioTest, BlindTransferRefersToTheExtensionAndHangsUpOnceAccepted) {
  establishOutgoing();
  QList<tesmo::BlindTransferResult> results;
  ASSERT_TRUE(sip->blindTransfer(QStringLiteral("1003"), [&](tesmo::BlindTransferResult r) { results.append(r); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return !results.isEmpty(); }));
  EXPECT_EQ(results, QList<tesmo::BlindTransferResult>{tesmo::BlindTransferResult::accepted});
  EXPECT_EQ(far->referTargets, QStringList{QStringLiteral("sip:1003@") + testenv::simHost()});
  ASSERT_TRUE(waitForStatus(CallStatus::ended));
  EXPECT_FALSE(sip->hasCurrentCall());
  EXPECT_TRUE(testenv::waitUntil([&] { return far->states.contains(SipCallState::ended); }));
  // Settled once: the NOTIFY that follows changes nothing.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(results.size(), 1);

  // Without a call there is nothing to transfer and the callback is not called.
  EXPECT_FALSE(sip->blindTransfer(QStringLiteral("1003"), [&](tesmo::BlindTransferResult r) { results.append(r); }));
  EXPECT_EQ(results.size(), 1);
}

TEST_F(CallKamailioTest, ARefusedTransferReportsFailedAndKeepsTheCall) {
  far->acceptRefer = false;
  establishOutgoing();
  QList<tesmo::BlindTransferResult> results;
  ASSERT_TRUE(sip->blindTransfer(QStringLiteral("1003@example.net"), [&](tesmo::BlindTransferResult r) { results.append(r); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return !results.isEmpty(); }));
  EXPECT_EQ(results, QList<tesmo::BlindTransferResult>{tesmo::BlindTransferResult::failed});
  EXPECT_EQ(far->referTargets, QStringList{QStringLiteral("sip:1003@example.net")});
  EXPECT_TRUE(sip->hasCurrentCall());
  // A target that would break the header is refused before anything is sent.
  results.clear();
  EXPECT_FALSE(sip->blindTransfer(QStringLiteral("1003@host>;x=1"), [&](tesmo::BlindTransferResult r) { results.append(r); }));
  EXPECT_EQ(results, QList<tesmo::BlindTransferResult>{tesmo::BlindTransferResult::failed});
}

TEST_F(CallKamailioTest, IncomingCallRingsASecondOneIsAnswered480UnseenAndTheFirstConnects) {
  const auto first = ringAlice(*far);
  ASSERT_TRUE(waitForStatus(CallStatus::idle));
  EXPECT_EQ(statuses(), (QList<CallStatus>{CallStatus::incoming, CallStatus::idle}));
  ASSERT_TRUE(sip->currentCall());
  EXPECT_TRUE(sip->currentCall()->isIncoming());
  EXPECT_EQ(sip->currentCall()->remoteUser(), QStringLiteral("1002"));
  EXPECT_EQ(sip->currentCall()->remoteDisplayName(), QStringLiteral("Far Party"));

  // A second caller while the first one rings.
  testenv::LogCapture capture;
  SipFarParty second(QStringLiteral("1002"), QStringLiteral("bob-sip-secret"), 660.0);
  ASSERT_TRUE(second.start());
  const auto busy = second.dial(QStringLiteral("1001"));
  ASSERT_TRUE(busy);
  ASSERT_TRUE(testenv::waitUntil([&] { return busy->isEnded(); }));
  EXPECT_EQ(busy->endCode(), 480);
  EXPECT_EQ(statuses(), (QList<CallStatus>{CallStatus::incoming, CallStatus::idle}));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: busy \u2014 rejecting incoming call \"Far Party\" <sip:1002@")));

  sip->answer();
  ASSERT_TRUE(waitForStatus(CallStatus::connected));
  ASSERT_TRUE(waitForAudioBothWays());
  for (const CallEvent& e : events) EXPECT_EQ(e.callId, first->callId());

  // The far end hangs up.
  far->hangup();
  ASSERT_TRUE(waitForStatus(CallStatus::ended));
  EXPECT_FALSE(sip->hasCurrentCall());
  second.stop();
}

TEST_F(CallKamailioTest, DeclineSends603AndACancelledCallFails) {
  const auto call = ringAlice(*far);
  sip->decline();
  ASSERT_TRUE(testenv::waitUntil([&] { return call->isEnded(); }));
  EXPECT_EQ(call->endCode(), 603);
  EXPECT_EQ(events.last().status, CallStatus::failed);
  EXPECT_FALSE(sip->hasCurrentCall());

  // The caller gives up while it rings.
  events.clear();
  ringAlice(*far);
  ASSERT_TRUE(waitForStatus(CallStatus::idle));
  far->hangup();
  ASSERT_TRUE(waitForStatus(CallStatus::failed));
  EXPECT_FALSE(sip->hasCurrentCall());
}

TEST_F(CallKamailioTest, TheArmedRecoveryCallReplacesTheCurrentCallOnlyWhenFromTheExpectedParty) {
  establishOutgoing();
  const auto original = sip->currentCall();
  SipFarParty callback(QStringLiteral("1002"), QStringLiteral("bob-sip-secret"), 660.0);
  ASSERT_TRUE(callback.start());

  // Armed for another party: this caller is rejected as busy and the arm stays.
  sip->armRecoveryCall(QStringLiteral("1099"));
  auto stranger = callback.dial(QStringLiteral("1001"));
  ASSERT_TRUE(testenv::waitUntil([&] { return stranger->isEnded(); }));
  EXPECT_EQ(stranger->endCode(), 480);
  EXPECT_EQ(sip->currentCall(), original);

  // Armed for 1002: its call is answered at once and the old call is hung up.
  sip->armRecoveryCall(QStringLiteral("1002"));
  events.clear();
  const auto recovery = callback.dial(QStringLiteral("1001"));
  ASSERT_TRUE(testenv::waitUntil([&] { return recovery->isEstablished(); }));
  ASSERT_FALSE(events.isEmpty());
  EXPECT_EQ(events.first().status, CallStatus::connecting);
  EXPECT_TRUE(events.first().isRecovery);
  EXPECT_EQ(events.first().callId, recovery->callId());
  EXPECT_TRUE(sip->isRecoveredCall(recovery->callId()));
  EXPECT_EQ(sip->currentCall()->callId(), recovery->callId());
  for (const CallEvent& e : events) {
    EXPECT_EQ(e.callId, recovery->callId());
    EXPECT_TRUE(e.isRecovery);
  }
  // Answered at once: it never rings here.
  EXPECT_FALSE(statuses().contains(CallStatus::idle));
  EXPECT_FALSE(statuses().contains(CallStatus::incoming));
  EXPECT_TRUE(statuses().contains(CallStatus::connected));
  // The replaced call ends at the far end, and its end is not reported.
  EXPECT_TRUE(testenv::waitUntil([&] { return far->states.contains(SipCallState::ended); }));
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(200));
  for (const CallEvent& e : events) EXPECT_NE(e.callId, original->callId());

  // An arm older than 15 s is consumed by the next call, which is then rejected as busy.
  sip->armRecoveryCall();
  clockOffsetMs += 16000;
  SipFarParty late(QStringLiteral("1002"), QStringLiteral("bob-sip-secret"), 550.0);
  ASSERT_TRUE(late.start());
  const auto tooLate = late.dial(QStringLiteral("1001"));
  ASSERT_TRUE(testenv::waitUntil([&] { return tooLate->isEnded(); }));
  EXPECT_EQ(tooLate->endCode(), 480);
  EXPECT_EQ(sip->currentCall()->callId(), recovery->callId());
  late.stop();
  callback.stop();
}

TEST_F(CallKamailioTest, DialingChecksAStaleRegistrationFirstAndAFreshOneNot) {
  struct Case {
    qint64 registeredSecondsAgo;
    bool probes;
  };
  for (const Case c : {Case{30, false}, Case{90, true}}) {
    SCOPED_TRACE(c.registeredSecondsAgo);
    clockOffsetMs = c.registeredSecondsAgo * 1000 - (sip->lastRegisteredAt()->msecsTo(QDateTime::currentDateTime()));
    const qint64 logStart = testenv::kamailio::logSize();
    const int farCalls = far->incomingCalls;
    ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
    ASSERT_TRUE(testenv::waitUntil([&] { return far->incomingCalls == farCalls + 1; }));
    const bool registered = testenv::kamailio::logSince(logStart).contains(QStringLiteral("SIMLOG registered user=[1001]"));
    EXPECT_EQ(registered, c.probes);
    sip->hangup();
    ASSERT_TRUE(testenv::waitUntil([&] { return far->call->isEnded(); }));
    clockOffsetMs = 0;
  }
  EXPECT_TRUE(dialFailures.isEmpty());
}

TEST_F(CallKamailioTest, DialingWithTheServerDownRebuildsWaitsAndReportsNoConnection) {
  SipService::Timing timing;
  EXPECT_EQ(timing.dialRegistrationWait, std::chrono::milliseconds(6000));
  EXPECT_EQ(timing.dialConnectWait, std::chrono::milliseconds(8000));
  timing.dialConnectWait = std::chrono::milliseconds(1500);
  sip->setTiming(timing);
  far->stop();
  ASSERT_TRUE(testenv::kamailio::stop());
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip->stack().isConnected(); }));
  testenv::LogCapture capture;

  QElapsedTimer elapsed;
  elapsed.start();
  auto first = sip->placeCall(QStringLiteral("1002"));
  // A second dial while the first one checks the connection is not started.
  EXPECT_FALSE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: a call is already being placed -- ignoring.")));
  EXPECT_FALSE(testenv::run(std::move(first)));
  EXPECT_GE(elapsed.elapsed(), 1400);
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: dialing with the transport down -- reconnecting first.")));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: rebuilding the user agent (dialing with the transport down).")));
  EXPECT_TRUE(capture.contains(QStringLiteral("SipService: not dialing 1002 -- no connection.")));
  EXPECT_EQ(dialFailures, QStringList{SipService::kNoConnectionText});
  EXPECT_TRUE(events.isEmpty());
  ASSERT_TRUE(testenv::kamailio::start());
}

TEST_F(CallKamailioTest, AnArmedRecoveryCallWithoutACurrentCallIsAnsweredAndTheArmIsUsedUp) {
  sip->armRecoveryCall();
  const auto recovery = far->dial(QStringLiteral("1001"));
  ASSERT_TRUE(recovery);
  ASSERT_TRUE(testenv::waitUntil([&] { return recovery->isEstablished(); }));
  ASSERT_FALSE(events.isEmpty());
  EXPECT_EQ(events.first().status, CallStatus::connecting);
  EXPECT_TRUE(events.first().isRecovery);
  EXPECT_FALSE(statuses().contains(CallStatus::incoming));
  ASSERT_TRUE(waitForAudioBothWays());
  far->hangup();
  ASSERT_TRUE(waitForStatus(CallStatus::ended));
  EXPECT_TRUE(events.last().isRecovery);
  EXPECT_FALSE(sip->isRecoveredCall(recovery->callId()));

  // The arm was used up: the next call rings.
  events.clear();
  ringAlice(*far);
  ASSERT_TRUE(waitForStatus(CallStatus::idle));
  EXPECT_EQ(statuses(), (QList<CallStatus>{CallStatus::incoming, CallStatus::idle}));
  EXPECT_FALSE(events.first().isRecovery);
}

TEST_F(CallKamailioTest, CallSetUpTimeFromInviteToFirstAudioOnLoopback) {
  far->autoAnswer = true;
  QList<qint64> times;
  // Five calls in a test run; TESMO_SETUP_CALLS=25 for a figure by hand.
  const int calls = qEnvironmentVariableIsSet("TESMO_SETUP_CALLS") ? qMax(1, qEnvironmentVariableIntValue("TESMO_SETUP_CALLS")) : 5;
  for (int i = 0; i < calls; ++i) {
    events.clear();
    ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
    const auto call = sip->currentCall();
    ASSERT_TRUE(call);
    ASSERT_TRUE(testenv::waitUntil([&] { return call->setupTimeMs() >= 0; }, std::chrono::seconds(8)));
    times.append(call->setupTimeMs());
    sip->hangup();
    ASSERT_TRUE(testenv::waitUntil([&] { return far->call && far->call->isEnded(); }));
  }
  std::sort(times.begin(), times.end());
  std::printf("[ MEASURED ] call set-up, INVITE sent to first audio frame received: median %lld ms, min %lld ms, max %lld ms (n=%lld)\n",
              static_cast<long long>(times[times.size() / 2]), static_cast<long long>(times.first()),
              static_cast<long long>(times.last()), static_cast<long long>(times.size()));
  EXPECT_LT(times[times.size() / 2], 3000);
}

int entriesIn(const char* dir) { return int(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size()); }

// Calls placed one after another by a loop that never returns to the event loop (waitUntil
// processes events, never deferred deletions): each finished call gives back its media (webrtcbin's
// ICE agent holds a thread and sockets) when it ends, on both sides, not when its objects are
// deleted later.
TEST_F(CallKamailioTest, FinishedCallsFreeTheirMediaThreadsAndDescriptorsWhenTheyEnd) {
  far->autoAnswer = true;
  const auto placeAndEnd = [&] {
    std::optional<bool> placed;
    auto placing = sip->placeCall(QStringLiteral("1002")).then([&](bool ok) { placed = ok; });
    ASSERT_TRUE(testenv::waitUntil([&] { return placed.has_value(); }));
    ASSERT_TRUE(*placed);
    const auto call = sip->currentCall();
    ASSERT_TRUE(call);
    ASSERT_TRUE(testenv::waitUntil([&] { return call->isEstablished() && call->media()->stats().framesReceived > 5; },
                                   std::chrono::seconds(8)));
    const auto theirs = far->call;
    sip->hangup();
    ASSERT_TRUE(testenv::waitUntil([&] { return theirs && theirs->isEnded(); }));
    EXPECT_EQ(call->media()->state(), media::MediaSession::State::closed);
  };
  placeAndEnd();  // GStreamer's own pools and caches are made by the first call
  if (HasFatalFailure()) return;
  const int threads = entriesIn("/proc/self/task"), descriptors = entriesIn("/proc/self/fd");
  constexpr int kCalls = 4;
  for (int i = 0; i < kCalls && !HasFatalFailure(); ++i) placeAndEnd();
  if (HasFatalFailure()) return;
  // Kept media would add a thread and several descriptors per call on each side. GStreamer's
  // thread pool may keep an idle thread or two for a while.
  EXPECT_TRUE(testenv::waitUntil([&] {
    return entriesIn("/proc/self/task") <= threads + 2 && entriesIn("/proc/self/fd") <= descriptors + 2;
  }, std::chrono::seconds(5)))
      << "threads " << threads << " -> " << entriesIn("/proc/self/task") << ", descriptors " << descriptors << " -> "
      << entriesIn("/proc/self/fd") << " after " << kCalls << " more calls";
}

TEST_F(CallKamailioTest, UnreadCountsArriveAtSignInAndEvery30Seconds) {
  auto* timer = new ManualTimer;
  sip->setUnreadPollTimer(std::unique_ptr<tesmo::PeriodicTimer>(timer));
  QList<SipService::UnreadCounts> counts;
  QObject::connect(sip.get(), &SipService::unreadCountsChanged, [&](const SipService::UnreadCounts& c) { counts.append(c); });
  const SipService::UnreadCounts initial{{QStringLiteral("voicemails"), 1}, {QStringLiteral("missed_calls"), 2}};

  sip->setLoggedIn();
  EXPECT_TRUE(timer->running);
  EXPECT_EQ(timer->interval, std::chrono::milliseconds(30000));
  ASSERT_TRUE(testenv::waitUntil([&] { return counts.size() == 1; }));
  EXPECT_EQ(counts.first(), initial);

  Sim::call("POST", QStringLiteral("/__sim/unread"),
            QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}, {QStringLiteral("voicemails"), 4},
                        {QStringLiteral("missed_calls"), 7}});
  timer->fire();
  ASSERT_TRUE(testenv::waitUntil([&] { return counts.size() == 2; }));
  EXPECT_EQ(counts.last(), (SipService::UnreadCounts{{QStringLiteral("voicemails"), 4}, {QStringLiteral("missed_calls"), 7}}));
  // Unchanged counts are published again.
  timer->fire();
  ASSERT_TRUE(testenv::waitUntil([&] { return counts.size() == 3; }));
  EXPECT_EQ(Sim::requestsTo(QStringLiteral("/desktop/unreadCount"), QStringLiteral("GET")).size(), 3);

  // Marking the call logs read resets the missed calls here and at the tenant.
  testenv::run(sip->markCallLogsAsRead());
  ASSERT_EQ(counts.size(), 4);
  EXPECT_EQ(counts.last(), (SipService::UnreadCounts{{QStringLiteral("voicemails"), 4}, {QStringLiteral("missed_calls"), 0}}));
  timer->fire();
  ASSERT_TRUE(testenv::waitUntil([&] { return counts.size() == 5; }));
  EXPECT_EQ(sip->missedCalls(), 0);

  // A count that is not an integer is a failure: the voicemails read before it are kept,
  // nothing is published.
  testenv::LogCapture capture;
  Sim::call("POST", QStringLiteral("/__sim/unread"),
            QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}, {QStringLiteral("voicemails"), 9},
                        {QStringLiteral("missed_calls"), QStringLiteral("lots")}});
  timer->fire();
  ASSERT_TRUE(testenv::waitUntil([&] { return capture.contains(QStringLiteral("SipService: Failed to refresh unread counts: ")); }));
  EXPECT_EQ(counts.size(), 5);
  EXPECT_EQ(sip->voicemails(), 9);
  EXPECT_EQ(sip->missedCalls(), 0);

  // Signing out stops the polling.
  sip->disconnect();
  EXPECT_FALSE(timer->running);
}

}  // namespace
