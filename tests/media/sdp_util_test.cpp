// SDP handling that SIP peers depend on, and the telephone-event payload.
#include <gtest/gtest.h>

#include "media/rfc4733.h"
#include "media/sdp_util.h"
#include "tests/support/test_env.h"

using namespace tesmo::media;

namespace {

// These lines end in CRLF, so further attributes can be appended straight after them. The helper
// below puts them after the m= line, which makes them attributes of the audio stream and not of
// the session.
const QString kIce = QStringLiteral(
    "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
    "a=fingerprint:sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n");

// Where an extra lands decides its level: sessionExtra comes before the m= line and so applies to
// the whole session, while mediaExtra closes the text and belongs to the audio stream. The parts
// are joined without separators, so each extra must bring its own CRLF. fmts changes the m= line
// only; the rtpmap lines for 111 and 101 stay in the text even when fmts leaves those types out.
QString description(const QString& sessionExtra, const QString& mediaExtra, const QString& fmts = QStringLiteral("111 0 101")) {
  return QStringLiteral("v=0\r\no=user 42 7 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n") + sessionExtra +
         QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF ") + fmts + QStringLiteral("\r\nc=IN IP4 0.0.0.0\r\n") + kIce +
         QStringLiteral("a=rtpmap:111 opus/48000/2\r\na=rtpmap:101 telephone-event/8000\r\n") + mediaExtra;
}

}  // namespace

TEST(Sdp, ParseReadsFormatsInOrderWithStaticTypes) {
  const sdp::Info info = sdp::parse(description({}, {}));
  ASSERT_TRUE(info.ok()) << info.error;
  // Asserted rather than expected, because the indexing below would run past the end of a shorter
  // list.
  ASSERT_EQ(info.formats.size(), 3);
  EXPECT_EQ(info.formats[0].name, QStringLiteral("OPUS"));
  EXPECT_EQ(info.formats[0].clockRate, 48000);
  EXPECT_EQ(info.formats[0].channels, 2);
  EXPECT_EQ(info.formats[1].name, QStringLiteral("PCMU"));  // static type 0 without rtpmap
  EXPECT_EQ(info.formats[1].clockRate, 8000);
  EXPECT_EQ(info.telephoneEventTypes(), QList<int>{101});
  // LF-only line ends are read as well.
  QString lf = description({}, {});
  lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_TRUE(sdp::parse(lf).ok());
  // An empty line between s= and t= must not make the parser give up on the rest.
  EXPECT_TRUE(sdp::parse(description({}, {}).replace(QStringLiteral("s=-\r\n"), QStringLiteral("s=-\r\n\r\n"))).ok());
}

TEST(Sdp, DirectionComesFromTheMediaThenTheSessionLevel) {
  struct Case {
    const char* what;
    QString session, media;
    MediaDirection expected;
  };
  // The first case has no direction attribute at either level and expects sendrecv, the default in
  // SDP. The last one sets both levels to different values, so it fails if the session line wins.
  const Case cases[] = {
      {"none", {}, {}, MediaDirection::sendrecv},
      {"session sendonly", QStringLiteral("a=sendonly\r\n"), {}, MediaDirection::sendonly},
      {"media inactive", {}, QStringLiteral("a=inactive\r\n"), MediaDirection::inactive},
      {"media overrides session", QStringLiteral("a=sendonly\r\n"), QStringLiteral("a=recvonly\r\n"), MediaDirection::recvonly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sdp::parse(description(c.session, c.media)).direction, c.expected);
  }
}

TEST(Sdp, AnswerDirectionIntersectsOfferAndWish) {
  using D = MediaDirection;
  struct Case {
    D offered, wanted, expected;
  };
  // The offer is written from the far end's point of view, so it is mirrored before it is
  // intersected with what we want. An offered sendonly leaves us receiving at most: wanting
  // sendrecv gives recvonly, and wanting sendonly has nothing in common with it and gives
  // inactive.
  const Case cases[] = {
      {D::sendrecv, D::sendrecv, D::sendrecv}, {D::sendonly, D::sendrecv, D::recvonly},
      {D::recvonly, D::sendrecv, D::sendonly}, {D::inactive, D::sendrecv, D::inactive},
      {D::sendrecv, D::sendonly, D::sendonly}, {D::sendonly, D::sendonly, D::inactive},
      {D::recvonly, D::sendonly, D::sendonly}, {D::inactive, D::sendonly, D::inactive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(directionName(c.offered).toStdString() + " offered, " + directionName(c.wanted).toStdString() + " wanted");
    EXPECT_EQ(sdp::answerDirection(c.offered, c.wanted), c.expected);
  }
}

TEST(Sdp, WithDirectionLeavesExactlyOneAttributeOnTheAudioStream) {
  // Three direction lines go in, one at session level and two on the stream, so replacing just the
  // first one found would leave a contradicting line behind.
  const QString text = sdp::withDirection(description(QStringLiteral("a=sendrecv\r\n"), QStringLiteral("a=sendrecv\r\na=recvonly\r\n")),
                                          MediaDirection::sendonly);
  EXPECT_EQ(text.count(QStringLiteral("a=sendonly")), 1);
  EXPECT_FALSE(text.contains(QStringLiteral("a=sendrecv")));
  EXPECT_FALSE(text.contains(QStringLiteral("a=recvonly")));
  EXPECT_EQ(sdp::parse(text).direction, MediaDirection::sendonly);
  // With no direction line to replace, one has to be added.
  EXPECT_EQ(sdp::parse(sdp::withDirection(description({}, {}), MediaDirection::inactive)).direction, MediaDirection::inactive);
}

TEST(Sdp, FinishMakesAFullIceDescriptionForSip) {
  sdp::FinishOptions fo;
  fo.sessionId = 123456;
  fo.version = 3;
  // The order matters: a TCP candidate with port 9 and an IPv6 one with port 40002 come before the
  // IPv4 UDP one, so simply taking the first entry, or the first UDP entry, would put the wrong
  // port or address into the m= and c= lines checked below.
  fo.candidates = {QStringLiteral("candidate:1 1 TCP 1015022591 10.0.0.5 9 typ host tcptype active"),
                   QStringLiteral("candidate:3 1 UDP 2015364095 fd00::5 40002 typ host"),
                   QStringLiteral("candidate:2 1 UDP 2015364095 10.0.0.5 40000 typ host")};
  const QString in = description(QStringLiteral("a=ice-options:trickle\r\n"), {});
  const QString out = sdp::finish(in, fo);
  // The whole origin line is rewritten: user 42 7 from the input becomes the session id and
  // version given in the options.
  EXPECT_TRUE(out.contains(QStringLiteral("o=- 123456 3 IN IP4 0.0.0.0\r\n"))) << out;
  EXPECT_FALSE(out.contains(QStringLiteral("trickle")));
  EXPECT_TRUE(out.contains(QStringLiteral("a=candidate:2 1 UDP 2015364095 10.0.0.5 40000 typ host\r\n")));
  EXPECT_TRUE(out.contains(QStringLiteral("a=end-of-candidates\r\n")));
  // The first UDP IPv4 candidate is the default one, for peers that look only at m= and c=.
  EXPECT_TRUE(out.contains(QStringLiteral("m=audio 40000 UDP/TLS/RTP/SAVPF 111 0 101\r\n"))) << out;
  EXPECT_TRUE(out.contains(QStringLiteral("c=IN IP4 10.0.0.5\r\n"))) << out;
  EXPECT_TRUE(out.contains(QStringLiteral("a=fmtp:101 0-16\r\n")));
  // Matches a line feed that has no carriage return before it, so one added line with a bare LF
  // fails the test.
  EXPECT_FALSE(out.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
  EXPECT_TRUE(sdp::parse(out).ok());
  EXPECT_EQ(sdp::parse(out).candidates.size(), 3);

  // Candidates already in the text are kept and not doubled.
  const QString again = sdp::finish(out, fo);
  // Finishing the finished text with the same options must change none of these counts; appending
  // blindly would give six candidates.
  EXPECT_EQ(again.count(QStringLiteral("a=candidate:")), 3);
  EXPECT_EQ(again.count(QStringLiteral("a=end-of-candidates")), 1);
  EXPECT_EQ(again.count(QStringLiteral("a=fmtp:101")), 1);
}

TEST(Sdp, AddFormatsAppendsOnlyMissingTypes) {
  // The m= line lists 111 alone, so 101 is appended after it although it comes first in the given
  // list, and 111 is skipped as already there.
  const QString out = sdp::addFormats(description({}, {}, QStringLiteral("111")),
                                      {{101, QStringLiteral("TELEPHONE-EVENT"), 8000, 1}, {111, QStringLiteral("OPUS"), 48000, 2}});
  EXPECT_TRUE(out.contains(QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111 101\r\n"))) << out;
  EXPECT_EQ(sdp::parse(out).telephoneEventTypes(), QList<int>{101});

  // A type written with leading zeros is the same type to the reader, so it is not added again
  // (a second rtpmap for it would rename the far end's format).
  const QString padded = description({}, {}, QStringLiteral("111 0101"));
  const QString kept = sdp::addFormats(padded, {{101, QStringLiteral("TELEPHONE-EVENT"), 8000, 1}});
  EXPECT_EQ(kept.count(QStringLiteral("a=rtpmap:101 ")), 1) << kept;
  EXPECT_TRUE(kept.contains(QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111 0101\r\n"))) << kept;
}

// Re-offers list the session's formats: kept lines stay, new formats get their rtpmap, the
// lines of formats left out go.
TEST(Sdp, WithFormatsListsExactlyTheGivenFormats) {
  const QString in = description({}, QStringLiteral("a=fmtp:111 minptime=10;useinbandfec=1;sprop-stereo=0\r\na=rtcp-fb:111 transport-cc\r\n"),
                                 QStringLiteral("111 101"));
  // Compared with the 111 101 of the input, 0 and 110 are new, 111 is kept and 101 goes. The order
  // of this list becomes the order of the m= line.
  const QList<sdp::Format> formats{{0, QStringLiteral("PCMU"), 8000, 1},
                                   {111, QStringLiteral("OPUS"), 48000, 2},
                                   {110, QStringLiteral("TELEPHONE-EVENT"), 48000, 1}};
  const QString out = sdp::withFormats(in, formats);
  EXPECT_TRUE(out.contains(QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 0 111 110\r\n"))) << out;
  // The kept format holds on to its own parameters, sprop-stereo included; the defaults checked at
  // the end are for an Opus format that was not there before.
  EXPECT_TRUE(out.contains(QStringLiteral("a=fmtp:111 minptime=10;useinbandfec=1;sprop-stereo=0\r\n"))) << out;
  EXPECT_TRUE(out.contains(QStringLiteral("a=rtcp-fb:111 transport-cc\r\n"))) << out;
  EXPECT_TRUE(out.contains(QStringLiteral("a=rtpmap:0 pcmu/8000\r\n"))) << out;
  EXPECT_TRUE(out.contains(QStringLiteral("a=rtpmap:110 telephone-event/48000\r\n"))) << out;
  // The pattern starts at the colon so that it catches an rtpmap, fmtp or rtcp-fb line of the
  // dropped type alike.
  EXPECT_FALSE(out.contains(QStringLiteral(":101 "))) << out;
  const sdp::Info info = sdp::parse(out);
  ASSERT_TRUE(info.ok()) << info.error;
  ASSERT_EQ(info.formats.size(), 3);
  EXPECT_EQ(info.formats[0].name, QStringLiteral("PCMU"));
  EXPECT_EQ(info.telephoneEventTypes(), QList<int>{110});
  // A new Opus format gets the parameters we always offer.
  const QString opus = sdp::withFormats(description({}, {}, QStringLiteral("0")), {{96, QStringLiteral("OPUS"), 48000, 2}});
  EXPECT_TRUE(opus.contains(QStringLiteral("a=rtpmap:96 opus/48000/2\r\na=fmtp:96 minptime=10;useinbandfec=1\r\n"))) << opus;
}

TEST(Sdp, SetupRoleIsReadAndReplaced) {
  EXPECT_EQ(sdp::parse(description({}, {})).setup, QString());
  EXPECT_EQ(sdp::parse(description(QStringLiteral("a=setup:actpass\r\n"), {})).setup, QStringLiteral("actpass"));
  const QString answer = description({}, QStringLiteral("a=setup:active\r\n"));
  EXPECT_EQ(sdp::parse(answer).setup, QStringLiteral("active"));
  // The role already in the text has to be replaced: a second setup line beside the old one would
  // leave two roles, which the count below rules out.
  const QString kept = sdp::withSetup(answer, QStringLiteral("passive"));
  EXPECT_EQ(sdp::parse(kept).setup, QStringLiteral("passive"));
  EXPECT_EQ(kept.count(QStringLiteral("a=setup:")), 1);
}

TEST(Rfc4733, DigitsMapToEventsAndBack) {
  // A digit's position in this string is its event number, so the loop can compare with the index:
  // 0 to 9 stand for themselves, * is 10, # is 11 and A to D are 12 to 15.
  const QString digits = QStringLiteral("0123456789*#ABCD");
  for (int i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(rfc4733::eventForDigit(digits[i]), i);
    EXPECT_EQ(rfc4733::digitForEvent(i), digits[i]);
  }
  // Lower case is accepted and gives the same event as B. The way back yields upper case, so a
  // lower-case letter does not survive a round trip.
  EXPECT_EQ(rfc4733::eventForDigit(QLatin1Char('b')), 13);
  EXPECT_FALSE(rfc4733::eventForDigit(QLatin1Char('E')));
  EXPECT_FALSE(rfc4733::eventForDigit(QLatin1Char(',')));
  // 16 is the first number after D, which is 15.
  EXPECT_FALSE(rfc4733::digitForEvent(16));
  EXPECT_TRUE(rfc4733::isValidToneString(QStringLiteral("*12#a")));
  EXPECT_FALSE(rfc4733::isValidToneString(QStringLiteral("12 3")));
  EXPECT_FALSE(rfc4733::isValidToneString(QString()));
}

TEST(Rfc4733, PayloadRoundTrip) {
  rfc4733::EventPayload p;
  p.event = 11;
  p.end = true;
  p.volume = 10;
  // Larger than 255, so the value needs both duration bytes and a swapped byte order shows: 800 is
  // 3 * 256 + 32, written as 3 and then 32.
  p.duration = 800;
  uint8_t bytes[4];
  rfc4733::writePayload(p, bytes);
  EXPECT_EQ(bytes[0], 11);
  // The end flag is the top bit and the volume sits in the low bits of the same byte, giving 128 +
  // 10 = 138.
  EXPECT_EQ(bytes[1], 0x80 | 10);
  EXPECT_EQ((bytes[2] << 8) | bytes[3], 800);
  const auto back = rfc4733::readPayload(bytes, 4);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->event, 11);
  EXPECT_TRUE(back->end);
  EXPECT_EQ(back->volume, 10);
  EXPECT_EQ(back->duration, 800);
  // Three bytes lack the low half of the duration, so the reader must return nothing instead of
  // reading past the given length.
  EXPECT_FALSE(rfc4733::readPayload(bytes, 3));
}
