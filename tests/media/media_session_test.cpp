// Two media sessions in one process, negotiating over loopback as a call's two ends would.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QElapsedTimer>
#include <cmath>

#include "media/media_engine.h"
#include "media/media_session.h"
#include "media/sdp_util.h"
#include "tests/media/media_test_util.h"

using namespace tesmo::media;
using namespace mediatest;

namespace {

// A sine of amplitude v has an RMS of 20*log10(v/sqrt(2)) dBFS.
double sineRmsDb(double amplitude) { return 20.0 * std::log10(amplitude / std::sqrt(2.0)); }

void settle(int ms) {
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

QString joined(const QStringList& l) { return l.join(QStringLiteral("; ")); }

}  // namespace

TEST(MediaSession, OfferAnswerCarriesEachSidesToneToTheOther) {
  Pair p(toneOptions(440, 0.8), toneOptions(1000, 0.2));
  QSignalSpy firstAudio(p.a.get(), &MediaSession::firstAudioReceived);
  p.a->createOffer();
  ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
  EXPECT_EQ(p.offers, QStringList{QStringLiteral("a")});
  EXPECT_EQ(p.answers, QStringList{QStringLiteral("b")});
  ASSERT_TRUE(testenv::waitUntil([&] {
    return p.a->state() == MediaSession::State::connected && p.b->state() == MediaSession::State::connected;
  }));
  // Each side hears the other's tone at the level it was sent: the real audio arrives decoded.
  EXPECT_NEAR(levelNear(*p.b, sineRmsDb(0.8), 1.5), sineRmsDb(0.8), 1.5);
  EXPECT_NEAR(levelNear(*p.a, sineRmsDb(0.2), 1.5), sineRmsDb(0.2), 1.5);
  EXPECT_NEAR(p.a->stats().sentLevelDb, sineRmsDb(0.8), 1.5);
  EXPECT_GT(p.a->stats().framesSent, 10u);
  EXPECT_EQ(firstAudio.count(), 1);
  EXPECT_GE(p.a->stats().firstAudioMs, 0);
  EXPECT_EQ(p.a->direction(), MediaDirection::sendrecv);
  EXPECT_EQ(p.b->direction(), MediaDirection::sendrecv);

  // What SIP carries: every candidate, no trickle, the default candidate in m=/c=, both codecs and
  // both telephone-event rates in the offer, keypad tones accepted in the answer.
  for (const QString& sdp : {p.lastOfferSdp, p.lastAnswerSdp}) {
    EXPECT_TRUE(sdp.contains(QStringLiteral("a=candidate:"))) << sdp;
    EXPECT_TRUE(sdp.contains(QStringLiteral("a=end-of-candidates"))) << sdp;
    EXPECT_FALSE(sdp.contains(QStringLiteral("trickle"))) << sdp;
    EXPECT_TRUE(sdp.contains(QStringLiteral("c=IN IP4 127.0.0.1"))) << sdp;
    EXPECT_TRUE(sdp.contains(QStringLiteral("UDP/TLS/RTP/SAVPF"))) << sdp;
    EXPECT_TRUE(sdp.contains(QStringLiteral("a=fingerprint:sha-256"))) << sdp;
    EXPECT_TRUE(sdp.contains(QStringLiteral("telephone-event/8000"), Qt::CaseInsensitive)) << sdp;
  }
  EXPECT_TRUE(p.lastOfferSdp.contains(QStringLiteral("OPUS/48000/2"), Qt::CaseInsensitive));
  EXPECT_TRUE(p.lastOfferSdp.contains(QStringLiteral("PCMU/8000"), Qt::CaseInsensitive));
  EXPECT_FALSE(p.lastOfferSdp.contains(QStringLiteral("TCP")));
}

// SIP peers that leave out a=mid and BUNDLE (and rtcp-mux-only) are served; our answer to such
// an offer carries no mid either.
TEST(MediaSession, PeersWithoutMidOrBundleAreServed) {
  Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
  p.filter = [](SdpType, QString sdp) {
    static const QRegularExpression drop(QStringLiteral("a=(mid|group|rtcp-mux-only)[^\r]*\r\n"));
    return sdp.remove(drop);
  };
  QString answerAsSent;
  QObject::connect(p.b.get(), &MediaSession::localDescriptionReady, [&](SdpType, const QString& s) { answerAsSent = s; });
  p.a->createOffer();
  ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
  EXPECT_FALSE(answerAsSent.contains(QStringLiteral("a=mid:"))) << answerAsSent;
  EXPECT_FALSE(answerAsSent.contains(QStringLiteral("a=group:"))) << answerAsSent;
  // Renegotiation works the same way.
  p.b->setHold(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 2; })) << joined(p.failures);
  EXPECT_EQ(p.a->direction(), MediaDirection::recvonly);
}

// A far end that offers video as well gets it refused (port 0) and the call's audio flows.
TEST(MediaSession, OfferedVideoIsRefused) {
  Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
  // a's offer gains a video stream on the way; b's answer loses it again before a sees it (a did
  // not offer video), the way the far end would read the refusal.
  QString answerAsSent;
  p.filter = [&](SdpType, QString sdp) {
    const int m = sdp.indexOf(QStringLiteral("m=audio"));
    if (sdp.contains(QStringLiteral("a=setup:actpass"))) {
      QString video = sdp.mid(m);
      video.replace(QRegularExpression(QStringLiteral("m=audio (\\d+) UDP/TLS/RTP/SAVPF [0-9 ]+")),
                    QStringLiteral("m=video \\1 UDP/TLS/RTP/SAVPF 96"));
      video.remove(QRegularExpression(QStringLiteral("a=(rtpmap|fmtp|rtcp-fb|ptime)[^\r]*\r\n")));
      video.replace(QStringLiteral("a=mid:audio0"), QStringLiteral("a=mid:video1"));
      video += QStringLiteral("a=rtpmap:96 VP8/90000\r\n");
      sdp.replace(QStringLiteral("a=group:BUNDLE audio0"), QStringLiteral("a=group:BUNDLE audio0 video1"));
      return sdp + video;
    }
    answerAsSent = sdp;
    const int v = sdp.indexOf(QStringLiteral("m=video"));
    return v < 0 ? sdp : sdp.left(v);
  };
  p.a->createOffer();
  ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
  EXPECT_TRUE(answerAsSent.contains(QStringLiteral("m=video 0 "))) << answerAsSent;
  EXPECT_TRUE(answerAsSent.contains(QStringLiteral("a=group:BUNDLE audio0\r\n"))) << answerAsSent;
  EXPECT_EQ(sdp::parse(answerAsSent).direction, MediaDirection::sendrecv);
}

// Codec choice: the answerer takes the offerer's first codec that it accepts.
TEST(MediaSession, NegotiatesTheFirstCommonCodec) {
  struct Case {
    QList<AudioCodec> offerer, answerer;
    AudioCodec expected;
  };
  const Case cases[] = {
      {{AudioCodec::opus, AudioCodec::pcmu}, {AudioCodec::opus, AudioCodec::pcmu}, AudioCodec::opus},
      {{AudioCodec::pcmu}, {AudioCodec::opus, AudioCodec::pcmu}, AudioCodec::pcmu},
      {{AudioCodec::opus, AudioCodec::pcmu}, {AudioCodec::pcmu}, AudioCodec::pcmu},
      {{AudioCodec::pcmu, AudioCodec::opus}, {AudioCodec::opus, AudioCodec::pcmu}, AudioCodec::pcmu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(codecName(c.offerer.first()).toStdString() + " offered first, answerer takes " +
                 std::to_string(c.answerer.size()) + " codecs");
    Pair p(toneOptions(440, 0.5, c.offerer), toneOptions(660, 0.5, c.answerer));
    p.a->createOffer();
    ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
    EXPECT_EQ(p.a->sendCodec(), c.expected);
    EXPECT_EQ(p.b->sendCodec(), c.expected);
    const QString name = c.expected == AudioCodec::opus ? QStringLiteral("OPUS/48000") : QStringLiteral("PCMU/8000");
    EXPECT_TRUE(p.lastAnswerSdp.contains(name, Qt::CaseInsensitive)) << p.lastAnswerSdp;
    if (c.expected == AudioCodec::pcmu) {
      EXPECT_FALSE(p.lastAnswerSdp.contains(QStringLiteral("OPUS"), Qt::CaseInsensitive)) << p.lastAnswerSdp;
    }
    EXPECT_NEAR(levelNear(*p.b, sineRmsDb(0.5), 2.0), sineRmsDb(0.5), 2.0);
    EXPECT_NEAR(levelNear(*p.a, sineRmsDb(0.5), 2.0), sineRmsDb(0.5), 2.0);
  }
}

TEST(MediaSession, HoldSendsSendonlyAndStopsMediaUntilUnhold) {
  Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
  QSignalSpy bDirection(p.b.get(), &MediaSession::directionChanged);
  p.a->createOffer();
  ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);

  p.a->setHold(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 2; })) << joined(p.failures);
  EXPECT_EQ(p.offers, (QStringList{QStringLiteral("a"), QStringLiteral("a")}));
  EXPECT_TRUE(p.lastOfferSdp.contains(QStringLiteral("a=sendonly"))) << p.lastOfferSdp;
  EXPECT_TRUE(p.lastAnswerSdp.contains(QStringLiteral("a=recvonly"))) << p.lastAnswerSdp;
  EXPECT_EQ(p.a->direction(), MediaDirection::sendonly);
  EXPECT_EQ(p.b->direction(), MediaDirection::recvonly);
  ASSERT_EQ(bDirection.count(), 1);
  EXPECT_EQ(bDirection.first().first().value<MediaDirection>(), MediaDirection::recvonly);
  settle(300);
  // Nothing flows while held: the held party stops sending, the holder sends no microphone audio.
  EXPECT_EQ(sentDuring(*p.b, 500), 0u);
  EXPECT_EQ(framesDuring(*p.a, 500), 0u);
  EXPECT_EQ(framesDuring(*p.b, 300), 0u);
  EXPECT_EQ(p.a->stats().receivedLevelDb, -INFINITY);  // no level is reported for audio that does not flow
  EXPECT_FALSE(p.a->sendDtmf(QStringLiteral("1")));     // no keypad tones while nothing is sent
  EXPECT_FALSE(p.b->sendDtmf(QStringLiteral("1")));

  p.a->setHold(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 3; })) << joined(p.failures);
  EXPECT_TRUE(p.lastOfferSdp.contains(QStringLiteral("a=sendrecv"))) << p.lastOfferSdp;
  EXPECT_EQ(p.a->direction(), MediaDirection::sendrecv);
  EXPECT_EQ(p.b->direction(), MediaDirection::sendrecv);
  EXPECT_TRUE(receivesFrames(*p.a, 5));
  EXPECT_TRUE(receivesFrames(*p.b, 5));
  // Keypad tones work again after the pause in the stream.
  ASSERT_TRUE(p.a->sendDtmf(QStringLiteral("9")));
  ASSERT_TRUE(testenv::waitUntil([&] { return !p.digitsAtB.isEmpty(); }, std::chrono::seconds(3)));
  EXPECT_EQ(p.digitsAtB, QList<QChar>{QLatin1Char('9')});
  EXPECT_TRUE(p.failures.isEmpty()) << joined(p.failures);
}

TEST(MediaSession, BothSidesHoldingMakesTheStreamInactive) {
  Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
  p.a->createOffer();
  ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
  p.a->setHold(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 2; })) << joined(p.failures);
  // Now the far end holds too, with its own re-INVITE.
  p.b->setHold(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 3; })) << joined(p.failures);
  EXPECT_TRUE(p.lastOfferSdp.contains(QStringLiteral("a=sendonly"))) << p.lastOfferSdp;
  EXPECT_TRUE(p.lastAnswerSdp.contains(QStringLiteral("a=inactive"))) << p.lastAnswerSdp;
  EXPECT_EQ(p.a->direction(), MediaDirection::inactive);
  EXPECT_EQ(p.b->direction(), MediaDirection::inactive);
  settle(200);
  EXPECT_EQ(sentDuring(*p.a, 400), 0u);
  EXPECT_EQ(sentDuring(*p.b, 100), 0u);
}

// A hold re-INVITE the far end refuses (491/488): the offer is rolled back and the call goes on,
// and either side can renegotiate afterwards. Run for the original offerer and answerer.
TEST(MediaSession, RefusedHoldOfferIsRolledBack) {
  for (bool offererHolds : {true, false}) {
    SCOPED_TRACE(offererHolds ? "offerer holds" : "answerer holds");
    Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
    p.a->createOffer();
    ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
    MediaSession& holder = offererHolds ? *p.a : *p.b;
    MediaSession& other = offererHolds ? *p.b : *p.a;

    p.relay = false;
    holder.setHold(true);
    ASSERT_TRUE(testenv::waitUntil([&] { return p.offers.size() == 2; })) << joined(p.failures);
    EXPECT_TRUE(holder.hasPendingOffer());
    holder.rollbackOffer();
    EXPECT_FALSE(holder.hasPendingOffer());
    EXPECT_FALSE(holder.isOnHold());
    EXPECT_EQ(holder.direction(), MediaDirection::sendrecv);
    EXPECT_GT(framesDuring(other, 500), 5u);

    // The far end now holds with its own re-INVITE, and is answered.
    p.relay = true;
    other.setHold(true);
    ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 2; })) << joined(p.failures);
    EXPECT_EQ(holder.direction(), MediaDirection::recvonly);
    EXPECT_EQ(other.direction(), MediaDirection::sendonly);
    other.setHold(false);
    ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 3; })) << joined(p.failures);
    EXPECT_TRUE(receivesFrames(holder, 5));
    EXPECT_TRUE(p.failures.isEmpty()) << joined(p.failures);
  }
}

// The DTLS roles settled by the first exchange hold for the whole call (RFC 5763 section 5,
// RFC 8842): a re-offer with actpass, as browsers send for hold, is answered with the role the
// answerer already has, whichever side placed the call and whichever side re-offers.
TEST(MediaSession, AnswersToReoffersKeepTheEstablishedDtlsRoles) {
  struct Case {
    bool aPlaces, aReoffers;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(std::string(c.aPlaces ? "a" : "b") + " placed the call, " + (c.aReoffers ? "a" : "b") + " re-offers");
    Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
    // Every offer after the first one says actpass, as a browser's does.
    p.filter = [&](SdpType type, const QString& sdp) {
      return type == SdpType::offer && !p.offers.isEmpty() ? sdp::withSetup(sdp, QStringLiteral("actpass")) : sdp;
    };
    MediaSession& caller = c.aPlaces ? *p.a : *p.b;
    MediaSession& reofferer = c.aReoffers ? *p.a : *p.b;
    MediaSession& answerer = c.aReoffers ? *p.b : *p.a;
    caller.createOffer();
    ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
    EXPECT_EQ(sdp::parse(p.lastOfferSdp).setup, QStringLiteral("actpass"));
    EXPECT_EQ(sdp::parse(p.lastAnswerSdp).setup, QStringLiteral("active"));
    // The caller offered actpass and was answered active: it is passive for the whole call.
    const QString answererRole = &answerer == &caller ? QStringLiteral("passive") : QStringLiteral("active");

    reofferer.setHold(true);
    ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 2; })) << joined(p.failures);
    EXPECT_EQ(sdp::parse(p.lastOfferSdp).setup, QStringLiteral("actpass"));
    EXPECT_EQ(sdp::parse(p.lastAnswerSdp).setup, answererRole) << p.lastAnswerSdp;
    reofferer.setHold(false);
    ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 3; })) << joined(p.failures);
    EXPECT_EQ(sdp::parse(p.lastAnswerSdp).setup, answererRole) << p.lastAnswerSdp;
    EXPECT_TRUE(receivesFrames(*p.a, 5));
    EXPECT_TRUE(receivesFrames(*p.b, 5));
    EXPECT_TRUE(p.failures.isEmpty()) << joined(p.failures);
  }
}

namespace {
QList<int> payloadTypes(const QString& sdpText) {
  QList<int> out;
  for (const sdp::Format& f : sdp::parse(sdpText).formats) out << f.payloadType;
  return out;
}
}  // namespace

// A peer that sends a type of our offer its answer left out (a browser whose answer lists PCMU
// alone while it sends Opus): we decode every type we offered; what we send is the answer's
// choice. Our own answerer plays that peer: its answer reaches the caller with Opus taken out.
TEST(MediaSession, TypesOfOurOfferMissingFromTheAnswerAreStillDecoded) {
  Pair p(toneOptions(440, 0.5), toneOptions(1000, 0.25));
  p.filter = [](SdpType type, const QString& sdp) {
    if (type != SdpType::answer) return sdp;
    QList<sdp::Format> kept;
    for (const sdp::Format& f : sdp::parse(sdp).formats)
      if (f.name != QLatin1String("OPUS") && !(f.name == QLatin1String("TELEPHONE-EVENT") && f.clockRate == 48000)) kept << f;
    kept.prepend(sdp::Format{0, QStringLiteral("PCMU"), 8000, 1});
    return sdp::withFormats(sdp, kept);
  };
  p.a->createOffer();
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 1; })) << joined(p.failures);
  EXPECT_EQ(payloadTypes(p.lastAnswerSdp), (QList<int>{0, 101})) << p.lastAnswerSdp;
  // The answerer sends Opus (its own answer chose it); the caller sends what the answer says.
  EXPECT_EQ(p.b->sendCodec(), AudioCodec::opus);
  EXPECT_EQ(p.a->sendCodec(), AudioCodec::pcmu);
  // The caller hears the answerer's Opus at the level it was sent.
  ASSERT_TRUE(testenv::waitUntil([&] { return p.a->stats().framesReceived > 25; }, std::chrono::seconds(8)))
      << "frames received: " << p.a->stats().framesReceived;
  EXPECT_NEAR(levelNear(*p.a, sineRmsDb(0.25), 2.0), sineRmsDb(0.25), 2.0);
  EXPECT_TRUE(p.failures.isEmpty()) << joined(p.failures);
  // And keeps hearing it after a hold and resume of its own, whose answers leave Opus out too.
  for (bool hold : {true, false}) {
    const int applied = p.answersApplied;
    p.a->setHold(hold);
    ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == applied + 1; })) << joined(p.failures);
  }
  const quint64 heard = p.a->stats().framesReceived;
  EXPECT_TRUE(testenv::waitUntil([&] { return p.a->stats().framesReceived > heard + 20; }, std::chrono::seconds(4)));
  EXPECT_EQ(p.a->sendCodec(), AudioCodec::pcmu);
}

// Hold and resume renegotiate: every re-offer lists all formats of the session, the codec in
// use first, so keypad tones keep working both ways afterwards.
TEST(MediaSession, ReoffersKeepEveryFormatOfTheSession) {
  struct Case {
    QList<AudioCodec> answererCodecs;
    QList<int> reofferTypes;  // the caller's re-offers
    AudioCodec codec;
  };
  const Case cases[] = {
      {{AudioCodec::opus, AudioCodec::pcmu}, {111, 0, 110, 101}, AudioCodec::opus},
      {{AudioCodec::pcmu}, {0, 111, 110, 101}, AudioCodec::pcmu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(codecName(c.codec).toStdString());
    Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5, c.answererCodecs));
    p.a->createOffer();
    ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
    EXPECT_EQ(payloadTypes(p.lastOfferSdp), (QList<int>{111, 0, 110, 101}));
    int applied = 1;
    for (MediaSession* holder : {p.a.get(), p.b.get()}) {
      for (bool hold : {true, false}) {
        holder->setHold(hold);
        ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == applied + 1; })) << joined(p.failures);
        ++applied;
        if (holder == p.a.get()) {
          EXPECT_EQ(payloadTypes(p.lastOfferSdp), c.reofferTypes) << p.lastOfferSdp;
        } else {
          // The answerer's re-offers: its codec first, then the caller's other codec and events.
          const sdp::Info offer = sdp::parse(p.lastOfferSdp);
          ASSERT_FALSE(offer.formats.isEmpty());
          EXPECT_EQ(offer.formats.first().name, c.codec == AudioCodec::opus ? QStringLiteral("OPUS") : QStringLiteral("PCMU"));
          EXPECT_EQ(offer.telephoneEventTypes(), (QList<int>{110, 101})) << p.lastOfferSdp;
        }
        EXPECT_FALSE(sdp::parse(p.lastAnswerSdp).telephoneEventTypes().isEmpty()) << p.lastAnswerSdp;
      }
    }
    EXPECT_EQ(p.a->sendCodec(), c.codec);
    EXPECT_EQ(p.b->sendCodec(), c.codec);
    ASSERT_TRUE(p.a->canSendDtmf());
    ASSERT_TRUE(p.b->canSendDtmf());
    ASSERT_TRUE(p.a->sendDtmf(QStringLiteral("4")));
    ASSERT_TRUE(p.b->sendDtmf(QStringLiteral("#")));
    ASSERT_TRUE(testenv::waitUntil([&] { return !p.digitsAtA.isEmpty() && !p.digitsAtB.isEmpty(); }, std::chrono::seconds(4)));
    EXPECT_EQ(p.digitsAtB, QList<QChar>{QLatin1Char('4')});
    EXPECT_EQ(p.digitsAtA, QList<QChar>{QLatin1Char('#')});
    const quint64 heard = p.a->stats().framesReceived;
    EXPECT_TRUE(testenv::waitUntil([&] { return p.a->stats().framesReceived > heard + 20; }, std::chrono::seconds(3)));
    EXPECT_TRUE(p.failures.isEmpty()) << joined(p.failures);
  }
}

// Keypad tones follow the last exchange: an answer without telephone-event takes them away,
// the next one with it gives them back.
TEST(MediaSession, KeypadTonesFollowTheNegotiatedAnswer) {
  Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
  bool dropEvents = false;
  p.filter = [&](SdpType type, const QString& sdp) {
    if (type != SdpType::answer || !dropEvents) return sdp;
    QList<sdp::Format> audio = sdp::parse(sdp).formats;
    audio.removeIf([](const sdp::Format& f) { return f.name == QLatin1String("TELEPHONE-EVENT"); });
    return sdp::withFormats(sdp, audio);
  };
  p.a->createOffer();
  ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
  ASSERT_TRUE(p.a->canSendDtmf());

  dropEvents = true;
  p.a->setHold(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 2; })) << joined(p.failures);
  p.a->setHold(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 3; })) << joined(p.failures);
  EXPECT_TRUE(sdp::parse(p.lastAnswerSdp).telephoneEventTypes().isEmpty());
  EXPECT_FALSE(p.a->canSendDtmf());
  EXPECT_FALSE(p.a->sendDtmf(QStringLiteral("1")));

  dropEvents = false;
  p.a->setHold(true);
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 4; })) << joined(p.failures);
  p.a->setHold(false);
  ASSERT_TRUE(testenv::waitUntil([&] { return p.answersApplied == 5; })) << joined(p.failures);
  ASSERT_TRUE(p.a->canSendDtmf());
  ASSERT_TRUE(p.a->sendDtmf(QStringLiteral("7")));
  ASSERT_TRUE(testenv::waitUntil([&] { return !p.digitsAtB.isEmpty(); }, std::chrono::seconds(3)));
  EXPECT_EQ(p.digitsAtB, QList<QChar>{QLatin1Char('7')});
  EXPECT_TRUE(p.failures.isEmpty()) << joined(p.failures);
}

TEST(MediaSession, MuteSilencesOutgoingAudioWithoutRenegotiation) {
  Pair p(toneOptions(440, 0.8), toneOptions(660, 0.5));
  p.a->createOffer();
  ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
  ASSERT_NEAR(levelNear(*p.b, sineRmsDb(0.8), 2.0), sineRmsDb(0.8), 2.0);

  p.a->setMuted(true);
  EXPECT_TRUE(p.a->isMuted());
  EXPECT_TRUE(testenv::waitUntil([&] { return p.b->stats().receivedLevelDb < -60.0 && p.a->stats().sentLevelDb < -60.0; },
                                 std::chrono::seconds(5)))
      << p.b->stats().receivedLevelDb << " heard, " << p.a->stats().sentLevelDb << " sent";
  EXPECT_GT(framesDuring(*p.b, 300), 5u);  // the stream keeps running, silent
  EXPECT_NEAR(levelNear(*p.a, sineRmsDb(0.5), 2.0), sineRmsDb(0.5), 2.0);  // and we still hear the far end
  EXPECT_EQ(p.offers.size(), 1);
  EXPECT_EQ(p.answers.size(), 1);

  p.a->setMuted(false);
  EXPECT_NEAR(levelNear(*p.b, sineRmsDb(0.8), 2.0), sineRmsDb(0.8), 2.0);
  EXPECT_EQ(p.offers.size(), 1);
}

TEST(MediaSession, KeypadTonesArriveAsTelephoneEvents) {
  for (AudioCodec codec : {AudioCodec::opus, AudioCodec::pcmu}) {
    SCOPED_TRACE(codecName(codec).toStdString());
    Pair p(toneOptions(440, 0.5, {codec}), toneOptions(660, 0.5));
    EXPECT_FALSE(p.a->sendDtmf(QStringLiteral("1")));  // nothing negotiated yet
    p.a->createOffer();
    ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
    ASSERT_TRUE(p.a->canSendDtmf());
    EXPECT_FALSE(p.a->sendDtmf(QStringLiteral("12x")));
    EXPECT_FALSE(p.a->sendDtmf(QString()));
    ASSERT_TRUE(p.a->sendDtmf(QStringLiteral("159#*0a")));
    ASSERT_TRUE(p.b->sendDtmf(QStringLiteral("D7")));
    const QList<QChar> expectedAtB{QLatin1Char('1'), QLatin1Char('5'), QLatin1Char('9'), QLatin1Char('#'),
                                   QLatin1Char('*'), QLatin1Char('0'), QLatin1Char('A')};
    const QList<QChar> expectedAtA{QLatin1Char('D'), QLatin1Char('7')};
    ASSERT_TRUE(testenv::waitUntil([&] { return p.digitsAtB.size() >= 7 && p.digitsAtA.size() >= 2; }, std::chrono::seconds(5)));
    settle(300);
    EXPECT_EQ(p.digitsAtB, expectedAtB);
    EXPECT_EQ(p.digitsAtA, expectedAtA);
    EXPECT_GE(p.a->stats().dtmfPacketsSent, 7u * 5u);
    // Tones replace audio packets; audio carries on afterwards.
    EXPECT_GT(framesDuring(*p.b, 300), 5u);
  }
}

// A broken or unusable far-end description is a clear error; the session stays usable.
TEST(MediaSession, MalformedRemoteOfferIsAClearError) {
  const QString goodHeader = QStringLiteral(
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
  const QString ice = QStringLiteral(
      "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
      "a=fingerprint:sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
      "a=setup:actpass\r\n");
  struct Case {
    const char* what;
    QString sdp;
    QString expected;
  };
  const Case cases[] = {
      {"empty", QString(), QStringLiteral("no v=0")},
      {"not SDP", QStringLiteral("hello world"), QStringLiteral("no v=0")},
      {"binary junk", QStringLiteral("v=0\r\n\x01\x02\x03garbage\r\n"), QStringLiteral("malformed SDP line")},
      {"no audio", goodHeader + QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n") + ice, QStringLiteral("no audio")},
      {"plain RTP", goodHeader + QStringLiteral("m=audio 4000 RTP/AVP 0\r\nc=IN IP4 127.0.0.1\r\n"), QStringLiteral("DTLS-SRTP")},
      {"rejected", goodHeader + QStringLiteral("m=audio 0 UDP/TLS/RTP/SAVPF 0\r\n") + ice, QStringLiteral("rejected")},
      {"no fingerprint", goodHeader + QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 0\r\na=ice-ufrag:ab\r\na=ice-pwd:cdcdcdcdcdcdcdcdcdcdcdcd\r\n"),
       QStringLiteral("fingerprint")},
      {"no ICE", goodHeader + QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 0\r\na=fingerprint:sha-256 00:11\r\n"), QStringLiteral("ICE")},
      {"bad payload type", goodHeader + QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF x\r\n") + ice, QStringLiteral("payload type")},
      {"no common codec", goodHeader + QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 18\r\na=rtpmap:18 G729/8000\r\n") + ice,
       QStringLiteral("no common audio codec (offered: G729)")},
  };
  Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
  QSignalSpy failed(p.b.get(), &MediaSession::negotiationFailed);
  QSignalSpy ready(p.b.get(), &MediaSession::localDescriptionReady);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    failed.clear();
    p.b->acceptOffer(c.sdp);
    ASSERT_TRUE(testenv::waitUntil([&] { return failed.count() == 1; }, std::chrono::seconds(2)));
    const QString reason = failed.first().first().toString();
    EXPECT_TRUE(reason.contains(c.expected)) << reason;
    EXPECT_EQ(p.b->lastError(), reason);
  }
  EXPECT_EQ(ready.count(), 0);
  // The same session then answers a proper offer and carries audio.
  p.failures.clear();
  p.a->createOffer();
  EXPECT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
}

TEST(MediaSession, AnswerWithoutOfferOrGarbageAnswerIsRefused) {
  auto a = std::make_unique<MediaSession>(toneOptions(440, 0.5));
  auto b = std::make_unique<MediaSession>(toneOptions(660, 0.5));
  QSignalSpy aFailed(a.get(), &MediaSession::negotiationFailed);
  a->acceptAnswer(QStringLiteral("v=0\r\n"));
  ASSERT_TRUE(testenv::waitUntil([&] { return aFailed.count() == 1; }));
  EXPECT_TRUE(aFailed.first().first().toString().contains(QStringLiteral("no offer")));

  QString offer, answer;
  QObject::connect(a.get(), &MediaSession::localDescriptionReady, [&](SdpType, const QString& s) { offer = s; });
  QObject::connect(b.get(), &MediaSession::localDescriptionReady, [&](SdpType, const QString& s) { answer = s; });
  a->createOffer();
  ASSERT_TRUE(testenv::waitUntil([&] { return !offer.isEmpty(); }));
  EXPECT_TRUE(a->hasPendingOffer());
  // A second offer while ours waits for its answer is refused (signalling answers 491).
  a->createOffer();
  ASSERT_TRUE(testenv::waitUntil([&] { return aFailed.count() == 2; }));
  a->acceptAnswer(QStringLiteral("v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 0\r\n"));
  ASSERT_TRUE(testenv::waitUntil([&] { return aFailed.count() == 3; }));
  EXPECT_TRUE(aFailed.last().first().toString().startsWith(QStringLiteral("invalid remote answer")));
  EXPECT_TRUE(a->hasPendingOffer());

  b->acceptOffer(offer);
  ASSERT_TRUE(testenv::waitUntil([&] { return !answer.isEmpty(); }));
  a->acceptAnswer(answer);
  EXPECT_TRUE(testenv::waitUntil([&] { return a->stats().framesReceived > 5 && b->stats().framesReceived > 5; }));
}

TEST(MediaSession, ClosedSessionRefusesWorkAndStopsMedia) {
  Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
  p.a->createOffer();
  ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
  p.b->close();
  EXPECT_EQ(p.b->state(), MediaSession::State::closed);
  EXPECT_FALSE(p.b->sendDtmf(QStringLiteral("1")));
  settle(200);
  EXPECT_EQ(framesDuring(*p.a, 400), 0u);
  QSignalSpy failed(p.b.get(), &MediaSession::negotiationFailed);
  p.b->createOffer();
  ASSERT_TRUE(testenv::waitUntil([&] { return failed.count() == 1; }));
  EXPECT_TRUE(failed.first().first().toString().contains(QStringLiteral("closed")));
}

namespace {
int openFileDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }
}  // namespace

// Finished calls give back their sockets and threads: nothing of a closed session stays behind.
TEST(MediaSession, FinishedCallsLeaveNothingBehind) {
  {
    Pair warm(toneOptions(440, 0.5), toneOptions(660, 0.5));  // process-wide state made once
    warm.a->createOffer();
    ASSERT_TRUE(warm.waitForAudioBothWays()) << joined(warm.failures);
  }
  settle(200);
  const int before = openFileDescriptors();
  for (int i = 0; i < 4; ++i) {
    Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
    p.a->createOffer();
    ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
    p.a->sendDtmf(QStringLiteral("1"));
    if (i % 2) p.a->close();  // closed first, or just destroyed
  }
  EXPECT_TRUE(testenv::waitUntil([&] { return openFileDescriptors() <= before + 2; }, std::chrono::seconds(3)))
      << "open descriptors before " << before << ", after " << openFileDescriptors();
}

namespace {
// The threads of the process, by id.
QSet<QString> threadIds() {
  const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  return QSet<QString>(ids.begin(), ids.end());
}

// The name a thread gave itself ("webrtc:ice", "pool-…").
QString threadName(const QString& id) {
  QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(id));
  return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
}
}  // namespace

// A finished call's streaming threads (GStreamer takes them from GLib's shared pool) stay parked
// for the next call and never end on their own: by default GLib ends such a thread half a second
// after its work is done, which after a call at the end of a program fell into the exit, where
// the thread's OpenSSL clean-up (it carried the call's DTLS) ran beside OpenSSL's exit-time
// clean-up ("double free or corruption") or beside LeakSanitizer's exit check (its tracer crashed).
TEST(MediaSession, StreamingThreadsOfAFinishedCallStayParked) {
  {
    Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
    p.a->createOffer();
    ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
    settle(300);
  }
  // The call's own ICE thread goes with its webrtcbin, which is let go of as the call ends;
  // what is left are the pool's threads.
  ASSERT_TRUE(testenv::waitUntil([] {
    for (const QString& id : threadIds())
      if (threadName(id).startsWith(QLatin1String("webrtc:"))) return false;
    return true;
  }, std::chrono::seconds(5)));
  const QSet<QString> parked = threadIds();
  QHash<QString, QString> names;
  for (const QString& id : parked) names.insert(id, threadName(id));
  settle(1500);  // three times GLib's wait of a pool thread for more work
  const QSet<QString> ended = parked - threadIds();
  QStringList endedNames;
  for (const QString& id : ended) endedNames << names.value(id);
  EXPECT_TRUE(ended.isEmpty()) << ended.size() << " of " << parked.size() << " threads ended after the call ("
                               << endedNames.join(QLatin1Char(' ')).toStdString() << ")";
}

// Set-up time on loopback: from asking for the offer to the first decoded audio frame at the
// offerer (offer, answer, ICE, DTLS, jitter buffer, first RTP). Printed for the record; the first
// session of a process also pays for the DTLS certificate, which MediaEngine makes ahead of time.
TEST(MediaSession, SetupTimeOnLoopback) {
  struct Run {
    qint64 offer = -1, answer = -1, connected = -1, audio = -1;
  };
  auto measure = [](Run* r) {
    Pair p(toneOptions(440, 0.5), toneOptions(660, 0.5));
    QElapsedTimer t;
    QObject::connect(p.a.get(), &MediaSession::localDescriptionReady, [&] { r->offer = t.elapsed(); });
    QObject::connect(p.b.get(), &MediaSession::localDescriptionReady, [&] { r->answer = t.elapsed(); });
    QObject::connect(p.a.get(), &MediaSession::stateChanged, [&](MediaSession::State s) {
      if (s == MediaSession::State::connected) r->connected = t.elapsed();
    });
    t.start();
    p.a->createOffer();
    ASSERT_TRUE(p.waitForAudioBothWays()) << joined(p.failures);
    r->audio = p.a->stats().firstAudioMs;
  };
  Run cold;
  measure(&cold);
  QList<Run> runs;
  for (int i = 0; i < 5; ++i) {
    Run r;
    measure(&r);
    runs << r;
  }
  auto median = [&](qint64 Run::*field) {
    QList<qint64> v;
    for (const Run& r : runs) v << r.*field;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf(
      "media set-up time on loopback (offer requested -> first audio frame received): median of 5 %lld ms "
      "[offer ready %lld, answer ready %lld, ICE+DTLS connected %lld]; first session of the process %lld ms\n",
      static_cast<long long>(median(&Run::audio)), static_cast<long long>(median(&Run::offer)),
      static_cast<long long>(median(&Run::answer)), static_cast<long long>(median(&Run::connected)),
      static_cast<long long>(cold.audio));
  ::testing::Test::RecordProperty("setup_ms_median", static_cast<int>(median(&Run::audio)));
  EXPECT_LT(median(&Run::audio), 2000);
}

// The media's one-time start-up runs on its own thread. A process that quits in the middle of it
// (a call rang, the user quit at once) waits for it and ends cleanly: a thread still making the
// DTLS key while the TLS library's exit clean-up ran would crash. ctest and the sanitizer build
// judge the exit; the test makes sure the exit comes mid-work, as it does in a fresh process.
TEST(MediaPreparation, AProcessQuittingWhileTheMediaIsBeingPreparedEndsCleanly) {
  using tesmo::media::MediaEngine;
  using tesmo::media::MediaUse;
  ASSERT_EQ(MediaEngine::preparation(MediaUse::meeting), MediaEngine::Preparation::notStarted)
      << "the media was prepared in this process already; run this test alone";
  MediaEngine::prepare(MediaUse::call);
  MediaEngine::prepare(MediaUse::meeting);
  MediaEngine::prepare(MediaUse::meeting);  // once: a second request joins the first
  EXPECT_EQ(MediaEngine::preparation(MediaUse::meeting), MediaEngine::Preparation::running);
  EXPECT_EQ(MediaEngine::preparation(MediaUse::call), MediaEngine::Preparation::running);
}

// Waiting for a preparation that nobody started starts it; each use is prepared on its own.
TEST(MediaPreparation, WaitingForThePreparationStartsItAndEndsWhenItIsDone) {
  using tesmo::media::MediaEngine;
  using tesmo::media::MediaUse;
  MediaEngine::waitPrepared(MediaUse::meeting);
  EXPECT_EQ(MediaEngine::preparation(MediaUse::meeting), MediaEngine::Preparation::done);
  EXPECT_EQ(MediaEngine::preparation(MediaUse::call), MediaEngine::Preparation::notStarted);
  MediaEngine::waitPrepared(MediaUse::call);
  EXPECT_EQ(MediaEngine::preparation(MediaUse::call), MediaEngine::Preparation::done);
}
