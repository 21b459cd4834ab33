// The far-party program that SIP tests use as the other end of a call's media.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>

#include "tests/media/media_test_util.h"

using namespace tesmo::media;
using namespace mediatest;

namespace {

// A sine's RMS is its amplitude divided by sqrt(2), here in dB relative to full scale: 0.8 gives
// about -4.9 and 0.3 about -13.5.
double sineRmsDb(double amplitude) { return 20.0 * std::log10(amplitude / std::sqrt(2.0)); }

// Runs the peer as a child process and talks to it in JSON, one object per line each way. Events
// are only ever appended to events_, so an index into it stays valid as a cursor for later waits.
class Peer {
 public:
  explicit Peer(const QStringList& args) {
    proc_.setProgram(testenv::binaryDir() + QStringLiteral("/bin/tesmo-media-peer"));
    proc_.setArguments(args + QStringList{QStringLiteral("--ice-address"), QStringLiteral("127.0.0.1")});
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] {
      buffer_ += proc_.readAllStandardOutput();
      int nl;
      // One read may hold several lines or stop inside one. Each complete line becomes an event
      // and the unfinished tail stays in buffer_ for the next read: after {"a":1}, a newline and
      // {"b, nl is 7, eight bytes are removed and {"b remains.
      while ((nl = buffer_.indexOf('\n')) >= 0) {
        events_ << QJsonDocument::fromJson(buffer_.left(nl)).object();
        buffer_.remove(0, nl + 1);
      }
    });
    proc_.start();
  }
  ~Peer() {
    send({{QStringLiteral("cmd"), QStringLiteral("quit")}});
    // The peer gets three seconds to act on quit before it is killed, so a stuck peer cannot hang
    // the test run.
    if (!proc_.waitForFinished(3000)) proc_.kill();
  }
  // Compact output matters: the newline ends a command, and line breaks inside an SDP string are
  // escaped by the JSON writer.
  void send(const QJsonObject& o) { proc_.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n'); }
  // Waits for the next event with this name after index from; returns it (empty on time-out).
  QJsonObject waitFor(const QString& name, int* from = nullptr, int timeoutMs = 8000) {
    // Without a cursor the search covers the whole history, so an event that has already arrived
    // is found at once.
    int start = from ? *from : 0;
    QJsonObject found;
    testenv::waitUntil(
        [&] {
          for (int i = start; i < events_.size(); ++i) {
            if (events_[i].value(QStringLiteral("event")).toString() == name) {
              found = events_[i];
              // The cursor moves just past the match, so the next wait cannot return the same
              // event; on a time-out it keeps its old value.
              if (from) *from = i + 1;
              return true;
            }
          }
          return false;
        },
        std::chrono::milliseconds(timeoutMs));
    return found;
  }
  QJsonObject stats() {
    // Starting at the current end skips the replies to earlier stats commands. On a time-out the
    // result is empty and its numbers read as 0.
    int from = events_.size();
    send({{QStringLiteral("cmd"), QStringLiteral("stats")}});
    return waitFor(QStringLiteral("stats"), &from);
  }
  QStringList digits() const {
    QStringList out;
    for (const QJsonObject& e : events_) {
      if (e.value(QStringLiteral("event")).toString() == QLatin1String("dtmf")) out << e.value(QStringLiteral("digit")).toString();
    }
    return out;
  }

 private:
  QProcess proc_;
  QByteArray buffer_;
  QList<QJsonObject> events_;
};

}  // namespace

TEST(MediaPeer, AnswersOurOfferPlaysItsToneAndHearsOurs) {
  Peer peer({QStringLiteral("--tone"), QStringLiteral("1000"), QStringLiteral("--volume"), QStringLiteral("0.3")});
  MediaSession a(toneOptions(440, 0.8));
  // Connected before createOffer() so that the offer cannot be missed.
  QObject::connect(&a, &MediaSession::localDescriptionReady, [&](SdpType, const QString& sdp) {
    peer.send({{QStringLiteral("cmd"), QStringLiteral("answer")}, {QStringLiteral("sdp"), sdp}});
  });
  QList<QChar> heard;
  QObject::connect(&a, &MediaSession::dtmfReceived, [&](QChar c) { heard << c; });
  a.createOffer();
  int cursor = 0;
  const QJsonObject answer = peer.waitFor(QStringLiteral("local-description"), &cursor);
  ASSERT_EQ(answer.value(QStringLiteral("type")).toString(), QStringLiteral("answer"));
  a.acceptAnswer(answer.value(QStringLiteral("sdp")).toString());
  ASSERT_TRUE(testenv::waitUntil([&] { return a.stats().framesReceived > 20; }));
  // The condition is never true, so this is a plain 300 ms pause that lets the stream run before
  // its level is judged.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_NEAR(levelNear(a, sineRmsDb(0.3), 2.0), sineRmsDb(0.3), 2.0);
  const QJsonObject st = peer.stats();
  EXPECT_GT(st.value(QStringLiteral("framesReceived")).toDouble(), 10);
  // The two sides use different volumes, about 8.5 dB apart, so with a 2 dB tolerance a side
  // hearing its own tone would fail.
  EXPECT_NEAR(st.value(QStringLiteral("receivedLevelDb")).toDouble(), sineRmsDb(0.8), 2.0);
  EXPECT_FALSE(peer.waitFor(QStringLiteral("first-audio")).isEmpty());

  ASSERT_TRUE(a.sendDtmf(QStringLiteral("42#")));
  peer.send({{QStringLiteral("cmd"), QStringLiteral("dtmf")}, {QStringLiteral("tones"), QStringLiteral("7")}});
  // Both directions must be complete before the digits are compared, as the events arrive
  // independently.
  ASSERT_TRUE(testenv::waitUntil([&] { return peer.digits().size() == 3 && heard.size() == 1; }, std::chrono::seconds(4)));
  EXPECT_EQ(peer.digits(), (QStringList{QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("#")}));
  EXPECT_EQ(heard, QList<QChar>{QLatin1Char('7')});
}

TEST(MediaPeer, OffersPcmuAndHoldsUs) {
  Peer peer({QStringLiteral("--codecs"), QStringLiteral("pcmu")});
  MediaSession a(toneOptions(440, 0.5));
  // This one handler passes on both of a's answers, the one to the first offer and the one to the
  // hold re-offer.
  QObject::connect(&a, &MediaSession::localDescriptionReady, [&](SdpType, const QString& sdp) {
    peer.send({{QStringLiteral("cmd"), QStringLiteral("remote-answer")}, {QStringLiteral("sdp"), sdp}});
  });
  int cursor = 0;
  peer.send({{QStringLiteral("cmd"), QStringLiteral("offer")}});
  QJsonObject offer = peer.waitFor(QStringLiteral("local-description"), &cursor);
  ASSERT_EQ(offer.value(QStringLiteral("type")).toString(), QStringLiteral("offer"));
  EXPECT_FALSE(offer.value(QStringLiteral("sdp")).toString().contains(QStringLiteral("OPUS"), Qt::CaseInsensitive));
  a.acceptOffer(offer.value(QStringLiteral("sdp")).toString());
  ASSERT_FALSE(peer.waitFor(QStringLiteral("remote-applied"), &cursor).isEmpty());
  ASSERT_TRUE(testenv::waitUntil([&] { return a.stats().framesReceived > 20; }));
  EXPECT_EQ(a.sendCodec(), AudioCodec::pcmu);
  EXPECT_EQ(peer.stats().value(QStringLiteral("codec")).toString(), QStringLiteral("pcmu"));

  // The far end holds: its re-offer is sendonly, we answer recvonly and stop sending.
  peer.send({{QStringLiteral("cmd"), QStringLiteral("hold")}, {QStringLiteral("on"), true}});
  // The cursor is already past the first exchange, so this is the re-offer and the wait below sees
  // its own remote-applied.
  offer = peer.waitFor(QStringLiteral("local-description"), &cursor);
  ASSERT_TRUE(offer.value(QStringLiteral("sdp")).toString().contains(QStringLiteral("a=sendonly")));
  a.acceptOffer(offer.value(QStringLiteral("sdp")).toString());
  ASSERT_FALSE(peer.waitFor(QStringLiteral("remote-applied"), &cursor).isEmpty());
  EXPECT_EQ(a.direction(), MediaDirection::recvonly);
  EXPECT_EQ(peer.stats().value(QStringLiteral("direction")).toString(), QStringLiteral("sendonly"));
  // Gives the sender time to stop after the switch to recvonly, because the count that follows
  // must be exactly zero.
  testenv::waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(sentDuring(a, 400), 0u);
}
