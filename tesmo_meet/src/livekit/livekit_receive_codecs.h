#pragma once
// What the subscriber connection can receive: per RTP encoding the GStreamer chain from RTP to
// raw frames with the decoders of this machine (VP8 and VP9 from libvpx; H.264 from libav's
// avdec_h264 where it is installed, else OpenH264's openh264dec; Opus), and the server's offers
// cut down to those codecs, so that the answer negotiates a codec we decode wherever the offer
// has one. An offer of a track in codecs we cannot decode keeps them (the track stays
// subscribed) and names the track as undecodable: it is shown as such, never silently dropped.
#include <QList>
#include <QString>
#include <QStringList>

typedef struct _GstElement GstElement;

namespace tesmo::meet::livekit {

// The elements from an RTP encoding ("VP8", "H264", "VP9", "OPUS"; any case) to raw video or
// audio, as a gst-launch description without its sink: empty when this machine has no decoder
// (or no depayloader) for it.
QString livekitDecodeChain(const QString& encodingName);
// Whether this machine decodes that encoding.
bool livekitCanDecode(const QString& encodingName);

// A remote track of an offer that we cannot decode: its m-line's msid and the encodings offered.
struct LkUndecodableTrack {
  QString mid;
  QString streamId;
  QString trackId;
  QStringList encodings;  // as the offer names them, e.g. "AV1"
  bool operator==(const LkUndecodableTrack&) const = default;
};

// The offer with every audio and video m-line cut down to the codecs we decode (and the
// retransmission formats of those): RED, FEC and codecs we cannot decode go, so the answer picks
// from what is left. An m-line with nothing we decode is kept as it is and reported in
// `undecodable` (when it names a track).
QString livekitReceivableOffer(const QString& sdp, QList<LkUndecodableTrack>* undecodable = nullptr);

// A received video that lost packets asks its sender for a key frame (RTCP, as browsers do) once
// at once and then at most this often while it waits for one.
constexpr int kKeyFrameRequestIntervalMs = 500;

// The key frame requests the sender of a media section takes (its offer's "a=rtcp-fb" lines for
// the payload type, or for "*"): picture loss indication ("nack pli"), full intra request ("ccm fir").
struct LkKeyFrameFeedback {
  bool pli = false;
  bool fir = false;
  bool canAsk() const { return pli || fir; }
  // section: the media section's lines.
  static LkKeyFrameFeedback of(const QString& section, int payloadType);
};

// Watches a received video's decoding bin (made from livekitDecodeChain, ending in its sink):
// from the start and after a lost packet, until the decoder gives a frame again, the sender is
// asked for a key frame (a picture loss indication, or a full intra request where it takes only
// that; nothing where it takes neither) at once and then every kKeyFrameRequestIntervalMs while
// packets come. Whether the bin had the pads to watch.
bool livekitWatchKeyFrames(GstElement* decodeBin, LkKeyFrameFeedback feedback);

}  // namespace tesmo::meet::livekit
