// What the subscriber connection receives: the server's offers cut down to the codecs this
// machine decodes (so that the answer negotiates one of them), tracks offered only in codecs it
// cannot decode named as such, and the decoding chains themselves: H.264 and VP9 encoded here
// come out of them as the same number of frames of the same size.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QString>
#include <ostream>

#include "tesmo_meet/src/livekit/livekit_receive_codecs.h"

namespace {

using namespace tesmo::meet::livekit;

class ReceiveCodecsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

// A subscriber offer as LiveKit servers write one: a data channel, then one video m-line per
// track with the codecs given (payload type and rtpmap name), an RTX format for each and RTCP
// feedback lines.
QString offerWith(const QStringList& videoCodecs, const QString& msid = QStringLiteral("PA_1|TR_1 TR_1")) {
  QStringList pts;
  QStringList lines{QStringLiteral("v=0"), QStringLiteral("o=- 1 1 IN IP4 0.0.0.0"), QStringLiteral("s=-"),
                    QStringLiteral("t=0 0"), QStringLiteral("a=group:BUNDLE 0 1"),
                    QStringLiteral("m=application 9 UDP/DTLS/SCTP webrtc-datachannel"), QStringLiteral("a=mid:0"),
                    QStringLiteral("a=sctp-port:5000")};
  QStringList media;
  int pt = 96;
  for (const QString& codec : videoCodecs) {
    pts << QString::number(pt) << QString::number(pt + 1);
    media << QStringLiteral("a=rtpmap:%1 %2/90000").arg(pt).arg(codec)
          << QStringLiteral("a=rtcp-fb:%1 nack pli").arg(pt)
          << QStringLiteral("a=rtpmap:%1 rtx/90000").arg(pt + 1)
          << QStringLiteral("a=fmtp:%1 apt=%2").arg(pt + 1).arg(pt);
    if (codec == QLatin1String("H264"))
      media << QStringLiteral("a=fmtp:%1 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f").arg(pt);
    pt += 2;
  }
  lines << QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF %1").arg(pts.join(QLatin1Char(' '))) << QStringLiteral("a=mid:1")
        << QStringLiteral("a=sendonly") << QStringLiteral("a=msid:%1").arg(msid) << media;
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString videoLineOf(const QString& sdp) {
  for (const QString& line : sdp.split(QStringLiteral("\r\n")))
    if (line.startsWith(QLatin1String("m=video"))) return line;
  return {};
}

struct OfferCase {
  const char* name;
  QStringList offered;
  QString videoLine;        // the m-line of the offer we answer
  QStringList undecodable;  // the encodings named when nothing is decodable
};
void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

class ReceivableOfferTest : public ReceiveCodecsTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(ReceivableOfferTest, KeepsWhatWeDecodeAndNamesTracksWeCannot) {
  const OfferCase c = GetParam();
  QList<LkUndecodableTrack> undecodable;
  const QString sdp = livekitReceivableOffer(offerWith(c.offered), &undecodable);
  EXPECT_EQ(videoLineOf(sdp), c.videoLine);
  if (c.undecodable.isEmpty()) {
    EXPECT_TRUE(undecodable.isEmpty());
  } else {
    ASSERT_EQ(undecodable.size(), 1);
    EXPECT_EQ(undecodable.first(), (LkUndecodableTrack{QStringLiteral("1"), QStringLiteral("PA_1|TR_1"), QStringLiteral("TR_1"), c.undecodable}));
  }
  // The data channel's section and the session part stay as they were; so do the lines of the
  // formats that are kept (and only theirs).
  EXPECT_TRUE(sdp.contains(QLatin1String("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:0\r\n")));
  EXPECT_TRUE(sdp.endsWith(QLatin1String("\r\n")));
  const QStringList kept = c.videoLine.split(QLatin1Char(' ')).mid(3);
  for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
    if (!line.startsWith(QLatin1String("a=rtpmap:")) && !line.startsWith(QLatin1String("a=fmtp:")) &&
        !line.startsWith(QLatin1String("a=rtcp-fb:")))
      continue;
    EXPECT_TRUE(kept.contains(line.section(QLatin1Char(':'), 1).section(QLatin1Char(' '), 0, 0))) << line.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Offers, ReceivableOfferTest,
    ::testing::Values(
        OfferCase{"vp8", {QStringLiteral("VP8")}, QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96 97"), {}},
        OfferCase{"h264", {QStringLiteral("H264")}, QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96 97"), {}},
        OfferCase{"vp9", {QStringLiteral("VP9")}, QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96 97"), {}},
        // A primary codec we cannot decode with a backup we can (LiveKit's backup codec): the
        // answer can only name the backup.
        OfferCase{"av1 with a vp8 backup", {QStringLiteral("AV1"), QStringLiteral("VP8")},
                  QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 98 99"), {}},
        // RED and FEC are not decoded here: the server sends the plain codec.
        OfferCase{"red and fec around h264", {QStringLiteral("red"), QStringLiteral("H264"), QStringLiteral("ulpfec")},
                  QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 98 99"), {}},
        // Nothing we decode: the m-line stays as offered (the track stays subscribed) and is named.
        OfferCase{"only av1", {QStringLiteral("AV1")}, QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96 97"),
                  {QStringLiteral("AV1")}},
        OfferCase{"h265 and av1", {QStringLiteral("H265"), QStringLiteral("AV1")},
                  QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 99"), {QStringLiteral("H265"), QStringLiteral("AV1")}}),
    [](const auto& info) {
      QString name = QString::fromLatin1(info.param.name);
      for (QChar& ch : name)
        if (!ch.isLetterOrNumber()) ch = QLatin1Char('_');
      return name.toStdString();
    });

TEST_F(ReceiveCodecsTest, AnInactiveOrRejectedSectionIsNotNamed) {
  // An inactive m-line (a dropped subscription) names no track; a rejected one (port 0) is left
  // alone.
  QString inactive = offerWith({QStringLiteral("AV1")});
  inactive.replace(QStringLiteral("a=msid:PA_1|TR_1 TR_1\r\n"), QString());
  QString rejected = offerWith({QStringLiteral("AV1")});
  rejected.replace(QStringLiteral("m=video 9 "), QStringLiteral("m=video 0 "));
  for (const QString& offer : {inactive, rejected}) {
    QList<LkUndecodableTrack> undecodable;
    EXPECT_EQ(livekitReceivableOffer(offer, &undecodable), offer);
    EXPECT_TRUE(undecodable.isEmpty());
  }
}

TEST_F(ReceiveCodecsTest, AudioKeepsOpusAlone) {
  // LiveKit offers redundant audio (RED) first to a client that can take it: we cannot, so the
  // answer names Opus and the server sends plain Opus.
  const QString offer = QStringLiteral(
      "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 63 111\r\na=mid:0\r\na=sendonly\r\n"
      "a=msid:PA_1|TR_2 TR_2\r\na=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\na=rtpmap:111 opus/48000/2\r\n"
      "a=fmtp:111 minptime=10;useinbandfec=1\r\n");
  const QString sdp = livekitReceivableOffer(offer);
  EXPECT_TRUE(sdp.contains(QLatin1String("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n")));
  EXPECT_FALSE(sdp.contains(QLatin1String("red/48000")));
  EXPECT_TRUE(sdp.contains(QLatin1String("a=fmtp:111 minptime=10;useinbandfec=1\r\n")));
}

struct ChainCase {
  const char* encoding;
  const char* encode;  // from raw I420 to RTP
};
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.encoding; }

class DecodeChainTest : public ReceiveCodecsTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(DecodeChainTest, DecodesWhatWasEncodedHere) {
  const ChainCase c = GetParam();
  const QString chain = livekitDecodeChain(QString::fromLatin1(c.encoding));
  ASSERT_FALSE(chain.isEmpty()) << "no decoder for " << c.encoding;
  // Thirty 320 x 180 frames, encoded and sent as RTP, through the chain the subscriber uses.
  const QString description = QStringLiteral("videotestsrc num-buffers=30 pattern=ball ! video/x-raw,format=I420,width=320,height=180,"
                                             "framerate=30/1 ! %1 ! %2 ! fakesink name=sink signal-handoffs=true sync=false")
                                  .arg(QString::fromLatin1(c.encode), chain);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "?");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  struct Seen {
    int frames = 0;
    int width = 0;
    int height = 0;
  } seen;
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad* pad, gpointer data) {
                     auto* s = static_cast<Seen*>(data);
                     ++s->frames;
                     if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
                       const GstStructure* st = gst_caps_get_structure(caps, 0);
                       gst_structure_get_int(st, "width", &s->width);
                       gst_structure_get_int(st, "height", &s->height);
                       gst_caps_unref(caps);
                     }
                   }),
                   &seen);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
  gst_message_unref(end);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  // Every frame came out (the encoders here make no frame the decoder skips), at its size.
  EXPECT_EQ(seen.frames, 30);
  EXPECT_EQ(seen.width, 320);
  EXPECT_EQ(seen.height, 180);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, DecodeChainTest,
    ::testing::Values(ChainCase{"VP8", "vp8enc deadline=1 ! rtpvp8pay"},
                      ChainCase{"H264", "openh264enc ! video/x-h264,profile=constrained-baseline ! rtph264pay"},
                      ChainCase{"VP9", "vp9enc deadline=1 ! rtpvp9pay"}),
    [](const auto& info) { return std::string(info.param.encoding); });

TEST_F(ReceiveCodecsTest, NoChainForCodecsNothingHereDecodes) {
  for (const char* encoding : {"AV1", "H265", "RED", "", "VP8 ! filesink location=/tmp/x"})
    EXPECT_TRUE(livekitDecodeChain(QString::fromLatin1(encoding)).isEmpty()) << encoding;
  EXPECT_TRUE(livekitCanDecode(QStringLiteral("h264")));
  EXPECT_TRUE(livekitCanDecode(QStringLiteral("opus")));
}

}  // namespace
