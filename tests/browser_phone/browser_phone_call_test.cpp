// Calls of the running root (MainApp) against a standard browser phone: Chromium's WebRTC with
// JsSIP, registered as bob (1002) with the simulator's Kamailio (tests/support/browser_phone.h).
// What such a peer insists on: the DTLS role of every re-offer, a refused re-INVITE that leaves
// the call as it was, blind transfer reported by its NOTIFY, media the test can measure, and
// audio of a type our offer named that its answer left out.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "media/media_session.h"
#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/core/desktop/window_manager.h"
#include "tesmo_desktop/core/telephony/sip_call.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/call/widgets/transfer_sheet.h"
#include "tests/support/browser_phone.h"
#include "tests/support/signed_in_root.h"
#include "tests/support/sim_session.h"
#include "tests/support/sip_far_party.h"
#include "tests/support/test_env.h"

namespace {

using namespace tesmo;
using namespace std::chrono_literals;
using testenv::BrowserPhone;
using testenv::Sim;

QString setupOf(const QString& sdp) {
  static const QRegularExpression re(QStringLiteral("a=setup:([a-z]+)"));
  return re.match(sdp).captured(1);
}

// The SDP body of a SIP message's text.
QString bodyOf(const QString& message) { return message.section(QStringLiteral("\r\n\r\n"), 1); }

class BrowserPhoneCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BrowserPhone::warmUp();
    qputenv("TESMO_ICE_ADDRESSES", "127.0.0.1");
    testenv::resetStores();
    Sim::reset();
    testenv::signInToSim();
    window.resize(920, 660);
    app = std::make_unique<MainApp>(&window, &wm);
    window.show();
    sip = app->services().sipService;
    ASSERT_NE(sip, nullptr);
    ASSERT_TRUE(testenv::registerWithSim(sip));
    testenv::showShell(*app);
    phone = BrowserPhone::shared();
    ASSERT_NE(phone, nullptr) << BrowserPhone::startError();
    phone->reset();
  }

  void TearDown() override {
    if (phone) phone->reset();
    if (sip) sip->disconnect();
    app.reset();
    qunsetenv("TESMO_ICE_ADDRESSES");
  }

  // We call the browser phone and it answers (beforeAnswer runs while it rings); true once audio
  // flows both ways.
  bool placedCallWithAudio(const std::function<void()>& beforeAnswer = {}) {
    if (!testenv::run(sip->placeCall(QStringLiteral("1002")))) return false;
    if (!phone->waitForEvent(QStringLiteral("incoming"))) return false;
    if (beforeAnswer) beforeAnswer();
    if (!phone->run(QStringLiteral("answer"))) return false;
    if (!testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); }, 10s)) return false;
    return audioFlowsBothWays();
  }

  // More audio arrives at both ends from now on.
  bool audioFlowsBothWays() {
    const auto call = sip->currentCall();
    if (!call || !call->media()) return false;
    const quint64 ours = call->media()->stats().framesReceived;
    const int theirs = phone->stats().value(QStringLiteral("packetsReceived")).toInt();
    return testenv::waitUntil(
        [&] {
          return call->media()->stats().framesReceived > ours + 10 &&
                 phone->stats().value(QStringLiteral("packetsReceived")).toInt() > theirs + 10;
        },
        10s);
  }

  // The browser re-offers (actpass, as every browser offer says) and we answer it.
  bool browserReoffered() {
    const int answers = int(phone->eventsNamed(QStringLiteral("sdp")).size());
    if (!phone->run(QStringLiteral("renegotiate"))) return false;
    return phone->waitForEvent(QStringLiteral("sdp"), [&](const QJsonObject& e) {
      return e.value(QStringLiteral("originator")).toString() == QStringLiteral("remote") &&
             e.value(QStringLiteral("type")).toString() == QStringLiteral("answer") &&
             phone->eventsNamed(QStringLiteral("sdp")).size() > answers;
    });
  }

  QStringList ourReoffers() const {
    QStringList out;
    for (const QString& invite : phone->requestsReceived("INVITE"))
      if (invite.contains(QRegularExpression(QStringLiteral("\r\nTo:[^\r]*;tag=")))) out << bodyOf(invite);
    return out;
  }

  // Blind transfer of the current call from the call view's dial pad, as a person does it.
  void blindTransferByHand(const QString& number) {
    ASSERT_TRUE(testenv::waitUntil([] { return testenv::visibleCallScreen() != nullptr; }));
    CallScreen* screen = testenv::visibleCallScreen();
    ASSERT_TRUE(testenv::waitUntil([&] { return screen->moreButton()->isVisible(); }));
    QTest::mouseClick(screen->moreButton(), Qt::LeftButton);
    ASSERT_NE(screen->moreSheet(), nullptr);
    QTest::mouseClick(screen->moreSheet()->transferButton, Qt::LeftButton);
    QPointer<TransferSheet> sheet = screen->transferSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->modeButton(), Qt::LeftButton);
    for (const QChar c : number) QTest::keyClick(sheet->dialPage(), c.toLatin1());
    ASSERT_EQ(sheet->dialledNumber(), number);
    QTest::mouseClick(sheet->dialBlindButton(), Qt::LeftButton);
  }

  BrowserPhone* phone = nullptr;
  QMainWindow window;
  QtWindowManager wm{&window};
  std::unique_ptr<MainApp> app;
  SipService* sip = nullptr;
};

// A call we placed, re-offered by the browser and answered by us, is held and resumed: our
// re-offers say actpass or the role the call has, never the other one, so the browser takes them.
TEST_F(BrowserPhoneCallTest, OurHoldAfterTheBrowsersReofferKeepsTheDtlsRoleAndTheCall) {
  ASSERT_TRUE(placedCallWithAudio());
  ASSERT_TRUE(browserReoffered());
  ASSERT_TRUE(audioFlowsBothWays());
  // The browser answered our offer and is the DTLS client: we are the server.
  QString browserRole;
  for (const QJsonObject& e : phone->eventsNamed(QStringLiteral("sdp")))
    if (browserRole.isEmpty() && e.value(QStringLiteral("originator")).toString() == QStringLiteral("local"))
      browserRole = setupOf(e.value(QStringLiteral("sdp")).toString());
  ASSERT_EQ(browserRole, QStringLiteral("active"));

  sip->toggleHold(true);
  ASSERT_TRUE(phone->waitForEvent(QStringLiteral("hold"), [](const QJsonObject& e) {
    return e.value(QStringLiteral("originator")).toString() == QStringLiteral("remote");
  })) << "the browser refused our hold";
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isOnHold(); }));
  sip->toggleHold(false);
  ASSERT_TRUE(phone->waitForEvent(QStringLiteral("unhold")));
  EXPECT_TRUE(audioFlowsBothWays());

  const QStringList reoffers = ourReoffers();
  ASSERT_EQ(reoffers.size(), 2);
  for (const QString& offer : reoffers)
    EXPECT_TRUE(setupOf(offer) == QStringLiteral("actpass") || setupOf(offer) == QStringLiteral("passive")) << offer;
  EXPECT_FALSE(phone->hasEvent(QStringLiteral("remoteDescriptionFailed")));
  EXPECT_FALSE(phone->hasEvent(QStringLiteral("ended")));
  ASSERT_TRUE(sip->currentCall());
  EXPECT_FALSE(sip->currentCall()->isEnded());
}

// A re-INVITE the browser refuses (488, or 491 every time we try again) leaves the call as it
// was: up, not held, with audio both ways; a later hold goes through.
TEST_F(BrowserPhoneCallTest, AReinviteTheBrowserRefusesLeavesTheCallAsItWas) {
  ASSERT_TRUE(placedCallWithAudio());
  ASSERT_TRUE(browserReoffered());
  const auto call = sip->currentCall();
  QSignalSpy holdFailed(call.get(), &SipCall::holdFailed);

  for (const int code : {488, 491}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(phone->run(QStringLiteral("configure"), QJsonObject{{QStringLiteral("refuseReinvite"), code}}));
    const int failedBefore = int(holdFailed.count());
    sip->toggleHold(true);
    // 491: the hold is tried again twice after RFC 3261's wait (up to 4 s each) before it fails.
    ASSERT_TRUE(testenv::waitUntil([&] { return holdFailed.count() > failedBefore; }, 15s));
    // Every re-INVITE was refused: one, or the first and the two tries after it.
    EXPECT_TRUE(testenv::waitUntil([&] { return phone->eventsNamed(QStringLiteral("reinviteRefused")).size() == (code == 491 ? 4 : 1); }));
    EXPECT_FALSE(call->isEnded()) << call->endCause();
    EXPECT_FALSE(call->isOnHold());
    EXPECT_TRUE(audioFlowsBothWays());
  }

  ASSERT_TRUE(phone->run(QStringLiteral("configure"), QJsonObject{{QStringLiteral("refuseReinvite"), 0}}));
  sip->toggleHold(true);
  EXPECT_TRUE(phone->waitForEvent(QStringLiteral("hold")));
  EXPECT_TRUE(testenv::waitUntil([&] { return call->isOnHold(); }));
  EXPECT_FALSE(phone->hasEvent(QStringLiteral("ended")));
}

// Blind transfer from the call view: the browser takes the REFER and calls the number; our leg
// stays until its NOTIFY tells how that went. A number nobody answers leaves the caller with us,
// and the view says so; a transfer that goes through ends our leg after the news, as
// "Transferred".
TEST_F(BrowserPhoneCallTest, ABlindTransferWaitsForTheBrowsersNotifyAndActsOnItsOutcome) {
  ASSERT_TRUE(placedCallWithAudio());
  auto* snack = window.findChild<SnackBarHost*>();
  ASSERT_NE(snack, nullptr);
  QSignalSpy shown(snack, &SnackBarHost::shown);

  // Nobody has 1099: the simulator's SIP server answers the browser's call 404.
  ASSERT_NO_FATAL_FAILURE(blindTransferByHand(QStringLiteral("1099")));
  ASSERT_TRUE(phone->waitForEvent(QStringLiteral("refer")));
  ASSERT_TRUE(testenv::waitUntil([&] { return shown.count() == 1; }, 10s));
  EXPECT_EQ(shown.at(0).at(0).toString(), QStringLiteral("Could not transfer to 1099. The call is still connected."));
  const auto call = sip->currentCall();
  ASSERT_TRUE(call);
  EXPECT_FALSE(call->isEnded());
  EXPECT_TRUE(phone->requestsReceived("BYE").isEmpty());
  EXPECT_TRUE(audioFlowsBothWays());

  // A desk phone answers 1009: the transfer goes through.
  testenv::SipFarParty desk(QStringLiteral("1009"), QStringLiteral("desk-1009-sip-secret"));
  desk.autoAnswer = true;
  ASSERT_TRUE(desk.start());
  ASSERT_NO_FATAL_FAILURE(blindTransferByHand(QStringLiteral("1009")));
  CallScreen* screen = testenv::visibleCallScreen();
  ASSERT_NE(screen, nullptr);
  auto* state = screen->findChild<QLabel*>(QStringLiteral("callState"));
  ASSERT_NE(state, nullptr);
  ASSERT_TRUE(testenv::waitUntil([&] { return state->text() == QStringLiteral("Transferred"); }, 10s)) << state->text();
  EXPECT_TRUE(call->isEnded());
  // Our BYE came after the browser's NOTIFY of the answered call, never before it.
  ASSERT_TRUE(testenv::waitUntil([&] { return !phone->requestsReceived("BYE").isEmpty(); }));
  int notified = -1, bye = -1;
  for (int i = 0; i < phone->events.size(); ++i) {
    const QJsonObject& e = phone->events.at(i);
    if (e.value(QStringLiteral("event")).toString() != QStringLiteral("sip")) continue;
    const QString text = e.value(QStringLiteral("text")).toString();
    if (notified < 0 && e.value(QStringLiteral("dir")).toString() == QStringLiteral("out") && text.startsWith(QStringLiteral("NOTIFY ")) &&
        text.contains(QStringLiteral("SIP/2.0 200 OK")))
      notified = i;
    if (bye < 0 && e.value(QStringLiteral("dir")).toString() == QStringLiteral("in") && text.startsWith(QStringLiteral("BYE ")))
      bye = i;
  }
  ASSERT_GE(notified, 0);
  EXPECT_GT(bye, notified);
  // The caller now talks with the desk phone.
  EXPECT_TRUE(testenv::waitUntil([&] { return desk.framesReceived() > 20; }, 10s));
  EXPECT_EQ(shown.count(), 1);
}

// The browser answers with PCMU alone (its answer's text lists "0 101") yet sends Opus, which its
// own WebRTC took from our offer: we hear it, and send what the answer names.
TEST_F(BrowserPhoneCallTest, TheBrowsersOpusIsHeardWhenItsAnswerNamesPcmuAlone) {
  ASSERT_TRUE(phone->run(QStringLiteral("configure"), QJsonObject{{QStringLiteral("answerFormats"), QJsonArray{0, 101}}}));
  ASSERT_TRUE(testenv::run(sip->placeCall(QStringLiteral("1002"))));
  ASSERT_TRUE(phone->waitForEvent(QStringLiteral("incoming")));
  ASSERT_TRUE(phone->run(QStringLiteral("answer")));
  ASSERT_TRUE(testenv::waitUntil([&] { return sip->currentCall() && sip->currentCall()->isEstablished(); }, 10s));
  // The answer as it reached us.
  QString answer;
  ASSERT_TRUE(phone->waitForEvent(QStringLiteral("sdp"), [&](const QJsonObject& e) {
    if (e.value(QStringLiteral("originator")).toString() != QStringLiteral("local") ||
        e.value(QStringLiteral("type")).toString() != QStringLiteral("answer"))
      return false;
    answer = e.value(QStringLiteral("sdp")).toString();
    return true;
  }));
  ASSERT_TRUE(answer.contains(QRegularExpression(QStringLiteral("m=audio \\d+ [A-Z/]+ 0 101\r\n")))) << answer.toStdString();
  const auto call = sip->currentCall();
  ASSERT_TRUE(call && call->media());
  ASSERT_TRUE(testenv::waitUntil([&] { return call->media()->sendCodec().has_value(); })) << call->media()->lastError().toStdString();
  EXPECT_EQ(call->media()->sendCodec(), media::AudioCodec::pcmu);
  // Audio both ways: the browser's Opus decoded here, our PCMU there.
  EXPECT_TRUE(audioFlowsBothWays()) << "received here: " << call->media()->stats().framesReceived;
  EXPECT_GT(call->media()->stats().receivedLevelDb, -40.0);
  EXPECT_FALSE(phone->hasEvent(QStringLiteral("remoteDescriptionFailed")));
}

// The far end's audio plays into the sink TESMO_AUDIO_SINK names, as the program's sounds do: here
// a file, in which the browser's 660 Hz tone is measured. The receiver reports we send the
// browser never give a cumulative loss of -1.
TEST_F(BrowserPhoneCallTest, ReceivedAudioPlaysIntoTheConfiguredSinkAndOurReportsCountLossSoundly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("received.raw"));
  // Set once the ring-back tone plays (to the default output), so that only the call writes the
  // file.
  const bool placed = placedCallWithAudio([&] {
    qputenv("TESMO_AUDIO_SINK", QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=16000 "
                                               "! filesink location=%1").arg(file).toUtf8());
  });
  qunsetenv("TESMO_AUDIO_SINK");
  ASSERT_TRUE(placed);
  // Two seconds of the tone, then the browser's view of our receiver reports.
  ASSERT_TRUE(testenv::waitUntil([&] { return QFileInfo(file).size() > 2 * 16000 * 2; }, 10s)) << QFileInfo(file).size();
  ASSERT_TRUE(testenv::waitUntil([&] { return phone->stats().value(QStringLiteral("reports")).toInt() >= 1; }, 15s));
  const QJsonObject stats = phone->stats();
  EXPECT_GE(stats.value(QStringLiteral("reportedLost")).toInt(-1), 0) << QJsonDocument(stats).toJson().toStdString();
  sip->hangup();
  ASSERT_TRUE(testenv::waitUntil([&] { return !sip->hasCurrentCall(); }));

  // The last second of what played: the tone's frequency stands far above its neighbours.
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  const int n = 16000;
  ASSERT_GE(bytes.size(), 2 * n * 2);
  const auto* samples = reinterpret_cast<const qint16*>(bytes.constData()) + bytes.size() / 2 - n;
  auto power = [&](double hz) {  // Goertzel
    const double k = 2 * std::cos(2 * M_PI * hz / 16000);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
      const double s0 = samples[i] / 32768.0 + k * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
  };
  const double tone = power(660);
  EXPECT_GT(tone, 1e3) << "no tone in what played";
  for (const double other : {440.0, 880.0, 1000.0}) EXPECT_GT(tone, 100 * power(other)) << other;
}

}  // namespace
