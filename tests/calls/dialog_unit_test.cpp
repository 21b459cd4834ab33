// INVITE dialog rules that a real server rarely shows on cue, against a scripted peer:
// an answer that arrives after CANCEL, crossing re-INVITEs, the route set and remote target
// of in-dialog requests, session timer roles and expiry.
#include <QTimer>
#include <gtest/gtest.h>

#include "media/sdp_util.h"
#include "sip/sip_dialog.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tests/support/test_env.h"
#include "tests/support/tone_session.h"

namespace {

using tesmo::sip::CallAgent;
using tesmo::sip::InviteSession;
using tesmo::sip::SipMessage;
using tesmo::sip::TransportState;

// Records what the user agent sends; the test plays the server.
class ScriptedPeer : public tesmo::sip::SipTransport {
 public:
  using SipTransport::SipTransport;
  void open() override {
    // The state flips at once but the signal waits for the next event loop turn, so a listener
    // that connects after open() returns still hears it. With this object as the timer's context,
    // a peer deleted before that turn emits nothing.
    state_ = TransportState::connected;
    QTimer::singleShot(0, this, [this] { Q_EMIT stateChanged(state_, {}); });
  }
  void close() override { state_ = TransportState::disconnected; }
  // Bytes that do not parse are left out of the record, yet the sender is told the send succeeded.
  // A malformed message therefore shows up in a test as a missing one, not as a transport error.
  bool send(const QByteArray& bytes) override {
    if (auto m = tesmo::sip::parseSipMessage(bytes)) sent.append(*m);
    return true;
  }
  TransportState state() const override { return state_; }
  QByteArray viaTransport() const override { return "WSS"; }
  // The message is turned back into bytes so the user agent has to parse it as it would from the
  // wire. Tests look at what was sent directly after this call, so they count on the signal being
  // handled before it returns.
  void inject(const SipMessage& m) { Q_EMIT messageReceived(m.toBytes()); }

  // Returns copies in the order of sending, so last() is the newest request and stays valid when
  // more are sent. The record grows until a test clears it, and first() or last() may only be used
  // once a match is known to exist.
  QList<SipMessage> sentOf(const QByteArray& method) const {
    QList<SipMessage> out;
    for (const SipMessage& m : sent)
      if (m.isRequest() && m.method() == method) out.append(m);
    return out;
  }
  // Selects by status code alone: a 200 to an INVITE and a 200 to an UPDATE land in the same list.
  // Where both can occur, check cseqMethod() or take last() right after the exchange in question.
  QList<SipMessage> responses(int code) const {
    QList<SipMessage> out;
    for (const SipMessage& m : sent)
      if (m.isResponse() && m.statusCode() == code) out.append(m);
    return out;
  }
  QList<SipMessage> sent;

 private:
  TransportState state_ = TransportState::disconnected;
};

// Builds the far end's response by echoing the headers that tie it to its transaction and dialog.
// The topmost Via carries the branch, and CSeq carries the number and method, so both are copied
// unchanged.
SipMessage responseTo(const SipMessage& request, int code, const QByteArray& reason, const QByteArray& toTag = "far1") {
  SipMessage r = SipMessage::response(code, reason);
  r.addHeader("Via", request.topVia());
  r.addHeader("From", request.header("From"));
  QByteArray to = request.header("To");
  // A tag is added only where the request has none and the code is above 100. A 180 to a first
  // INVITE gets ";tag=far1", while a re-INVITE already names the far tag, so toTag has no effect
  // there.
  if (code > 100 && request.toTag().isEmpty()) to += ";tag=" + toTag;
  r.addHeader("To", to);
  r.addHeader("Call-ID", request.callId());
  r.addHeader("CSeq", request.header("CSeq"));
  return r;
}

class DialogUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before start() so that the user agent comes up on the scripted peer and no network
    // is touched.
    ua.setTransportFactory([this](const tesmo::sip::SipUaSettings&, QObject* parent) {
      peer = new ScriptedPeer(parent);
      return peer.data();
    });
    tesmo::sip::SipUaSettings s;
    s.sipUri = QStringLiteral("sip:1001@tenant.test:7443");
    s.registrarServer = QStringLiteral("sip:tenant.test:7443");
    s.authorizationUser = QStringLiteral("1001");
    // None of these tests answers a REGISTER, so registration at start is switched off.
    s.registerOnStart = false;
    ua.start(s);
    agent = std::make_unique<CallAgent>(&ua);
    // The peer announces its connection from the event loop, so the loop has to run before a test
    // can send. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(testenv::waitUntil([&] { return ua.isConnected(); }));
  }
  void TearDown() override {
    // The call agent works on a raw pointer to the user agent, so it goes first, while that is
    // still running.
    agent.reset();
    ua.stop();
  }
  // An outgoing call answered 200 with two Record-Routes and a Contact.
  InviteSession* establishedOutgoing(const QByteArray& sessionExpires = "1800;refresher=uac") {
    InviteSession* s = agent->createOutgoing(QStringLiteral("1002"));
    s->invite("v=0 offer");
    // The INVITE is expected in the record as soon as invite() returns, without a wait. Taking
    // last() lets one test set up several calls in turn.
    const SipMessage invite = peer->sentOf("INVITE").last();
    SipMessage ok = responseTo(invite, 200, "OK");
    // The order of these two matters: proxy-b first and proxy-a second become a route set of
    // proxy-a, proxy-b for the caller.
    ok.addHeader("Record-Route", "<sip:proxy-b;lr>");
    ok.addHeader("Record-Route", "<sip:proxy-a;lr>");
    ok.addHeader("Contact", "<sip:1002@far.invalid;alias=1~2~6;transport=ws>");
    // An empty argument leaves the header out altogether, which stands for a far end that agrees
    // to no session timer.
    if (!sessionExpires.isEmpty()) ok.addHeader("Session-Expires", sessionExpires);
    ok.addHeader("Content-Type", "application/sdp");
    ok.setBody("v=0 answer");
    peer->inject(ok);
    return s;
  }
  SipMessage inDialogRequestFromFar(InviteSession* s, const QByteArray& method, int cseq, const QByteArray& branch) {
    // The first INVITE on record supplies our address and tag, so this helper suits a test with
    // one outgoing call, or one that clears the record between calls. The call must have been
    // answered with the default tag "far1", or the From below names another dialog.
    const SipMessage invite = peer->sentOf("INVITE").first();
    SipMessage r = SipMessage::request(method, ua.contactUri());
    // Each request needs a branch of its own; a repeated one would look like a retransmission of
    // the earlier request.
    r.addHeader("Via", "SIP/2.0/WSS far.invalid;branch=z9hG4bK" + branch);
    r.addHeader("From", "<sip:1002@tenant.test>;tag=far1");
    // Roles swap when the far end sends: our From, tag included, becomes its To.
    r.addHeader("To", invite.header("From"));
    r.addHeader("Call-ID", s->callId());
    // The far end counts its requests separately from ours, so 2 is valid here whatever number our
    // own INVITE used.
    r.addHeader("CSeq", QByteArray::number(cseq) + ' ' + method);
    r.addHeader("Contact", "<sip:1002@far.invalid;transport=ws>");
    return r;
  }

  // The far end's INVITE (from 1002) with an offer, and its ACK of our 2xx to it.
  SipMessage farInvite(const QByteArray& callId, const QByteArray& from, const QByteArray& to) const {
    SipMessage invite = SipMessage::request("INVITE", ua.contactUri());
    // The branch is derived from the Call-ID ("in-call-1" gives "z9hG4bKin-call-1"), so two calls
    // in a test stay apart as long as their Call-IDs differ.
    invite.addHeader("Via", "SIP/2.0/WSS far.invalid;branch=z9hG4bK" + callId);
    invite.addHeader("From", from);
    invite.addHeader("To", to);
    invite.addHeader("Call-ID", callId);
    // Later requests of the far end in this dialog must count on from 10, as the UPDATE numbered
    // 11 does. An ACK repeats the 10.
    invite.addHeader("CSeq", "10 INVITE");
    invite.addHeader("Contact", "<sip:1002@far.invalid;transport=ws>");
    invite.addHeader("Content-Type", "application/sdp");
    invite.setBody("v=0 offer");
    return invite;
  }
  SipMessage farAck(const SipMessage& invite, const QByteArray& localTag) const {
    SipMessage ack = SipMessage::request("ACK", ua.contactUri());
    // The ACK of a 2xx is a transaction of its own, hence a branch different from the INVITE's.
    ack.addHeader("Via", "SIP/2.0/WSS far.invalid;branch=z9hG4bKack-" + invite.callId());
    ack.addHeader("From", invite.header("From"));
    // The INVITE's To has no tag yet. The one added here must be taken from our own response,
    // otherwise the ACK matches no dialog.
    ack.addHeader("To", invite.header("To") + ";tag=" + localTag);
    ack.addHeader("Call-ID", invite.callId());
    ack.addHeader("CSeq", QByteArray::number(invite.cseq()) + " ACK");
    return ack;
  }

  tesmo::sip::SipUserAgent ua;
  // The transport is created with the parent the factory is handed, so this pointer owns nothing
  // and turns null when the transport is deleted.
  QPointer<ScriptedPeer> peer;
  std::unique_ptr<CallAgent> agent;
};

TEST_F(DialogUnitTest, InDialogRequestsFollowTheRouteSetAndTheRemoteTarget) {
  InviteSession* s = establishedOutgoing();
  ASSERT_TRUE(s->isEstablished());
  const SipMessage ack = peer->sentOf("ACK").last();
  // The request goes to the URI inside the Contact's angle brackets with all its parameters,
  // including the alias.
  EXPECT_EQ(ack.requestUri(), QByteArray("sip:1002@far.invalid;alias=1~2~6;transport=ws"));
  // The route set is the Record-Route list reversed.
  EXPECT_EQ(ack.headerValues("Route"), (QList<QByteArray>{"<sip:proxy-a;lr>", "<sip:proxy-b;lr>"}));
  // An ACK reuses the number of the INVITE it acknowledges, whereas the BYE below is a new request
  // and must count higher.
  EXPECT_EQ(ack.cseq(), peer->sentOf("INVITE").last().cseq());
  EXPECT_EQ(ack.toTag(), QByteArray("far1"));

  s->terminate();
  const SipMessage bye = peer->sentOf("BYE").last();
  EXPECT_EQ(bye.requestUri(), ack.requestUri());
  EXPECT_EQ(bye.headerValues("Route"), ack.headerValues("Route"));
  EXPECT_GT(bye.cseq(), ack.cseq());
  EXPECT_EQ(bye.toTag(), QByteArray("far1"));
  EXPECT_EQ(bye.fromTag(), ack.fromTag());
}

TEST_F(DialogUnitTest, AnAnswerAfterCancelIsAcknowledgedAndEndedByBye) {
  InviteSession* s = agent->createOutgoing(QStringLiteral("1002"));
  QList<QString> ends;
  // Connected before terminate(), because the end is reported during that call and would be missed
  // afterwards.
  QObject::connect(s, &InviteSession::ended, [&](bool, int, const QString& cause) { ends << cause; });
  s->invite("v=0 offer");
  const SipMessage invite = peer->sentOf("INVITE").last();
  // Hung up before any provisional answer: the CANCEL waits for one.
  s->terminate();
  // The owner learns of the end at once, although nothing has been sent to the far end yet.
  EXPECT_EQ(ends, QList<QString>{QStringLiteral("Canceled")});
  EXPECT_TRUE(peer->sentOf("CANCEL").isEmpty());
  peer->inject(responseTo(invite, 180, "Ringing"));
  ASSERT_EQ(peer->sentOf("CANCEL").size(), 1);
  // A CANCEL finds the INVITE it cancels by the branch, so it must repeat the INVITE's and not
  // make a new one.
  EXPECT_EQ(peer->sentOf("CANCEL").first().topViaBranch(), invite.topViaBranch());
  // The far end answered at the same moment: ACK it and end it at once.
  SipMessage ok = responseTo(invite, 200, "OK");
  ok.addHeader("Contact", "<sip:1002@far.invalid>");
  peer->inject(ok);
  EXPECT_EQ(peer->sentOf("ACK").size(), 1);
  EXPECT_EQ(peer->sentOf("BYE").size(), 1);
  // The late answer and the BYE that follows are cleaned up quietly: the owner already heard
  // "Canceled" and must not be told of a second end.
  EXPECT_EQ(ends.size(), 1);
}

TEST_F(DialogUnitTest, CrossingReinvitesAreAnswered491) {
  InviteSession* s = establishedOutgoing();
  // Left unanswered on purpose, so our offer is still open when the far end's INVITE arrives and
  // the two cross.
  ASSERT_TRUE(s->reinvite("v=0 hold"));
  peer->inject(inDialogRequestFromFar(s, "INVITE", 2, "x1"));
  ASSERT_EQ(peer->responses(491).size(), 1);
  // Our re-INVITE refused the same way is reported to the owner.
  QList<int> answers;
  QObject::connect(s, &InviteSession::reinviteAnswered, [&](int code, const QByteArray&) { answers << code; });
  // The newest INVITE on record is our re-INVITE. The first one was answered 200 long before.
  peer->inject(responseTo(peer->sentOf("INVITE").last(), 491, "Request Pending", "far1"));
  EXPECT_EQ(answers, QList<int>{491});
  // A 491 refuses just this one offer; the dialog and the call go on under the description agreed
  // before.
  EXPECT_TRUE(s->isEstablished());
}

// The far end re-INVITEs (here: holds) right after its 200 OK, before our media has taken in
// the answer: the re-offer waits for it and is answered, the call is reported up as usual.
TEST_F(DialogUnitTest, AReofferRightBehindTheAnswerIsAnswered) {
  const std::shared_ptr<tesmo::SipCall> call = tesmo::SipCall::outgoing(*agent, testenv::toneSession(440.0), QStringLiteral("1002"));
  ASSERT_TRUE(call);
  QList<tesmo::SipCallState> states;
  QObject::connect(call.get(), &tesmo::SipCall::stateChanged, [&](tesmo::SipCallState st) { states << st; });
  call->start();
  // The media makes its offer asynchronously, so unlike with a bare session the INVITE is not
  // there when start() returns.
  ASSERT_TRUE(testenv::waitUntil([&] { return !peer->sentOf("INVITE").isEmpty(); }));
  const SipMessage invite = peer->sentOf("INVITE").last();

  // The far end's media: its answer, and the hold offer it sends next.
  std::unique_ptr<tesmo::media::MediaSession> far(testenv::toneSession(880.0));
  // Collects the far side's descriptions in order: [0] is its answer to our offer, [1] the hold
  // offer. Both are made before anything is injected, so they can follow each other without a turn
  // of the event loop between them.
  QStringList farSdp;
  QObject::connect(far.get(), &tesmo::media::MediaSession::localDescriptionReady,
                   [&](tesmo::media::SdpType, const QString& sdp) { farSdp << sdp; });
  far->acceptOffer(QString::fromUtf8(invite.body()));
  ASSERT_TRUE(testenv::waitUntil([&] { return farSdp.size() == 1; }));
  far->setHold(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return farSdp.size() == 2; }));

  SipMessage ok = responseTo(invite, 200, "OK");
  ok.addHeader("Contact", "<sip:1002@far.invalid;transport=ws>");
  ok.addHeader("Content-Type", "application/sdp");
  ok.setBody(farSdp[0].toUtf8());
  peer->inject(ok);
  // The session's Call-ID and the default tag "far1", which the 200 above also carries, place this
  // re-INVITE in the dialog that has just been confirmed.
  SipMessage reinvite = inDialogRequestFromFar(call->session(), "INVITE", 2, "re1");
  reinvite.addHeader("Content-Type", "application/sdp");
  reinvite.setBody(farSdp[1].toUtf8());
  peer->inject(reinvite);  // in the same turn: our media is still applying the answer

  // Waits for any final answer to the INVITE, not just for a 200, so that a refusal ends the wait
  // at once and is named by the check for 488 below instead of running into the timeout.
  ASSERT_TRUE(testenv::waitUntil([&] {
    for (const SipMessage& r : peer->sent)
      if (r.isResponse() && r.cseqMethod() == "INVITE" && r.statusCode() >= 200) return true;
    return false;
  }));
  EXPECT_TRUE(peer->responses(488).isEmpty());
  // We placed this call, so the only 200 we can have sent is the one to the far end's re-INVITE.
  ASSERT_EQ(peer->responses(200).size(), 1);
  const QString answer = QString::fromUtf8(peer->responses(200).first().body());
  // A sendonly offer is answered recvonly: the far end keeps sending and we only listen. The local
  // media must have taken the same direction, which is checked further down.
  EXPECT_EQ(tesmo::media::sdp::parse(answer).direction, tesmo::media::MediaDirection::recvonly) << answer.toStdString();
  EXPECT_TRUE(states.contains(tesmo::SipCallState::accepted));
  EXPECT_EQ(call->media()->direction(), tesmo::media::MediaDirection::recvonly);
  // The far side's hold offer is still open until it gets this answer; only then can both ends
  // settle and connect.
  far->acceptAnswer(answer);
  using State = tesmo::media::MediaSession::State;
  EXPECT_TRUE(testenv::waitUntil([&] { return call->media()->state() == State::connected && far->state() == State::connected; },
                                 std::chrono::seconds(5)));
  call->hangup();
}

// Hold pressed in the same moment as Answer: the request waits until the call can re-offer
// (our answer made and sent, its ACK in) and then goes out as a sendonly re-INVITE. A resume
// the far end refuses is reported as failed, and the call says again that it is on hold.
TEST_F(DialogUnitTest, AHoldRightAfterAnswerWaitsForTheAckAndARefusedResumeIsReported) {
  using tesmo::SipCallState;
  using tesmo::media::MediaDirection;
  std::shared_ptr<tesmo::SipCall> call;
  // The call is built inside the signal, while the INVITE is being injected, so it exists as soon
  // as inject() returns. The second argument is a factory that supplies the media session when the
  // call asks for one.
  QObject::connect(agent.get(), &CallAgent::incomingCall, [&](InviteSession* s) {
    call = tesmo::SipCall::incoming(s, [] { return testenv::toneSession(440.0); });
  });
  std::unique_ptr<tesmo::media::MediaSession> far(testenv::toneSession(880.0));
  QStringList farSdp;
  QObject::connect(far.get(), &tesmo::media::MediaSession::localDescriptionReady,
                   [&](tesmo::media::SdpType, const QString& sdp) { farSdp << sdp; });
  far->createOffer();
  ASSERT_TRUE(testenv::waitUntil([&] { return farSdp.size() == 1; }));

  SipMessage invite = SipMessage::request("INVITE", ua.contactUri());
  invite.addHeader("Via", "SIP/2.0/WSS far.invalid;branch=z9hG4bKhold1");
  invite.addHeader("From", "\"Bob\" <sip:1002@tenant.test>;tag=b1");
  invite.addHeader("To", "<sip:1001@tenant.test>");
  invite.addHeader("Call-ID", "hold-call-1");
  invite.addHeader("CSeq", "10 INVITE");
  invite.addHeader("Contact", "<sip:1002@far.invalid;transport=ws>");
  invite.addHeader("Content-Type", "application/sdp");
  invite.setBody(farSdp[0].toUtf8());
  peer->inject(invite);
  ASSERT_TRUE(call);
  // Recording starts only here, since the call does not exist before the INVITE has been handled.
  QList<SipCallState> states;
  QList<bool> failedHolds;
  QObject::connect(call.get(), &tesmo::SipCall::stateChanged, [&](SipCallState st) { states << st; });
  QObject::connect(call.get(), &tesmo::SipCall::holdFailed, [&](bool wanted, const QString&) { failedHolds << wanted; });
  call->start();
  EXPECT_FALSE(call->hold(true));  // ringing: nothing to hold, nothing kept for later

  ASSERT_TRUE(call->answer());
  ASSERT_TRUE(call->hold(true));  // our answer is still being made
  EXPECT_TRUE(call->isHoldPending());
  ASSERT_TRUE(testenv::waitUntil([&] { return !peer->responses(200).isEmpty(); }));
  const SipMessage ok = peer->responses(200).last();
  // The pending hold must not leak into the answer: the 200 still says sendrecv, and the hold
  // follows as an offer of its own.
  EXPECT_EQ(tesmo::media::sdp::parse(QString::fromUtf8(ok.body())).direction, MediaDirection::sendrecv);
  far->acceptAnswer(QString::fromUtf8(ok.body()));
  // Before the ACK the dialog may not carry a re-INVITE: nothing goes out, the hold waits.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  // The wait above has a condition that never comes true, so it runs the event loop for its full
  // 300 ms. That gives a re-INVITE sent too early the time to show up here.
  EXPECT_TRUE(peer->sentOf("INVITE").isEmpty());
  EXPECT_FALSE(states.contains(SipCallState::hold));

  SipMessage ack = SipMessage::request("ACK", ua.contactUri());
  ack.addHeader("Via", "SIP/2.0/WSS far.invalid;branch=z9hG4bKhold2");
  ack.addHeader("From", invite.header("From"));
  // Taken from our 200 and not from the INVITE, because only the 200's To carries our tag.
  ack.addHeader("To", ok.header("To"));
  ack.addHeader("Call-ID", "hold-call-1");
  ack.addHeader("CSeq", "10 ACK");
  peer->inject(ack);
  // The far end placed this call, so the INVITEs on record are our re-INVITEs alone: the first is
  // the hold, the second the refused resume, the third the resume asked for again.
  ASSERT_TRUE(testenv::waitUntil([&] { return peer->sentOf("INVITE").size() == 1; }, std::chrono::seconds(5)));
  const SipMessage holdOffer = peer->sentOf("INVITE").last();
  EXPECT_EQ(tesmo::media::sdp::parse(QString::fromUtf8(holdOffer.body())).direction, MediaDirection::sendonly);
  far->acceptOffer(QString::fromUtf8(holdOffer.body()));
  ASSERT_TRUE(testenv::waitUntil([&] { return farSdp.size() == 2; }));
  // The re-INVITE's To already carries "b1" from the far end's From, so the response keeps that
  // tag.
  SipMessage held = responseTo(holdOffer, 200, "OK", "b1");
  held.addHeader("Contact", "<sip:1002@far.invalid;transport=ws>");
  held.addHeader("Content-Type", "application/sdp");
  held.setBody(farSdp[1].toUtf8());
  peer->inject(held);
  // The hold state is reported only after the far end's 200; up to then the hold counts as
  // pending.
  ASSERT_TRUE(testenv::waitUntil([&] { return states.contains(SipCallState::hold); }));
  EXPECT_TRUE(call->isOnHold());
  EXPECT_FALSE(call->isHoldPending());
  EXPECT_EQ(call->media()->direction(), MediaDirection::sendonly);

  // Resume, refused: reported, and the call is on hold as before.
  states.clear();
  // The states were cleared just before, so the hold found later can only be the one reported
  // after the refusal.
  ASSERT_TRUE(call->hold(false));
  ASSERT_TRUE(testenv::waitUntil([&] { return peer->sentOf("INVITE").size() == 2; }, std::chrono::seconds(5)));
  peer->inject(responseTo(peer->sentOf("INVITE").last(), 488, "Not Acceptable Here", "b1"));
  ASSERT_TRUE(testenv::waitUntil([&] { return !failedHolds.isEmpty(); }));
  // The signal carries what was wanted, not what the call is now: false stands for the resume that
  // was refused.
  EXPECT_EQ(failedHolds, QList<bool>{false});
  // Compared as a whole list: the call says "hold" once and passes through no other state on the
  // way back.
  EXPECT_EQ(states, QList<SipCallState>{SipCallState::hold});
  EXPECT_TRUE(call->isOnHold());
  EXPECT_FALSE(call->isHoldPending());
  EXPECT_EQ(peer->sentOf("ACK").size(), 2);  // the hold's 200 OK and the refusal are acknowledged
  // The media is back as it was: a resume asked for again goes out.
  ASSERT_TRUE(call->hold(false));
  ASSERT_TRUE(testenv::waitUntil([&] { return peer->sentOf("INVITE").size() == 3; }, std::chrono::seconds(5)));
  // Offering sendrecv again shows that the refused offer was withdrawn from the media and does not
  // block the next one.
  EXPECT_EQ(tesmo::media::sdp::parse(QString::fromUtf8(peer->sentOf("INVITE").last().body())).direction, MediaDirection::sendrecv);
  call->hangup();
}

TEST_F(DialogUnitTest, SessionTimerRolesFollowTheAnswersRefresher) {
  struct Case {
    QByteArray sessionExpires;
    int expires;
    bool weRefresh;
  };
  // The answer decides both values, not our request for 1800. With "900;refresher=uas" the
  // interval drops to 900 and the far end refreshes; with no header there is no timer, so the
  // interval is 0 and nobody refreshes.
  const QList<Case> cases = {{"1800;refresher=uac", 1800, true}, {"900;refresher=uas", 900, false}, {"", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sessionExpires.toStdString());
    // Cleared for each case so that the INVITE and UPDATE looked up below belong to this call.
    peer->sent.clear();
    InviteSession* s = establishedOutgoing(c.sessionExpires);
    const SipMessage invite = peer->sentOf("INVITE").last();
    EXPECT_EQ(invite.header("Session-Expires"), QByteArray("1800"));
    EXPECT_EQ(invite.header("Min-SE"), QByteArray("90"));
    EXPECT_TRUE(invite.header("Supported").contains("timer"));
    EXPECT_EQ(s->sessionExpires(), c.expires);
    EXPECT_EQ(s->weRefresh(), c.weRefresh);
    if (c.expires > 0) {
      ASSERT_TRUE(s->refreshSession());
      const SipMessage update = peer->sentOf("UPDATE").last();
      // The roles are named as seen from the UPDATE itself. We send it, so "uac" means us: 1800
      // with our refresh gives "1800;refresher=uac", and 900 with theirs gives
      // "900;refresher=uas".
      EXPECT_EQ(update.header("Session-Expires"),
                QByteArray::number(c.expires) + (c.weRefresh ? ";refresher=uac" : ";refresher=uas"));
    }
    s->terminate();
  }
}

TEST_F(DialogUnitTest, AnIncomingCallRingsAndItsUpdateIsAnswered) {
  InviteSession* incoming = nullptr;
  QObject::connect(agent.get(), &CallAgent::incomingCall, [&](InviteSession* s) { incoming = s; });
  SipMessage invite = farInvite("in-call-1", "\"Bob\" <sip:1002@tenant.test>;tag=b1", "<sip:1001@tenant.test>");
  // As the called side we return this header in the 200 and also use it as the route for our own
  // requests.
  invite.addHeader("Record-Route", "<sip:proxy-a;lr>");
  invite.addHeader("Supported", "timer");
  invite.addHeader("Session-Expires", "600");
  peer->inject(invite);
  ASSERT_TRUE(incoming);
  EXPECT_EQ(incoming->remoteDisplayName(), QByteArray("Bob"));
  EXPECT_EQ(incoming->remoteUser(), QByteArray("1002"));
  ASSERT_EQ(peer->responses(180).size(), 1);
  // Our tag is chosen with the 180. The 200 has to repeat it, or the caller would see a second
  // dialog.
  const QByteArray localTag = peer->responses(180).first().toTag();

  incoming->accept("v=0 answer");
  const SipMessage ok = peer->responses(200).last();
  EXPECT_EQ(ok.toTag(), localTag);
  EXPECT_EQ(ok.headerValues("Record-Route"), QList<QByteArray>{"<sip:proxy-a;lr>"});
  // No refresher asked for: the caller refreshes, we only watch.
  EXPECT_EQ(ok.header("Session-Expires"), QByteArray("600;refresher=uac"));
  EXPECT_EQ(ok.header("Require"), QByteArray("timer"));
  EXPECT_FALSE(incoming->weRefresh());

  // Accepting only sends the 200; the ACK, which must carry our tag, confirms the dialog before we
  // send requests of our own in it.
  peer->inject(farAck(invite, localTag));
  EXPECT_TRUE(incoming->isEstablished());
  // Our own UPDATE names the caller, now the answering side of it, as the refresher.
  ASSERT_TRUE(incoming->refreshSession());
  // The caller is still the one who refreshes, but in our UPDATE it is the answering side, so the
  // same role that read "uac" in the 200 reads "uas" here.
  EXPECT_EQ(peer->sentOf("UPDATE").last().header("Session-Expires"), QByteArray("600;refresher=uas"));
  EXPECT_EQ(peer->sentOf("UPDATE").last().requestUri(), QByteArray("sip:1002@far.invalid;transport=ws"));
  EXPECT_EQ(peer->sentOf("UPDATE").last().headerValues("Route"), QList<QByteArray>{"<sip:proxy-a;lr>"});

  SipMessage update = SipMessage::request("UPDATE", ua.contactUri());
  update.addHeader("Via", "SIP/2.0/WSS far.invalid;branch=z9hG4bKup1");
  update.addHeader("From", invite.header("From"));
  update.addHeader("To", invite.header("To") + ";tag=" + localTag);
  update.addHeader("Call-ID", "in-call-1");
  update.addHeader("CSeq", "11 UPDATE");
  update.addHeader("Session-Expires", "600;refresher=uac");
  peer->inject(update);
  // The 200 to the INVITE is on record too, so the method is checked to make sure this one answers
  // the UPDATE.
  const SipMessage updated = peer->responses(200).last();
  EXPECT_EQ(updated.cseqMethod(), QByteArray("UPDATE"));
  EXPECT_EQ(updated.header("Session-Expires"), QByteArray("600;refresher=uac"));

  // A request for a dialog that does not exist.
  update.setHeader("Call-ID", "no-such-call");
  // A new branch as well as a new Call-ID: with the old branch the request could be taken for a
  // repeat of the UPDATE already answered.
  update.setHeader("Via", "SIP/2.0/WSS far.invalid;branch=z9hG4bKup2");
  peer->inject(update);
  EXPECT_EQ(peer->responses(481).size(), 1);
}

// The dialog's requests of an incoming call carry the To of its INVITE as their From (RFC 3261
// section 12.2.1.1), whatever the account's own address looks like (here: with a port).
TEST_F(DialogUnitTest, AnIncomingCallsRequestsComeFromTheAddressItWasCalledAt) {
  InviteSession* incoming = nullptr;
  QObject::connect(agent.get(), &CallAgent::incomingCall, [&](InviteSession* s) { incoming = s; });
  // This To has a display name and no port, while the account's own address ends in ":7443", so a
  // From built from the account would differ from the expected one.
  const SipMessage invite = farInvite("in-call-from", "<sip:1002@tenant.test>;tag=b2", "\"Front Desk\" <sip:1001@tenant.test>");
  peer->inject(invite);
  ASSERT_TRUE(incoming);
  incoming->setAcceptsRefer(true);
  incoming->accept("v=0 answer");
  const QByteArray localTag = peer->responses(200).last().toTag();
  peer->inject(farAck(invite, localTag));
  ASSERT_TRUE(incoming->isEstablished());

  ASSERT_TRUE(incoming->refreshSession());
  ASSERT_TRUE(incoming->reinvite("v=0 hold"));
  SipMessage ok = responseTo(peer->sentOf("INVITE").last(), 200, "OK", "b2");
  ok.addHeader("Content-Type", "application/sdp");
  ok.setBody("v=0 held");
  peer->inject(ok);  // acknowledged by an ACK of ours
  ASSERT_NE(incoming->refer("sip:1003@tenant.test"), nullptr);
  incoming->terminate();

  // Each method is expected exactly once. The far end's INVITE and ACK are not counted, as the
  // record holds only what we sent: INVITE is our re-INVITE and ACK the one for its 200.
  for (const QByteArray method : {"UPDATE", "INVITE", "ACK", "REFER", "BYE"}) {
    SCOPED_TRACE(method.toStdString());
    ASSERT_EQ(peer->sentOf(method).size(), 1);
    const SipMessage sent = peer->sentOf(method).first();
    // The whole To of the far end's INVITE, display name included, with our tag appended.
    EXPECT_EQ(sent.header("From"), "\"Front Desk\" <sip:1001@tenant.test>;tag=" + localTag);
    EXPECT_EQ(sent.callId(), QByteArray("in-call-from"));
    EXPECT_EQ(sent.toTag(), QByteArray("b2"));
  }
}

// A REFER settles on the NOTIFY that reports the new call's final answer (RFC 3515): its 202
// only says the far end is trying, and a subscription that ends without an outcome fails it.
TEST_F(DialogUnitTest, AReferSettlesOnTheNotifyOfItsOutcomeNotOnItsAcceptance) {
  enum class Outcome { accepted, failed, pending };
  struct Case {
    const char* name;
    // Both halves count. "180 Ringing" with "active" leaves the transfer open, but the same line
    // with "terminated" fails it, since no final answer can follow any more.
    QList<std::pair<QByteArray, QByteArray>> notifies;  // status line, Subscription-State
    Outcome outcome;
  };
  const QList<Case> cases{
      {"answered", {{"SIP/2.0 100 Trying", "active;expires=60"}, {"SIP/2.0 200 OK", "terminated;reason=noresource"}}, Outcome::accepted},
      {"not found", {{"SIP/2.0 100 Trying", "active;expires=60"}, {"SIP/2.0 404 Not Found", "terminated"}}, Outcome::failed},
      {"ended without outcome", {{"SIP/2.0 180 Ringing", "terminated;reason=timeout"}}, Outcome::failed},
      {"still ringing", {{"SIP/2.0 180 Ringing", "active;expires=60"}}, Outcome::pending},
  };
  // Counts on across the cases, so no two NOTIFYs of the test share a branch.
  int branch = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InviteSession* s = establishedOutgoing();
    tesmo::sip::ReferRequest* refer = s->refer("sip:1003@tenant.test");
    ASSERT_NE(refer, nullptr);
    QStringList results;
    QObject::connect(refer, &tesmo::sip::ReferRequest::accepted, [&] { results << QStringLiteral("accepted"); });
    QObject::connect(refer, &tesmo::sip::ReferRequest::failed, [&](const QString& cause) { results << cause; });
    // Acceptance moves the transfer to trying and no further; neither signal may have fired yet.
    peer->inject(responseTo(peer->sentOf("REFER").last(), 202, "Accepted", "far1"));
    EXPECT_TRUE(refer->isTrying());
    EXPECT_FALSE(refer->isSettled());
    const SipMessage sentRefer = peer->sentOf("REFER").last();
    // Every case is a new dialog, so the far end's numbering can start over: its NOTIFYs are 11
    // and 12.
    int cseq = 10;
    for (const auto& [frag, state] : c.notifies) {
      SipMessage notify = SipMessage::request("NOTIFY", ua.contactUri());
      notify.addHeader("Via", "SIP/2.0/WSS far.invalid;branch=z9hG4bKn" + QByteArray::number(++branch));
      // The NOTIFY travels against the REFER, so From and To are swapped. Both already carry their
      // tags.
      notify.addHeader("From", sentRefer.header("To"));
      notify.addHeader("To", sentRefer.header("From"));
      notify.addHeader("Call-ID", sentRefer.callId());
      notify.addHeader("CSeq", QByteArray::number(++cseq) + " NOTIFY");
      notify.addHeader("Event", "refer");
      notify.addHeader("Subscription-State", state);
      notify.addHeader("Content-Type", "message/sipfrag;version=2.0");
      notify.setBody(frag + "\r\n");
      peer->inject(notify);
    }
    switch (c.outcome) {
      case Outcome::accepted: EXPECT_EQ(results, QStringList{QStringLiteral("accepted")}); break;
      // The cause text is left open: what counts is one single result that is not "accepted".
      case Outcome::failed: ASSERT_EQ(results.size(), 1); EXPECT_NE(results.first(), QStringLiteral("accepted")); break;
      case Outcome::pending: EXPECT_TRUE(results.isEmpty()); EXPECT_FALSE(refer->isSettled()); break;
    }
    s->terminate();
  }
}

}  // namespace
